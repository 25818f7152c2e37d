// A plug-in that loads fine but leaves the process that loaded it unable to
// take another request: its initialisation shuts the reading side of the
// descriptor named by TLX_FIXTURE_SPENT_FD (the load worker's channel).
#include <sys/socket.h>
#include <tlx/plugin.h>

#include <cstdlib>

static gboolean plugin_init(TlxPlugin * /*plugin*/) {
  if (const char *fd = g_getenv("TLX_FIXTURE_SPENT_FD")) {
    shutdown(std::atoi(fd), SHUT_RD);
  }
  return TRUE;
}

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fixture-spent", "Fixture plug-in that spends its worker",
                  plugin_init, "1.28.8", "LGPL", "telixa-fixtures", "Telixa fixtures", "https://telixa.invalid/")
