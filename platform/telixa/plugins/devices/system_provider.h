// "systemdeviceprovider": the ALSA PCM devices and V4L2 video nodes of this
// system (system_scan.h), followed once started through inotify on the
// device folders: a node that appears, goes or changes its permissions
// makes the provider list the system again and report what differs.
#pragma once

#include <tlx/plugin.h>

namespace tlx::sysdev {

gboolean register_system_provider(TlxPlugin *plugin);

}  // namespace tlx::sysdev
