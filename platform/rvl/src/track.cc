// Tracks: one bin per output stream of a timeline.
#include <rvl/timeline.h>

#include <span>
#include <vector>

#include <tlx/elementfactory.h>
#include <tlx/ghostpad.h>

#include "composition.h"
#include "model_internal.h"
#include "track_internal.h"

// Presents one kind of stream of a timeline as a bin with a single "src" pad. The child elements
// exist only between rvl_track_build_contents and rvl_track_clear_contents, and a non-NULL
// composition pointer is what marks the track as built. Caps settings live in the private struct,
// so they can be made at any time: they are applied when the chain is built and passed on at once
// when it already exists. The plan for the composition is pushed separately by
// rvl_track_update_plan.
struct RVLTrackPrivate {
  TlxCaps *restriction;   // owned; ANY when unrestricted
  gboolean mixing;        // TRUE: layers are mixed; FALSE: only the top one plays
  RVLTimeline *timeline;  // borrowed: the timeline owns the track
  TlxElement *composition;  // borrowed (a child) once built
  TlxElement *restrictor;   // borrowed: the capsfilter of the restriction, once built
  gboolean unrestricted;
};

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(RVLTrack, rvl_track, TLX_TYPE_BIN)

static RVLTrackPrivate *track_priv(RVLTrack *self) {
  return static_cast<RVLTrackPrivate *>(rvl_track_get_instance_private(self));
}

// The restriction is released without a check because it is never NULL from init onwards.
static void track_finalize(GObject *object) {
  tlx_caps_unref(track_priv(RVL_TRACK(object))->restriction);
  G_OBJECT_CLASS(rvl_track_parent_class)->finalize(object);
}

static void rvl_track_class_init(RVLTrackClass *klass) { G_OBJECT_CLASS(klass)->finalize = track_finalize; }

// Runs before the init function of the audio or video subclass, so the track's type is not yet
// known here.
static void rvl_track_init(RVLTrack *self) {
  RVLTrackPrivate *priv = track_priv(self);
  self->priv = priv;
  priv->restriction = tlx_caps_new_any();
  priv->mixing = TRUE;
}

// The caller gets a reference of its own to release. These are the stored caps, even while the
// track is set to unrestricted.
TlxCaps *rvl_track_get_restriction_caps(RVLTrack *self) {
  g_return_val_if_fail(RVL_IS_TRACK(self), nullptr);
  return tlx_caps_ref(track_priv(self)->restriction);
}

static void apply_restriction(RVLTrack *self) {
  RVLTrackPrivate *priv = track_priv(self);
  // Before the chain is built there is nothing to configure; rvl_track_build_contents calls this
  // again once there is.
  if (priv->restrictor == nullptr) return;
  // Both branches yield a reference held here, so the single unref below is right for either.
  TlxCaps *caps = priv->unrestricted ? tlx_caps_new_any() : tlx_caps_ref(priv->restriction);
  g_object_set(priv->restrictor, "caps", caps, nullptr);
  tlx_caps_unref(caps);
}

void rvl_track_set_restriction_caps(RVLTrack *self, const TlxCaps *caps) {
  g_return_if_fail(RVL_IS_TRACK(self));
  g_return_if_fail(caps != nullptr);
  RVLTrackPrivate *priv = track_priv(self);
  tlx_caps_unref(priv->restriction);
  // A copy, so later changes to the caller's caps do not reach the track.
  priv->restriction = tlx_caps_copy(caps);
  apply_restriction(self);
}

// composition ! converters ! capsfilter (restriction), the last one's src
// pad ghosted as the track's "src".
gboolean rvl_track_build_contents(RVLTrack *track) {
  g_return_val_if_fail(RVL_IS_TRACK(track), FALSE);
  RVLTrackPrivate *priv = track_priv(track);
  // A repeated call succeeds without adding a second chain.
  if (priv->composition) return TRUE;
  // The order matters: the first name must be the composition and the last the capsfilter, because
  // the pointers kept below are taken from the two ends of the chain.
  const char *const audio[] = {"mxecomposition", "audioformat", "resample", "capsfilter"};
  const char *const video[] = {"mxecomposition", "videoformat", "videosize", "framerate", "capsfilter"};
  // Any type other than audio gets the video chain.
  std::span<const char *const> names = track->type == RVL_TRACK_TYPE_AUDIO ? std::span<const char *const>(audio)
                                                                        : std::span<const char *const>(video);
  std::vector<TlxElement *> chain;
  for (const char *name : names) {
    TlxElement *element = tlx_element_factory_make(name, nullptr);
    if (element == nullptr) {
      g_warning("The track cannot play: there is no element \"%s\".", name);
      // Takes out what was added so far: if the third element is missing, the first two go. The
      // composition pointer is still NULL, so a later call starts afresh on an empty bin.
      for (TlxElement *e : chain) {
        tlx_bin_remove(TLX_BIN(track), e);
      }
      return FALSE;
    }
    tlx_bin_add(TLX_BIN(track), element);
    if (!chain.empty()) tlx_element_link(chain.back(), element);
    chain.push_back(element);
  }
  priv->composition = chain.front();
  priv->restrictor = chain.back();
  // Brings in caps that were set before the chain existed, ahead of the pad being exposed.
  apply_restriction(track);
  TlxPad *target = tlx_element_get_static_pad(priv->restrictor, "src");
  tlx_element_add_pad(TLX_ELEMENT(track), tlx_ghost_pad_new("src", target));
  // tlx_element_get_static_pad returned a reference, which is no longer needed once the ghost pad
  // is made.
  tlx_object_unref(target);
  return TRUE;
}

void rvl_track_clear_contents(RVLTrack *track) {
  g_return_if_fail(RVL_IS_TRACK(track));
  RVLTrackPrivate *priv = track_priv(track);
  if (priv->composition == nullptr) return;
  // The ghost pad goes first, while the capsfilter pad it points to still exists.
  if (TlxPad *src = tlx_element_get_static_pad(TLX_ELEMENT(track), "src")) {
    tlx_element_remove_pad(TLX_ELEMENT(track), src);
    tlx_object_unref(src);
  }
  while (TLX_BIN_CHILDREN(track)) tlx_bin_remove(TLX_BIN(track), TLX_ELEMENT(TLX_BIN_CHILDREN(track)->data));
  // Both pointers were borrowed from children that are now gone. Resetting them also marks the
  // track as not built, so it can be built again.
  priv->composition = nullptr;
  priv->restrictor = nullptr;
}

// Borrowed, and NULL while the track has no contents.
TlxElement *rvl_track_get_composition(RVLTrack *track) {
  g_return_val_if_fail(RVL_IS_TRACK(track), nullptr);
  return track_priv(track)->composition;
}

// Computes the plan afresh from the track and hands it to the composition. On a track that is not
// built the call does nothing, so it has to come after rvl_track_build_contents.
void rvl_track_update_plan(RVLTrack *track) {
  g_return_if_fail(RVL_IS_TRACK(track));
  RVLTrackPrivate *priv = track_priv(track);
  if (priv->composition) rvl_composition_set_plan(RVL_COMPOSITION(priv->composition), rvl::make_plan(track));
}

// Leaves the stored restriction untouched, so switching back to FALSE restores the same caps.
void rvl_track_set_unrestricted(RVLTrack *track, gboolean unrestricted) {
  g_return_if_fail(RVL_IS_TRACK(track));
  track_priv(track)->unrestricted = unrestricted;
  apply_restriction(track);
}

gboolean rvl_track_get_mixing(RVLTrack *self) {
  g_return_val_if_fail(RVL_IS_TRACK(self), FALSE);
  return track_priv(self)->mixing;
}

// Only stores the flag; a composition that is already built is not told from here.
void rvl_track_set_mixing(RVLTrack *self, gboolean mixing) {
  g_return_if_fail(RVL_IS_TRACK(self));
  track_priv(self)->mixing = mixing;
}

RVLTimeline *rvl_track_get_timeline(RVLTrack *self) {
  g_return_val_if_fail(RVL_IS_TRACK(self), nullptr);
  return track_priv(self)->timeline;
}

// Called by the timeline when it takes or drops the track. No reference is taken, which avoids a
// cycle between owner and owned.
void rvl_track_set_timeline(RVLTrack *track, RVLTimeline *timeline) { track_priv(track)->timeline = timeline; }

G_DEFINE_TYPE(RVLAudioTrack, rvl_audio_track, RVL_TYPE_TRACK)
static void rvl_audio_track_class_init(RVLAudioTrackClass *) {}
// Sets the type that rvl_track_build_contents later uses to choose the chain; this is all that
// tells an audio track from a video track here.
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

// FALSE for a new track, since private memory starts zeroed.
gboolean rvl_track_get_unrestricted(RVLTrack *track) {
  g_return_val_if_fail(RVL_IS_TRACK(track), FALSE);
  return track_priv(track)->unrestricted;
}
