// The element description of a device's suggested tlx-run line: the
// factory's name and each property whose value differs from a fresh
// element's, quoted for the shell where needed.
#pragma once

#include <tlx/debug.h>
#include <tlx/device.h>

namespace tlx::devices {

// The tool's own debug category ("device-monitor"); the same one on every call.
TlxDebugCategory *debug_category();

// A new text, or NULL when the device makes no element or the element has
// no factory.
gchar *get_launch_line(TlxDevice *device);

}  // namespace tlx::devices
