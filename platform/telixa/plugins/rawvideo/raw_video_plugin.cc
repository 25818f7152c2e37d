// The raw video plug-in: registers the pattern source and the converters.
#include "plugin_support.h"
#include "raw_video_elements.h"

namespace {

// The strings are the names a pipeline description uses, as in "patternsrc ! videoformat". A
// further element needs its get_type function declared in raw_video_elements.h and a row here,
// since plugin_init registers just what this table holds.
const tlx::media::ElementEntry kElements[] = {
    {"patternsrc", TLX_RANK_NONE, tlx_pattern_src_get_type},
    {"videoformat", TLX_RANK_NONE, tlx_video_format_convert_get_type},
    {"videosize", TLX_RANK_NONE, tlx_video_size_get_type},
    {"framerate", TLX_RANK_NONE, tlx_frame_rate_get_type},
};

gboolean plugin_init(TlxPlugin *plugin) { return tlx::media::register_elements(plugin, kElements); }

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "rawvideo", "Raw video: a pattern source and converters",
                  plugin_init, "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
