// Device providers of fake devices, one key file per device (fake_device.h)
// ending in ".device":
//
// "fakedeviceprovider" lists the files of the folder that TLX_FAKE_DEVICE_DIR
// names; "fakedeviceprovider-hidden", a hidden provider, those of its
// subfolder "hidden". Once started, each follows its folder: a file that
// appears (or is renamed into place) is a device added, one that goes a
// device removed, one rewritten a device changed. A file named "fail-start"
// in a provider's folder makes its start fail.
#pragma once

#include <tlx/plugin.h>

namespace tlx::fake {

gboolean register_providers(TlxPlugin *plugin);

}  // namespace tlx::fake
