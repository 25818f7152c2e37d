// Registration of the flags and enumerations of enums.h.
#include <rvl/enums.h>

// Registers the flags and enumeration types with GLib and looks up track type names in the
// registered class. Both get_type functions work alike: the first call registers the type from a
// static table, and later calls return the stored id. rvl_track_type_name goes through the same
// registration, so its names are the nicks of the first table.
GType rvl_track_type_get_type(void) {
  static gsize type = 0;
  // Zero means not yet registered. One thread enters the block while others calling at the same
  // time wait for g_once_init_leave.
  if (g_once_init_enter(&type)) {
    // Static because GLib keeps a pointer to this table instead of copying it; the all-zero entry
    // ends it.
    static const GFlagsValue values[] = {
        {RVL_TRACK_TYPE_UNKNOWN, "RVL_TRACK_TYPE_UNKNOWN", "unknown"},
        {RVL_TRACK_TYPE_AUDIO, "RVL_TRACK_TYPE_AUDIO", "audio"},
        {RVL_TRACK_TYPE_VIDEO, "RVL_TRACK_TYPE_VIDEO", "video"},
        {RVL_TRACK_TYPE_TEXT, "RVL_TRACK_TYPE_TEXT", "text"},
        {0, nullptr, nullptr},
    };
    g_once_init_leave(&type, g_flags_register_static("RVLTrackType", values));
  }
  return type;
}

// Compares the whole value with each entry and does not take bits apart, so a value without an
// entry of its own gives NULL. The string belongs to the table and must not be freed.
const gchar *rvl_track_type_name(RVLTrackType type) {
  // The class lives as long as the program once referenced: the type is static.
  static GFlagsClass *klass = G_FLAGS_CLASS(g_type_class_ref(RVL_TYPE_TRACK_TYPE));
  for (guint i = 0; i < klass->n_values; i++) {
    if (klass->values[i].value == static_cast<guint>(type)) return klass->values[i].value_nick;
  }
  return nullptr;
}

GType rvl_video_standard_transition_type_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    static const GEnumValue values[] = {
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_NONE, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_NONE", "none"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_CROSSFADE, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_CROSSFADE", "crossfade"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_LEFT, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_LEFT", "wipe-left"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_RIGHT, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_RIGHT", "wipe-right"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_UP, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_UP", "wipe-up"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_DOWN, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_WIPE_DOWN", "wipe-down"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_SLIDE_LEFT, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_SLIDE_LEFT", "slide-left"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_SLIDE_RIGHT, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_SLIDE_RIGHT",
         "slide-right"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_PUSH_LEFT, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_PUSH_LEFT", "push-left"},
        {RVL_VIDEO_STANDARD_TRANSITION_TYPE_PUSH_RIGHT, "RVL_VIDEO_STANDARD_TRANSITION_TYPE_PUSH_RIGHT", "push-right"},
        {0, nullptr, nullptr},
    };
    g_once_init_leave(&type, g_enum_register_static("RVLVideoStandardTransitionType", values));
  }
  return type;
}
