// The plug-in "sysdevices": the device provider of this system's sound and
// video devices (system_provider.h).
#include <tlx/plugin.h>

#include "system_provider.h"

static gboolean plugin_init(TlxPlugin *plugin) { return tlx::sysdev::register_system_provider(plugin); }

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "sysdevices", "Sound and video devices of this system",
                  plugin_init, "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
