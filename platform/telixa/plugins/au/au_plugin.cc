// The AU plug-in: registers au-demux.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "au_demux.h"

namespace {

// Registers the element type under the name "au-demux" with primary rank; the result of the
// registration is returned as the plug-in's own.
gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "au-demux", TLX_RANK_PRIMARY, tlx_au_demux_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "au", "Sun AU files", plugin_init, "1.28.8", "LGPL", "telixa",
                  "Telixa source release", "https://telixa.example.org/")
