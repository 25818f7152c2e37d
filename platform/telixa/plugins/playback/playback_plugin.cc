// The playback plug-in: the decoding bins and the URI file source they
// read local files with.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "decoder_bin.h"
#include "uri_decoder.h"
#include "uri_file_src.h"

namespace {

gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "decoder", TLX_RANK_NONE, tlx_decoder_bin_get_type()) &&
         tlx_element_register(plugin, "uridecoder", TLX_RANK_NONE, tlx_uri_decoder_get_type()) &&
         tlx_element_register(plugin, "urifilesrc", TLX_RANK_PRIMARY, tlx_uri_file_src_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "playback", "Decoding bins and the URI file source",
                  plugin_init, "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
