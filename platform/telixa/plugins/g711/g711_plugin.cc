// The G.711 plug-in: g711-decode and g711-encode. It is optional: tests
// that need a decoder to be missing leave it off the plug-in path.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "g711_elements.h"

namespace {

gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "g711-decode", TLX_RANK_PRIMARY, tlx_g711_decode_get_type()) &&
         tlx_element_register(plugin, "g711-encode", TLX_RANK_PRIMARY, tlx_g711_encode_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "g711", "A-law and mu-law audio", plugin_init, "1.28.8",
                  "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
