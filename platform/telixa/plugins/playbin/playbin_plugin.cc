// The playback plug-in: "playbin" and "playbin3".
#include "play_bin.h"
#include "plugin_support.h"

namespace {

// With no rank, neither element is a candidate for automatic choice; both are made by name.
const tlx::media::ElementEntry kElements[] = {
    {"playbin", TLX_RANK_NONE, tlx_play_bin_get_type},
    {"playbin3", TLX_RANK_NONE, tlx_play_bin3_get_type},
};

// The result of the registration is the result of loading the plug-in.
gboolean plugin_init(TlxPlugin *plugin) { return tlx::media::register_elements(plugin, kElements); }

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "playbin", "Playing a URI to audio, video and text outputs",
                  plugin_init, "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
