// The Y4M reading plug-in: registers y4m-demux.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "y4m_demux.h"

namespace {

// Offers the framework one element type under the factory name y4m-demux with primary rank; the
// result of the registration is the plug-in's own result.
gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "y4m-demux", TLX_RANK_PRIMARY, tlx_y4m_demux_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "y4mdemux", "Reading YUV4MPEG2 streams", plugin_init,
                  "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
