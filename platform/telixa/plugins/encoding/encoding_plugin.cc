// The encoding plug-in: registers encodebin.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "encode_bin.h"

namespace {

// Rank none: encodebin is asked for by name, never picked as an encoder.
gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "encodebin", TLX_RANK_NONE, tlx_encode_bin_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "encoding", "Encoding raw streams by a profile", plugin_init,
                  "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
