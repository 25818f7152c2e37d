// Tracks: one bin per output stream of a timeline.
#include <rvl/timeline.h>

#include "model_internal.h"

struct RVLTrackPrivate {
  TlxCaps *restriction;   // owned; ANY when unrestricted
  gboolean mixing;        // TRUE: layers are mixed; FALSE: only the top one plays
  RVLTimeline *timeline;  // borrowed: the timeline owns the track
};

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(RVLTrack, rvl_track, TLX_TYPE_BIN)

static RVLTrackPrivate *track_priv(RVLTrack *self) {
  return static_cast<RVLTrackPrivate *>(rvl_track_get_instance_private(self));
}

static void track_finalize(GObject *object) {
  tlx_caps_unref(track_priv(RVL_TRACK(object))->restriction);
  G_OBJECT_CLASS(rvl_track_parent_class)->finalize(object);
}

static void rvl_track_class_init(RVLTrackClass *klass) { G_OBJECT_CLASS(klass)->finalize = track_finalize; }

static void rvl_track_init(RVLTrack *self) {
  RVLTrackPrivate *priv = track_priv(self);
  self->priv = priv;
  priv->restriction = tlx_caps_new_any();
  priv->mixing = TRUE;
}

TlxCaps *rvl_track_get_restriction_caps(RVLTrack *self) {
  g_return_val_if_fail(RVL_IS_TRACK(self), nullptr);
  return tlx_caps_ref(track_priv(self)->restriction);
}

void rvl_track_set_restriction_caps(RVLTrack *self, const TlxCaps *caps) {
  g_return_if_fail(RVL_IS_TRACK(self));
  g_return_if_fail(caps != nullptr);
  RVLTrackPrivate *priv = track_priv(self);
  tlx_caps_unref(priv->restriction);
  priv->restriction = tlx_caps_copy(caps);
}

gboolean rvl_track_get_mixing(RVLTrack *self) {
  g_return_val_if_fail(RVL_IS_TRACK(self), FALSE);
  return track_priv(self)->mixing;
}

void rvl_track_set_mixing(RVLTrack *self, gboolean mixing) {
  g_return_if_fail(RVL_IS_TRACK(self));
  track_priv(self)->mixing = mixing;
}

RVLTimeline *rvl_track_get_timeline(RVLTrack *self) {
  g_return_val_if_fail(RVL_IS_TRACK(self), nullptr);
  return track_priv(self)->timeline;
}

void rvl_track_set_timeline(RVLTrack *track, RVLTimeline *timeline) { track_priv(track)->timeline = timeline; }

G_DEFINE_TYPE(RVLAudioTrack, rvl_audio_track, RVL_TYPE_TRACK)
static void rvl_audio_track_class_init(RVLAudioTrackClass *) {}
static void rvl_audio_track_init(RVLAudioTrack *self) { self->parent.type = RVL_TRACK_TYPE_AUDIO; }
RVLAudioTrack *rvl_audio_track_new(void) {
  return static_cast<RVLAudioTrack *>(g_object_new(RVL_TYPE_AUDIO_TRACK, nullptr));
}

G_DEFINE_TYPE(RVLVideoTrack, rvl_video_track, RVL_TYPE_TRACK)
static void rvl_video_track_class_init(RVLVideoTrackClass *) {}
static void rvl_video_track_init(RVLVideoTrack *self) { self->parent.type = RVL_TRACK_TYPE_VIDEO; }
RVLVideoTrack *rvl_video_track_new(void) {
  return static_cast<RVLVideoTrack *>(g_object_new(RVL_TYPE_VIDEO_TRACK, nullptr));
}
