// The Matroska writer plug-in: registers mkv-mux.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "mkv_mux.h"

namespace {

gboolean plugin_init(TlxPlugin *plugin) {
  // The argument tlx_mkv_mux_get_type() is evaluated before the registration call, and that call's
  // result is returned unchanged, so a failed registration becomes plugin_init's own failure.
  return tlx_element_register(plugin, "mkv-mux", TLX_RANK_PRIMARY, tlx_mkv_mux_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "matroskamux", "Writing Matroska files", plugin_init,
                  "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
