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

// The frame sizes of a pixel format: a list of sizes, or a range with
// steps (continuous ranges have steps of 1).
struct V4l2FrameSizes {
  struct Size {
    uint32_t width, height;
  };
  std::vector<Size> discrete;  // in the driver's order; empty for a range
  uint32_t min_width = 0, max_width = 0, step_width = 0;  // a range when max_width > 0
  uint32_t min_height = 0, max_height = 0, step_height = 0;
};

struct V4l2Format {
  uint32_t fourcc = 0;  // the pixel format code
  V4l2FrameSizes sizes;  // none known when empty
};

struct V4l2Node {
  v4l2_capability capability{};
  std::vector<V4l2Format> formats;  // in the driver's order
};

// Opens the node and asks its driver (VIDIOC_QUERYCAP, VIDIOC_ENUM_FMT,
// VIDIOC_ENUM_FRAMESIZES); nothing when it can't be opened or is
// not a V4L2 device (a regular file or another character device refuses
// the request with ENOTTY).
std::optional<V4l2Node> query_v4l2_node(const std::string &path);

// A capture node is a "Video/Source", an output node a "Video/Sink";
// memory-to-memory nodes (codecs, converters) and nodes of neither kind
// (metadata) are no device. Formats the kit has no caps for are left out;
// each frame size of a format is a caps structure, a range one structure
// with width and height ranges. path is what the device's properties name.
std::optional<DeviceDescription> describe_v4l2(const V4l2Node &node, const std::string &path);

}  // namespace tlx::sysdev
