// Lists the system's ALSA PCM devices and V4L2 video nodes. The system is
// read below a root folder: "/" for the running system, or a tree in the
// same layout (proc/asound/cards, proc/asound/pcm, dev/snd/, dev/video<N>).
#pragma once

#include <string>
#include <vector>

#include "device_description.h"

namespace tlx::sysdev {

// TLX_DEVICE_ROOT when set and not empty, else "/".
std::string device_root();

// root joined with an absolute path: "/" + "/dev" is "/dev", "/tmp/t" +
// "/dev" is "/tmp/t/dev".
std::string below(const std::string &root, const std::string &path);

// ALSA devices first (in the kernel's order), then video nodes by number.
std::vector<DeviceDescription> scan_system(const std::string &root);

}  // namespace tlx::sysdev
