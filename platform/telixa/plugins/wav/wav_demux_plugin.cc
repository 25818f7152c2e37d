// The WAV reading plug-in: registers wav-demux.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "wav_demux.h"

namespace {

// Succeeds only if wav-demux is registered: the result of the registration goes straight back to
// whoever calls this through the plug-in definition below.
gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "wav-demux", TLX_RANK_PRIMARY, tlx_wav_demux_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "wavdemux", "Reading RIFF WAVE files", plugin_init, "1.28.8",
                  "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
