// The editing library's flags and enumerations.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

// The kinds of media a track carries or a clip supplies.
typedef enum {
  RVL_TRACK_TYPE_UNKNOWN = 1 << 0,
  RVL_TRACK_TYPE_AUDIO = 1 << 1,
  RVL_TRACK_TYPE_VIDEO = 1 << 2,
  RVL_TRACK_TYPE_TEXT = 1 << 3,
} RVLTrackType;

#define RVL_TYPE_TRACK_TYPE (rvl_track_type_get_type())
GType rvl_track_type_get_type(void);
// The nick of one track-type bit ("audio", "video", ...), or NULL.
const gchar *rvl_track_type_name(RVLTrackType type);

// The standard video transitions between two overlapping clips.
typedef enum {
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_NONE = 0,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_CROSSFADE = 1,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_LEFT = 2,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_RIGHT = 3,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_UP = 4,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_DOWN = 5,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_SLIDE_LEFT = 6,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_SLIDE_RIGHT = 7,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_PUSH_LEFT = 8,
  RVL_VIDEO_STANDARD_TRANSITION_TYPE_PUSH_RIGHT = 9,
} RVLVideoStandardTransitionType;

#define RVL_TYPE_VIDEO_STANDARD_TRANSITION_TYPE (rvl_video_standard_transition_type_get_type())
GType rvl_video_standard_transition_type_get_type(void);

G_END_DECLS
