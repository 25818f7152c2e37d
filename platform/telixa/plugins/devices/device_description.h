// What the system provider knows of one device before it becomes a
// TlxDevice: a key that stays the same while the device is there, and the
// texts the device is made from.
#pragma once

#include <tlx/device.h>

#include <string>
#include <vector>

namespace tlx::sysdev {

struct DeviceDescription {
  std::string key;           // "alsa:0-3-playback", "v4l2:/dev/video0"
  std::string display_name;
  std::string device_class;  // "Audio/Sink", "Video/Source"
  std::string caps;          // caps text, "" for none
  std::string properties;    // structure text "properties, ..."

  bool operator==(const DeviceDescription &) const = default;
};

// A new floating device (no element: the kit has none for system devices).
TlxDevice *make_device(const DeviceDescription &description);

// A text as a string value in the structure text: a plain word as it is,
// anything else in double quotes with its escapes.
std::string string_text(const std::string &text);

}  // namespace tlx::sysdev
