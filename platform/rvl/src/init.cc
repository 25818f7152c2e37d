// Set-up and tear-down of the editing library.
#include <rvl/rvl.h>
#include <tlx/element.h>
#include <tlx/init.h>

#include <atomic>

#include "asset_internal.h"
#include "composition.h"

namespace {
std::atomic<bool> initialized{false};

// Creating each class once makes the types usable by name (g_type_from_name),
// as descriptions and project files name them.
void register_types() {
  const GType types[] = {
      RVL_TYPE_TRACK_TYPE,   RVL_TYPE_VIDEO_STANDARD_TRANSITION_TYPE,
      RVL_TYPE_EXTRACTABLE,  RVL_TYPE_ASSET,
      RVL_TYPE_URI_CLIP_ASSET, RVL_TYPE_PROJECT,
      RVL_TYPE_TIMELINE_ELEMENT, RVL_TYPE_CLIP,
      RVL_TYPE_URI_CLIP,     RVL_TYPE_TEST_CLIP,
      RVL_TYPE_LAYER,        RVL_TYPE_TRACK,
      RVL_TYPE_AUDIO_TRACK,  RVL_TYPE_VIDEO_TRACK,
      RVL_TYPE_TIMELINE,     RVL_TYPE_PIPELINE_FLAGS,
      RVL_TYPE_PIPELINE,     RVL_TYPE_COMPOSITION,
  };
  for (GType type : types) g_type_ensure(type);
}
}  // namespace

gboolean rvl_init_check(int *argc, char ***argv, GError **error) {
  if (initialized) return TRUE;
  if (!tlx_is_initialized() && !tlx_init_check(argc, argv, error)) return FALSE;
  register_types();
  // Timelines play through "mxecomposition", made of the framework's
  // decoders and converters: without them nothing could be played.
  if (!rvl_composition_register(nullptr)) {
    g_set_error(error, TLX_CORE_ERROR, TLX_CORE_ERROR_FAILED, "The editing elements could not be registered.");
    return FALSE;
  }
  if (const gchar *missing = rvl_composition_missing_factory()) {
    g_set_error(error, TLX_CORE_ERROR, TLX_CORE_ERROR_FAILED,
                "The editing library needs the element \"%s\", which is not installed.", missing);
    return FALSE;
  }
  initialized = true;
  return TRUE;
}

gboolean rvl_init(void) { return rvl_init_check(nullptr, nullptr, nullptr); }

gboolean rvl_is_initialized(void) { return initialized; }

void rvl_deinit(void) {
  // GLib types cannot be unregistered; what is undone is the state that
  // rvl_init set up, so a later rvl_init starts afresh.
  rvl_asset_cache_clear();
  initialized = false;
}

GOptionGroup *rvl_init_get_option_group(void) {
  return g_option_group_new("rvl", "RVL Options", "Show RVL Options", nullptr, nullptr);
}
