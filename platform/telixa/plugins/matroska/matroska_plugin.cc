// The Matroska plug-in: registers mkv-demux, and the "attachment" tag its
// files' attached files are announced with.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>
#include <tlx/sample.h>
#include <tlx/taglist.h>

#include "mkv_demux.h"

namespace {

gboolean plugin_init(TlxPlugin *plugin) {
  tlx_tag_register("attachment", TLX_TAG_FLAG_META, TLX_TYPE_SAMPLE, "attachment", "file attached to this stream",
                   nullptr);
  return tlx_element_register(plugin, "mkv-demux", TLX_RANK_PRIMARY, tlx_mkv_demux_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "matroska", "Reading Matroska files", plugin_init, "1.28.8",
                  "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
