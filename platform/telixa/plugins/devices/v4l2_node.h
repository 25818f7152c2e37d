// V4L2 video nodes (/dev/video<N>): what the driver answers to
// VIDIOC_QUERYCAP and VIDIOC_ENUM_FMT, and the device that makes.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_description.h"

namespace tlx::sysdev {

struct V4l2Node {
  v4l2_capability capability{};
  std::vector<uint32_t> formats;  // pixel format codes, in the driver's order
};

// Opens the node and asks its driver; nothing when it can't be opened or is
// not a V4L2 device (a regular file or another character device refuses
// the request with ENOTTY).
std::optional<V4l2Node> query_v4l2_node(const std::string &path);

// A capture node is a "Video/Source", an output node a "Video/Sink";
// memory-to-memory nodes (codecs, converters) and nodes of neither kind
// (metadata) are no device. path is what the device's properties name.
std::optional<DeviceDescription> describe_v4l2(const V4l2Node &node, const std::string &path);

}  // namespace tlx::sysdev
