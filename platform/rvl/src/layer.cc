// Layers: rows of clips kept in start order.
#include <rvl/timeline.h>

#include "model_internal.h"

struct _RVLLayer {
  GInitiallyUnowned parent;
  GList *clips;           // RVLClip*, owned, by start (stable for equal starts)
  RVLTimeline *timeline;  // borrowed: the timeline owns the layer
  guint priority;         // 0 is the top layer
};

G_DEFINE_FINAL_TYPE(RVLLayer, rvl_layer, G_TYPE_INITIALLY_UNOWNED)

static void forget_clip(gpointer clip) {
  rvl_clip_set_layer(RVL_CLIP(clip), nullptr);
  g_object_unref(clip);
}

static void layer_dispose(GObject *object) {
  RVLLayer *self = RVL_LAYER(object);
  g_list_free_full(g_steal_pointer(&self->clips), forget_clip);
  G_OBJECT_CLASS(rvl_layer_parent_class)->dispose(object);
}

static void rvl_layer_class_init(RVLLayerClass *klass) { G_OBJECT_CLASS(klass)->dispose = layer_dispose; }
static void rvl_layer_init(RVLLayer *) {}

RVLLayer *rvl_layer_new(void) { return RVL_LAYER(g_object_new(RVL_TYPE_LAYER, nullptr)); }

guint rvl_layer_get_priority(RVLLayer *self) {
  g_return_val_if_fail(RVL_IS_LAYER(self), 0);
  return self->priority;
}

RVLTimeline *rvl_layer_get_timeline(RVLLayer *self) {
  g_return_val_if_fail(RVL_IS_LAYER(self), nullptr);
  return self->timeline;
}

void rvl_layer_set_timeline(RVLLayer *layer, RVLTimeline *timeline, guint priority) {
  layer->timeline = timeline;
  layer->priority = priority;
}

gboolean rvl_layer_add_clip(RVLLayer *self, RVLClip *clip) {
  g_return_val_if_fail(RVL_IS_LAYER(self), FALSE);
  g_return_val_if_fail(RVL_IS_CLIP(clip), FALSE);
  if (rvl_clip_get_layer(clip) != nullptr) return FALSE;
  g_object_ref_sink(clip);
  rvl_clip_set_layer(clip, self);
  self->clips = g_list_append(self->clips, clip);
  return TRUE;
}

gboolean rvl_layer_remove_clip(RVLLayer *self, RVLClip *clip) {
  g_return_val_if_fail(RVL_IS_LAYER(self), FALSE);
  GList *link = g_list_find(self->clips, clip);
  if (link == nullptr) return FALSE;
  self->clips = g_list_delete_link(self->clips, link);
  forget_clip(clip);
  return TRUE;
}

static gint by_start(gconstpointer a, gconstpointer b) {
  guint64 sa = rvl_timeline_element_get_start(RVL_TIMELINE_ELEMENT(const_cast<gpointer>(a)));
  guint64 sb = rvl_timeline_element_get_start(RVL_TIMELINE_ELEMENT(const_cast<gpointer>(b)));
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

GList *rvl_layer_get_clips(RVLLayer *self) {
  g_return_val_if_fail(RVL_IS_LAYER(self), nullptr);
  // Starts can change after a clip was added, so the order is made here;
  // g_list_sort is a merge sort and keeps equal starts in the order added.
  GList *clips = g_list_copy_deep(self->clips, rvl_copy_object_ref, nullptr);
  return g_list_sort(clips, by_start);
}
