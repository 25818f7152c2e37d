// The capture plug-in: the automatic sinks and the sinks that write what
// they render to files. None is ranked, so none is ever chosen on its own.
#include "capture_elements.h"
#include "plugin_support.h"

namespace {

const tlx::media::ElementEntry kElements[] = {
    {"autoaudiosink", TLX_RANK_NONE, tlx_auto_audio_sink_get_type},
    {"autovideosink", TLX_RANK_NONE, tlx_auto_video_sink_get_type},
    {"audiocapturesink", TLX_RANK_NONE, tlx_audio_capture_sink_get_type},
    {"videocapturesink", TLX_RANK_NONE, tlx_video_capture_sink_get_type},
    {"textcapturesink", TLX_RANK_NONE, tlx_text_capture_sink_get_type},
};

gboolean plugin_init(TlxPlugin *plugin) { return tlx::media::register_elements(plugin, kElements); }

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "capture",
                  "Automatic sinks, and sinks that write what they render to files", plugin_init, "1.28.8", "LGPL",
                  "telixa", "Telixa source release", "https://telixa.example.org/")
