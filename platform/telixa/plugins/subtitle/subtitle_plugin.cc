// The subtitle plug-in: registers srt-parse.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "srt_parse.h"

namespace {

// The get_type call registers the GType on first use, and the outcome of registering the element
// becomes the plug-in's own.
gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "srt-parse", TLX_RANK_PRIMARY, tlx_srt_parse_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "subtitle", "Reading SubRip subtitles", plugin_init, "1.28.8",
                  "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
