// The YUV4MPEG2 plug-in: registers the Y4M writer.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "y4m_mux.h"

namespace {

// Offers one element type, the writer, under the factory name y4m-mux with primary rank, and
// returns the result of the registration unchanged.
gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "y4m-mux", TLX_RANK_PRIMARY, tlx_y4m_mux_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "y4m", "YUV4MPEG2 streams", plugin_init, "1.28.8", "LGPL",
                  "telixa", "Telixa source release", "https://telixa.example.org/")
