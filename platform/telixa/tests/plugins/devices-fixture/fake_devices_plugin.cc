// The test plug-in "fakedevices": fake device providers and the elements
// their devices make (fake_provider.h, fake_elements.h).
#include <tlx/plugin.h>

#include "fake_elements.h"
#include "fake_provider.h"

static gboolean plugin_init(TlxPlugin *plugin) {
  return tlx::fake::register_elements(plugin) && tlx::fake::register_providers(plugin);
}

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fakedevices", "Fake devices for tests", plugin_init,
                  "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
