// A plug-in whose initialisation crashes the process that loads it.
#include <tlx/plugin.h>

#include <cstdlib>

static gboolean plugin_init(TlxPlugin * /*plugin*/) {
  std::abort();
}

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fixture-crash", "Crashing fixture plug-in", plugin_init,
                  "1.28.8", "LGPL", "telixa-fixtures", "Telixa fixtures", "https://telixa.invalid/")
