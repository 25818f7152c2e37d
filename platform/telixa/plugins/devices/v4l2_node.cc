/*
 * Turns one video device node into a device description in two steps. query_v4l2_node opens the
 * node, reads its capabilities and, for capture or output nodes, walks the driver's format and
 * frame size lists; the descriptor is closed before it returns. describe_v4l2 then works only from
 * that stored answer, without touching the device: it decides whether the node is a source, a sink
 * or no device, and writes formats and sizes as caps text. Both steps pick the capability word
 * through node_caps, so they agree on what the node is.
 */
#include "v4l2_node.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tlx::sysdev {

namespace {

constexpr uint32_t kCaptureCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE;
constexpr uint32_t kOutputCaps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE;
constexpr uint32_t kMemoryToMemoryCaps = V4L2_CAP_VIDEO_M2M | V4L2_CAP_VIDEO_M2M_MPLANE;

// Pixel formats and the caps they are written as; others are left out.
struct FormatCaps {
  uint32_t fourcc;
  const char *caps;
};
constexpr FormatCaps kFormats[] = {
    {V4L2_PIX_FMT_YUYV, "video/x-raw, format=(string)YUY2"},
    {V4L2_PIX_FMT_UYVY, "video/x-raw, format=(string)UYVY"},
    {V4L2_PIX_FMT_NV12, "video/x-raw, format=(string)NV12"},
    {V4L2_PIX_FMT_YUV420, "video/x-raw, format=(string)I420"},
    {V4L2_PIX_FMT_RGB24, "video/x-raw, format=(string)RGB"},
    {V4L2_PIX_FMT_BGR24, "video/x-raw, format=(string)BGR"},
    {V4L2_PIX_FMT_GREY, "video/x-raw, format=(string)GRAY8"},
    {V4L2_PIX_FMT_MJPEG, "image/jpeg"},
    {V4L2_PIX_FMT_JPEG, "image/jpeg"},
    {V4L2_PIX_FMT_H264, "video/x-h264, stream-format=(string)byte-stream"},
};

// The capabilities of this node: the device-wide ones when the driver
// reports no node's own.
uint32_t node_caps(const v4l2_capability &capability) {
  // The capabilities field covers the whole physical device, so a camera's metadata node can show
  // the capture bit there too. device_caps describes just the opened node, but is filled in only
  // when V4L2_CAP_DEVICE_CAPS is set.
  return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
}

// A fixed-size, NUL-padded text of the driver (not always NUL-ended).
std::string text_of(const __u8 *field, size_t size) {
  const auto *chars = reinterpret_cast<const char *>(field);
  // strnlen stops at the field's size, so a text that fills the field without a NUL is not read
  // past its end.
  return std::string(chars, strnlen(chars, size));
}

// A signal can interrupt an ioctl before it is done; that case is tried again. Other failures
// return a negative result, with errno as ioctl left it.
int xioctl(int fd, unsigned long request, void *argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

V4l2FrameSizes enumerate_frame_sizes(int fd, uint32_t fourcc) {
  V4l2FrameSizes sizes;
  for (uint32_t index = 0;; ++index) {
    // Zeroed on each pass because V4L2 wants the reserved fields to be 0 and the driver writes its
    // answer into the same struct.
    v4l2_frmsizeenum size{};
    size.index = index;
    size.pixel_format = fourcc;
    // Running past the last index is how the list ends. A driver without this ioctl fails at index
    // 0, which leaves the sizes empty: none known, not none supported.
    if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.discrete.push_back({size.discrete.width, size.discrete.height});
      continue;
    }
    // Stepwise and continuous ranges come as one answer.
    const v4l2_frmsize_stepwise &range = size.stepwise;
    sizes.min_width = range.min_width;
    sizes.max_width = range.max_width;
    sizes.step_width = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : range.step_width;
    sizes.min_height = range.min_height;
    sizes.max_height = range.max_height;
    sizes.step_height = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : range.step_height;
    break;
  }
  return sizes;
}

std::vector<V4l2Format> enumerate_formats(int fd, uint32_t buffer_type) {
  std::vector<V4l2Format> formats;
  for (uint32_t index = 0;; ++index) {
    v4l2_fmtdesc format{};
    format.index = index;
    format.type = buffer_type;
    // A failure ends the list here too, so the formats read so far are kept.
    if (xioctl(fd, VIDIOC_ENUM_FMT, &format) < 0) break;
    formats.push_back({format.pixelformat, enumerate_frame_sizes(fd, format.pixelformat)});
  }
  return formats;
}

// Formats are listed for one buffer type, with capture before output and single-planar before
// multi-planar. The last return stands for multi-planar output only because the caller has checked
// that one of the four bits is set.
uint32_t buffer_type_for(uint32_t caps) {
  if (caps & V4L2_CAP_VIDEO_CAPTURE) return V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) return V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  if (caps & V4L2_CAP_VIDEO_OUTPUT) return V4L2_BUF_TYPE_VIDEO_OUTPUT;
  return V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
}

const char *caps_for(uint32_t fourcc) {
  for (const FormatCaps &known : kFormats) {
    if (known.fourcc == fourcc) return known.caps;
  }
  return nullptr;
}

// ", width=(int)[ 16, 1920, 8 ]": a range, with its step when not 1.
std::string range_text(const char *field, uint32_t min, uint32_t max, uint32_t step) {
  std::string text = std::string(", ") + field + "=(int)[ " + std::to_string(min) + ", " + std::to_string(max);
  if (step > 1) text += ", " + std::to_string(step);
  return text + " ]";
}

// A 640x480 YUYV size gives "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480". A
// format missing from kFormats gives no structures.
std::vector<std::string> structures_of(const V4l2Format &format) {
  const char *base = caps_for(format.fourcc);
  if (base == nullptr) return {};
  const V4l2FrameSizes &sizes = format.sizes;
  std::vector<std::string> structures;
  for (const V4l2FrameSizes::Size &size : sizes.discrete) {
    structures.push_back(std::string(base) + ", width=(int)" + std::to_string(size.width) + ", height=(int)" +
                         std::to_string(size.height));
  }
  if (sizes.max_width > 0 && sizes.max_height > 0) {
    structures.push_back(base + range_text("width", sizes.min_width, sizes.max_width, sizes.step_width) +
                         range_text("height", sizes.min_height, sizes.max_height, sizes.step_height));
  }
  // With no known sizes the bare caps stand alone, so the format is still offered, with no limit
  // on its size.
  if (structures.empty()) structures.emplace_back(base);
  return structures;
}

std::string caps_of(const std::vector<V4l2Format> &formats) {
  std::vector<std::string> structures;
  for (const V4l2Format &format : formats) {
    for (std::string &structure : structures_of(format)) {
      // MJPG and JPEG give the same caps.
      if (std::find(structures.begin(), structures.end(), structure) == structures.end()) {
        structures.push_back(std::move(structure));
      }
    }
  }
  std::string caps;
  // The separator goes before each structure except the first, in the order the driver listed the
  // formats.
  for (const std::string &structure : structures) caps += (caps.empty() ? "" : "; ") + structure;
  return caps;
}

// The version is packed a byte per part: 0x060105 gives "6.1.5".
std::string version_text(uint32_t version) {
  return std::to_string((version >> 16) & 0xff) + "." + std::to_string((version >> 8) & 0xff) + "." +
         std::to_string(version & 0xff);
}

}  // namespace

std::optional<V4l2Node> query_v4l2_node(const std::string &path) {
  // O_NONBLOCK keeps the open from waiting, for example on a FIFO with no writer, and O_CLOEXEC
  // keeps the descriptor out of programs this process starts.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  V4l2Node node;
  if (xioctl(fd, VIDIOC_QUERYCAP, &node.capability) < 0) {
    close(fd);
    return std::nullopt;
  }
  const uint32_t caps = node_caps(node.capability);
  if (caps & (kCaptureCaps | kOutputCaps)) node.formats = enumerate_formats(fd, buffer_type_for(caps));
  close(fd);
  return node;
}

std::optional<DeviceDescription> describe_v4l2(const V4l2Node &node, const std::string &path) {
  const uint32_t caps = node_caps(node.capability);
  const bool capture = (caps & kCaptureCaps) != 0;
  const bool output = (caps & kOutputCaps) != 0;
  // Equal flags mean neither kind or both at once; no single device class fits either case. Past
  // this line exactly one is true, so testing capture alone picks the class.
  if ((caps & kMemoryToMemoryCaps) != 0 || capture == output) return std::nullopt;
  const v4l2_capability &c = node.capability;
  DeviceDescription d;
  d.key = "v4l2:" + path;
  d.display_name = text_of(c.card, sizeof c.card);
  d.device_class = capture ? "Video/Source" : "Video/Sink";
  d.caps = caps_of(node.formats);
  d.properties = "properties, device.api=(string)v4l2, device.path=(string)" + string_text(path) +
                 ", v4l2.device.driver=(string)" + string_text(text_of(c.driver, sizeof c.driver)) +
                 ", v4l2.device.card=(string)" + string_text(d.display_name) + ", v4l2.device.bus_info=(string)" +
                 string_text(text_of(c.bus_info, sizeof c.bus_info)) + ", v4l2.device.version=(string)" +
                 string_text(version_text(c.version)) + ", v4l2.device.capabilities=(uint)" +
                 std::to_string(c.capabilities) + ", v4l2.device.device_caps=(uint)" + std::to_string(c.device_caps);
  return d;
}

}  // namespace tlx::sysdev
