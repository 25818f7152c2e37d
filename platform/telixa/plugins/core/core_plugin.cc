// The core plug-in: registers the core element factories.
#include <tlx/elementfactory.h>
#include <tlx/pipeline.h>
#include <tlx/plugin.h>

#include "core_elements.h"

namespace {

// Walks a fixed table of names, ranks and type getters and registers an element factory in the
// plug-in for each row. The plug-in definition at the end hands this function over as its init
// function. The first registration that fails ends the loop with FALSE, and the rows after it are
// not tried.
gboolean plugin_init(TlxPlugin *plugin) {
  struct Entry {
    const char *name;
    guint rank;
    GType (*type)();
  };
  const Entry entries[] = {
      {"pipeline", TLX_RANK_PRIMARY, tlx_pipeline_get_type},
      {"bin", TLX_RANK_PRIMARY, tlx_bin_get_type},
      {"testsrc", TLX_RANK_NONE, tlx_test_src_get_type},
      {"nullsink", TLX_RANK_NONE, tlx_null_sink_get_type},
      {"passthrough", TLX_RANK_NONE, tlx_pass_through_get_type},
      {"capsfilter", TLX_RANK_NONE, tlx_caps_filter_get_type},
      {"filesrc", TLX_RANK_PRIMARY, tlx_file_src_get_type},
      {"filesink", TLX_RANK_PRIMARY, tlx_file_sink_get_type},
      {"queue", TLX_RANK_NONE, tlx_queue_get_type},
      {"tee", TLX_RANK_NONE, tlx_tee_get_type},
  };
  for (const Entry &e : entries) {
    // Calling the getter here creates the GType on first use, so a row's type exists before its
    // factory is registered.
    if (!tlx_element_register(plugin, e.name, e.rank, e.type())) return FALSE;
  }
  return TRUE;
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "coreelements", "Standard Telixa elements", plugin_init,
                  "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
