// Timelines: the tracks and the layers of one edit.
#include <rvl/timeline.h>

#include "model_internal.h"

// Holds one edit as two owned lists: the tracks, in the public instance struct, and the layers, in
// the private one. Adding a track or layer takes a reference and sets its back pointer to the
// timeline; removing it, or disposing of the timeline, clears that pointer before the reference
// goes. The back pointer also serves as the membership test: an object that already has a timeline
// is refused. A layer's priority is its index in the list and is renumbered after a removal. Track
// changes and commits are announced by signals, layer changes are not.
struct RVLTimelinePrivate {
  GList *layers;  // RVLLayer*, owned, by priority
};
namespace {
enum { SIGNAL_COMMITED, SIGNAL_TRACK_ADDED, SIGNAL_TRACK_REMOVED, N_SIGNALS };
guint timeline_signals[N_SIGNALS];
}  // namespace

// The interface is implemented without overriding any of its functions, so the defaults apply.
static void rvl_timeline_extractable_init(RVLExtractableInterface *) {}

G_DEFINE_TYPE_WITH_CODE(RVLTimeline, rvl_timeline, G_TYPE_OBJECT,
                        G_ADD_PRIVATE(RVLTimeline)
                            G_IMPLEMENT_INTERFACE(RVL_TYPE_EXTRACTABLE, rvl_timeline_extractable_init))

static RVLTimelinePrivate *timeline_priv(RVLTimeline *self) {
  return static_cast<RVLTimelinePrivate *>(rvl_timeline_get_instance_private(self));
}

// The back pointer is borrowed, so it has to be cleared while the track is surely alive. A track
// that someone else still holds can then join another timeline.
static void forget_track(gpointer track) {
  rvl_track_set_timeline(RVL_TRACK(track), nullptr);
  tlx_object_unref(track);
}

static void forget_layer(gpointer layer) {
  rvl_layer_set_timeline(RVL_LAYER(layer), nullptr, 0);
  g_object_unref(layer);
}

// GObject may run dispose more than once. Stealing each list leaves NULL behind, so a second run
// finds nothing to release. Tracks dropped here do not emit "track-removed".
static void timeline_dispose(GObject *object) {
  RVLTimeline *self = RVL_TIMELINE(object);
  g_list_free_full(g_steal_pointer(&self->tracks), forget_track);
  g_list_free_full(g_steal_pointer(&timeline_priv(self)->layers), forget_layer);
  rvl_extractable_set_asset(RVL_EXTRACTABLE(self), nullptr);
  G_OBJECT_CLASS(rvl_timeline_parent_class)->dispose(object);
}

static void rvl_timeline_class_init(RVLTimelineClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = timeline_dispose;
  // Handlers connect by these strings, so the spelling "commited" is part of the interface.
  timeline_signals[SIGNAL_COMMITED] = g_signal_new("commited", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                                   nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  timeline_signals[SIGNAL_TRACK_ADDED] = g_signal_new("track-added", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                                      nullptr, nullptr, nullptr, G_TYPE_NONE, 1, RVL_TYPE_TRACK);
  timeline_signals[SIGNAL_TRACK_REMOVED] = g_signal_new("track-removed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                                        0, nullptr, nullptr, nullptr, G_TYPE_NONE, 1, RVL_TYPE_TRACK);
}

static void rvl_timeline_init(RVLTimeline *self) { self->priv = timeline_priv(self); }

RVLTimeline *rvl_timeline_new(void) { return RVL_TIMELINE(g_object_new(RVL_TYPE_TIMELINE, nullptr)); }

gboolean rvl_timeline_add_track(RVLTimeline *self, RVLTrack *track) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), FALSE);
  g_return_val_if_fail(RVL_IS_TRACK(track), FALSE);
  // Refusing before the reference is sunk leaves a floating track as the caller passed it.
  if (rvl_track_get_timeline(track) != nullptr) return FALSE;
  // A new track's floating reference is taken over here; for a track already owned elsewhere one
  // more reference is added.
  tlx_object_ref_sink(track);
  rvl_track_set_timeline(track, self);
  self->tracks = g_list_append(self->tracks, track);
  // Emitted last, so handlers find the track in the list and its timeline already set.
  g_signal_emit(self, timeline_signals[SIGNAL_TRACK_ADDED], 0, track);
  return TRUE;
}

gboolean rvl_timeline_remove_track(RVLTimeline *self, RVLTrack *track) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), FALSE);
  GList *link = g_list_find(self->tracks, track);
  if (link == nullptr) return FALSE;
  self->tracks = g_list_delete_link(self->tracks, link);
  // Handlers run when the track has left the list but still points to this timeline. The list's
  // reference is dropped only afterwards, which keeps the track alive during the emission.
  g_signal_emit(self, timeline_signals[SIGNAL_TRACK_REMOVED], 0, track);
  forget_track(track);
  return TRUE;
}

// Returns a new list, so a caller can add or remove tracks while walking it, and has to free it.
GList *rvl_timeline_get_tracks(RVLTimeline *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), nullptr);
  return g_list_copy_deep(self->tracks, rvl_copy_tlx_object_ref, nullptr);
}

gboolean rvl_timeline_add_layer(RVLTimeline *self, RVLLayer *layer) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), FALSE);
  g_return_val_if_fail(RVL_IS_LAYER(layer), FALSE);
  if (rvl_layer_get_timeline(layer) != nullptr) return FALSE;
  RVLTimelinePrivate *priv = timeline_priv(self);
  g_object_ref_sink(layer);
  // The length before the append is the new layer's index: with layers 0 and 1 present, it gets
  // priority 2.
  rvl_layer_set_timeline(layer, self, g_list_length(priv->layers));
  priv->layers = g_list_append(priv->layers, layer);
  return TRUE;
}

// The returned pointer is borrowed: the reference belongs to the timeline.
RVLLayer *rvl_timeline_append_layer(RVLTimeline *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), nullptr);
  RVLLayer *layer = rvl_layer_new();
  rvl_timeline_add_layer(self, layer);
  return layer;
}

gboolean rvl_timeline_remove_layer(RVLTimeline *self, RVLLayer *layer) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), FALSE);
  RVLTimelinePrivate *priv = timeline_priv(self);
  GList *link = g_list_find(priv->layers, layer);
  if (link == nullptr) return FALSE;
  priv->layers = g_list_delete_link(priv->layers, link);
  forget_layer(layer);
  // The layers below move up so that priorities stay 0, 1, 2, ...
  guint priority = 0;
  // Setting the same timeline again only serves to pass the new priority. After removing 1 from 0,
  // 1, 2, the old 2 becomes 1.
  for (GList *l = priv->layers; l != nullptr; l = l->next) rvl_layer_set_timeline(RVL_LAYER(l->data), self, priority++);
  return TRUE;
}

GList *rvl_timeline_get_layers(RVLTimeline *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), nullptr);
  return g_list_copy_deep(timeline_priv(self)->layers, rvl_copy_object_ref, nullptr);
}

// The latest clip end over all layers, not a sum: clips at 0 to 5 s and 8 to 10 s give 10 s, gap
// included. A timeline without clips gives 0.
guint64 rvl_timeline_get_duration(RVLTimeline *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), 0);
  guint64 end = 0;
  for (GList *l = timeline_priv(self)->layers; l != nullptr; l = l->next) {
    GList *clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    for (GList *c = clips; c != nullptr; c = c->next) end = MAX(end, rvl_timeline_element_get_end(RVL_TIMELINE_ELEMENT(c->data)));
    // The clip list comes with a reference on each clip, so both are released for each layer.
    g_list_free_full(clips, g_object_unref);
  }
  return end;
}

// Changes nothing in the model itself; whatever has to follow an edit is done by the handlers of
// the signal.
gboolean rvl_timeline_commit(RVLTimeline *self) {
  g_return_val_if_fail(RVL_IS_TIMELINE(self), FALSE);
  g_signal_emit(self, timeline_signals[SIGNAL_COMMITED], 0);
  return TRUE;
}
