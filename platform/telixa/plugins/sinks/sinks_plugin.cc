// The sinks plug-in: registers the discarding sinks.
#include "fake_sinks.h"
#include "plugin_support.h"

namespace {

// Each row holds the get_type function itself, not its result, so filling this table registers no
// GType. The names are the ones a pipeline asks for, so renaming one breaks its users.
const tlx::media::ElementEntry kElements[] = {
    {"fakesink", TLX_RANK_NONE, tlx_fake_sink_get_type},
    {"fakeaudiosink", TLX_RANK_NONE, tlx_fake_audio_sink_get_type},
    {"fakevideosink", TLX_RANK_NONE, tlx_fake_video_sink_get_type},
};

gboolean plugin_init(TlxPlugin *plugin) { return tlx::media::register_elements(plugin, kElements); }

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "sinks", "Sinks that discard data at the clock's pace",
                  plugin_init, "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
