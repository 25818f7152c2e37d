// A plug-in whose initialisation never returns.
#include <tlx/plugin.h>
#include <unistd.h>

static gboolean plugin_init(TlxPlugin * /*plugin*/) {
  for (;;) {
    pause();
  }
}

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fixture-hang", "Hanging fixture plug-in", plugin_init,
                  "1.28.8", "LGPL", "telixa-fixtures", "Telixa fixtures", "https://telixa.invalid/")
