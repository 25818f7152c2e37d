// The timeline model. A timeline holds tracks (one per kind of output
// stream) and layers; a layer holds clips placed in time. Times are
// nanoseconds. Layers, clips and tracks are created floating and owned by
// what they are added to.
#pragma once

#include <rvl/asset.h>
#include <rvl/enums.h>
#include <tlx/bin.h>
#include <tlx/caps.h>

G_BEGIN_DECLS

typedef struct _RVLLayer RVLLayer;
typedef struct _RVLTimeline RVLTimeline;

// Something placed on the timeline: a start, a point inside its source
// where it begins (in-point) and a duration.
#define RVL_TYPE_TIMELINE_ELEMENT (rvl_timeline_element_get_type())
G_DECLARE_DERIVABLE_TYPE(RVLTimelineElement, rvl_timeline_element, RVL, TIMELINE_ELEMENT, GInitiallyUnowned)
struct _RVLTimelineElementClass {
  GInitiallyUnownedClass parent_class;
  gpointer _reserved[4];
};

gchar *rvl_timeline_element_get_name(RVLTimelineElement *self);  // new text or NULL
void rvl_timeline_element_set_name(RVLTimelineElement *self, const gchar *name);
guint64 rvl_timeline_element_get_start(RVLTimelineElement *self);
guint64 rvl_timeline_element_get_inpoint(RVLTimelineElement *self);
guint64 rvl_timeline_element_get_duration(RVLTimelineElement *self);
void rvl_timeline_element_set_start(RVLTimelineElement *self, guint64 start);
void rvl_timeline_element_set_inpoint(RVLTimelineElement *self, guint64 inpoint);
void rvl_timeline_element_set_duration(RVLTimelineElement *self, guint64 duration);
// start + duration, saturated at G_MAXUINT64.
guint64 rvl_timeline_element_get_end(RVLTimelineElement *self);

// A timeline element on a layer that supplies some kinds of streams.
#define RVL_TYPE_CLIP (rvl_clip_get_type())
G_DECLARE_DERIVABLE_TYPE(RVLClip, rvl_clip, RVL, CLIP, RVLTimelineElement)
struct _RVLClipClass {
  RVLTimelineElementClass parent_class;
  gpointer _reserved[4];
};

RVLLayer *rvl_clip_get_layer(RVLClip *self);  // borrowed or NULL
RVLTrackType rvl_clip_get_supported_formats(RVLClip *self);
void rvl_clip_set_supported_formats(RVLClip *self, RVLTrackType formats);

// A clip playing a media file, made from a URI clip asset.
#define RVL_TYPE_URI_CLIP (rvl_uri_clip_get_type())
G_DECLARE_FINAL_TYPE(RVLUriClip, rvl_uri_clip, RVL, URI_CLIP, RVLClip)
RVLUriClip *rvl_uri_clip_new(const gchar *uri);  // floating
const gchar *rvl_uri_clip_get_uri(RVLUriClip *self);

// A clip of generated test media: a video pattern and a tone.
#define RVL_TYPE_TEST_CLIP (rvl_test_clip_get_type())
G_DECLARE_FINAL_TYPE(RVLTestClip, rvl_test_clip, RVL, TEST_CLIP, RVLClip)
RVLTestClip *rvl_test_clip_new(const gchar *pattern);  // floating
const gchar *rvl_test_clip_get_pattern(RVLTestClip *self);

// A row of clips; lower priorities are on top.
#define RVL_TYPE_LAYER (rvl_layer_get_type())
G_DECLARE_FINAL_TYPE(RVLLayer, rvl_layer, RVL, LAYER, GInitiallyUnowned)
RVLLayer *rvl_layer_new(void);  // floating
guint rvl_layer_get_priority(RVLLayer *self);
RVLTimeline *rvl_layer_get_timeline(RVLLayer *self);  // borrowed or NULL
// Takes the floating reference of clip; FALSE when it already has a layer.
gboolean rvl_layer_add_clip(RVLLayer *self, RVLClip *clip);
gboolean rvl_layer_remove_clip(RVLLayer *self, RVLClip *clip);
// The clips ordered by start, equal starts in the order added (new list of new references).
GList *rvl_layer_get_clips(RVLLayer *self);

// One output stream of a timeline, as a bin of the pipeline that plays it.
#define RVL_TYPE_TRACK (rvl_track_get_type())
#define RVL_TRACK(o) (G_TYPE_CHECK_INSTANCE_CAST((o), RVL_TYPE_TRACK, RVLTrack))
#define RVL_IS_TRACK(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), RVL_TYPE_TRACK))
typedef struct _RVLTrack RVLTrack;
typedef struct _RVLTrackClass RVLTrackClass;
struct _RVLTrack {
  TlxBin parent;
  RVLTrackType type;  // one bit: RVL_TRACK_TYPE_AUDIO or RVL_TRACK_TYPE_VIDEO
  gpointer priv;
};
struct _RVLTrackClass {
  TlxBinClass parent_class;
  gpointer _reserved[4];
};
GType rvl_track_get_type(void);
// The caps the track's output is converted to (new reference; never NULL: ANY by default).
TlxCaps *rvl_track_get_restriction_caps(RVLTrack *self);
void rvl_track_set_restriction_caps(RVLTrack *self, const TlxCaps *caps);
// Whether the layers are mixed (TRUE, the default) or only the top one plays.
gboolean rvl_track_get_mixing(RVLTrack *self);
void rvl_track_set_mixing(RVLTrack *self, gboolean mixing);
RVLTimeline *rvl_track_get_timeline(RVLTrack *self);  // borrowed or NULL

#define RVL_TYPE_AUDIO_TRACK (rvl_audio_track_get_type())
#define RVL_IS_AUDIO_TRACK(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), RVL_TYPE_AUDIO_TRACK))
typedef struct {
  RVLTrack parent;
} RVLAudioTrack;
typedef struct {
  RVLTrackClass parent_class;
} RVLAudioTrackClass;
GType rvl_audio_track_get_type(void);
RVLAudioTrack *rvl_audio_track_new(void);  // floating

#define RVL_TYPE_VIDEO_TRACK (rvl_video_track_get_type())
#define RVL_IS_VIDEO_TRACK(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), RVL_TYPE_VIDEO_TRACK))
typedef struct {
  RVLTrack parent;
} RVLVideoTrack;
typedef struct {
  RVLTrackClass parent_class;
} RVLVideoTrackClass;
GType rvl_video_track_get_type(void);
RVLVideoTrack *rvl_video_track_new(void);  // floating

// The whole edit. Signals: "commited", "track-added" (track) and
// "track-removed" (track, still valid during the emission).
#define RVL_TYPE_TIMELINE (rvl_timeline_get_type())
#define RVL_TIMELINE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), RVL_TYPE_TIMELINE, RVLTimeline))
#define RVL_IS_TIMELINE(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), RVL_TYPE_TIMELINE))
typedef struct _RVLTimelineClass RVLTimelineClass;
struct _RVLTimeline {
  GObject parent;
  GList *tracks;  // RVLTrack*, owned, in the order added; read-only for users
  gpointer priv;
};
struct _RVLTimelineClass {
  GObjectClass parent_class;
  gpointer _reserved[4];
};
GType rvl_timeline_get_type(void);
G_DEFINE_AUTOPTR_CLEANUP_FUNC(RVLTimeline, g_object_unref)

RVLTimeline *rvl_timeline_new(void);  // full reference
// Takes the floating reference of track; FALSE when it belongs to a timeline already.
gboolean rvl_timeline_add_track(RVLTimeline *self, RVLTrack *track);
gboolean rvl_timeline_remove_track(RVLTimeline *self, RVLTrack *track);
GList *rvl_timeline_get_tracks(RVLTimeline *self);  // new list of new references
// Takes the floating reference of layer and gives it the next priority; FALSE
// when it belongs to a timeline already.
gboolean rvl_timeline_add_layer(RVLTimeline *self, RVLLayer *layer);
RVLLayer *rvl_timeline_append_layer(RVLTimeline *self);  // borrowed
gboolean rvl_timeline_remove_layer(RVLTimeline *self, RVLLayer *layer);
GList *rvl_timeline_get_layers(RVLTimeline *self);  // by priority; new list of new references
// The end of the last clip (0 when empty).
guint64 rvl_timeline_get_duration(RVLTimeline *self);
// Makes the edits so far take effect in the tracks; emits "commited".
gboolean rvl_timeline_commit(RVLTimeline *self);

G_END_DECLS
