// Back links set by the containers of the model; not for users.
#pragma once

#include <rvl/timeline.h>

void rvl_clip_set_layer(RVLClip *clip, RVLLayer *layer);
void rvl_layer_set_timeline(RVLLayer *layer, RVLTimeline *timeline, guint priority);
void rvl_track_set_timeline(RVLTrack *track, RVLTimeline *timeline);

// Copy functions for g_list_copy_deep: a new reference to each item.
inline gpointer rvl_copy_object_ref(gconstpointer object, gpointer) { return g_object_ref(const_cast<gpointer>(object)); }
inline gpointer rvl_copy_tlx_object_ref(gconstpointer object, gpointer) {
  return tlx_object_ref(const_cast<gpointer>(object));
}
