// The raw audio plug-in: registers the tone source and the converters.
#include "plugin_support.h"
#include "raw_audio_elements.h"

namespace {

// Ties element names to their type functions; plugin_init passes the table to register_elements,
// which registers the entries in this order. An element declared in raw_audio_elements.h becomes
// available by name through an entry here.
const tlx::media::ElementEntry kElements[] = {
    {"tonesrc", TLX_RANK_NONE, tlx_tone_src_get_type},
    {"audioformat", TLX_RANK_NONE, tlx_audio_format_convert_get_type},
    {"resample", TLX_RANK_NONE, tlx_resample_get_type},
    {"gain", TLX_RANK_NONE, tlx_gain_get_type},
};

gboolean plugin_init(TlxPlugin *plugin) { return tlx::media::register_elements(plugin, kElements); }

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "rawaudio", "Raw audio: a tone source and converters",
                  plugin_init, "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
