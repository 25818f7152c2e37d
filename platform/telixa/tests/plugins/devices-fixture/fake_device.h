// A fake device described by a key file:
//
//   [device]
//   name=Desk Microphone            display name
//   class=Audio/Source              device class
//   caps=audio/x-raw, rate=48000    caps text (optional)
//   element=fakedevsrc              element factory (optional)
//
//   [properties]                    device properties, each value in the
//   card=(uint)3                    structure field text, "(type)value"
//   device.api=fake
//
//   [element]                       element properties, each value in the
//   device="hw:3"                   framework's value text for the
//   gain=0.5                        property's type
#pragma once

#include <tlx/device.h>

namespace tlx::fake {

// A new floating device, or NULL with error set when the file can't be
// read or a text in it can't be parsed.
TlxDevice *read_device_file(const gchar *path, GError **error);

}  // namespace tlx::fake
