#include "v4l2_node.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
  return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
}

// A fixed-size, NUL-padded text of the driver (not always NUL-ended).
std::string text_of(const __u8 *field, size_t size) {
  const auto *chars = reinterpret_cast<const char *>(field);
  return std::string(chars, strnlen(chars, size));
}

int xioctl(int fd, unsigned long request, void *argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

std::vector<uint32_t> enumerate_formats(int fd, uint32_t buffer_type) {
  std::vector<uint32_t> formats;
  for (uint32_t index = 0;; ++index) {
    v4l2_fmtdesc format{};
    format.index = index;
    format.type = buffer_type;
    if (xioctl(fd, VIDIOC_ENUM_FMT, &format) < 0) break;
    formats.push_back(format.pixelformat);
  }
  return formats;
}

uint32_t buffer_type_for(uint32_t caps) {
  if (caps & V4L2_CAP_VIDEO_CAPTURE) return V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) return V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  if (caps & V4L2_CAP_VIDEO_OUTPUT) return V4L2_BUF_TYPE_VIDEO_OUTPUT;
  return V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
}

std::string caps_of(const std::vector<uint32_t> &formats) {
  std::string caps;
  for (uint32_t fourcc : formats) {
    for (const FormatCaps &known : kFormats) {
      if (known.fourcc != fourcc) continue;
      if (caps.find(known.caps) != std::string::npos) break;  // MJPG and JPEG give the same
      caps += (caps.empty() ? "" : "; ") + std::string(known.caps);
    }
  }
  return caps;
}

std::string version_text(uint32_t version) {
  return std::to_string((version >> 16) & 0xff) + "." + std::to_string((version >> 8) & 0xff) + "." +
         std::to_string(version & 0xff);
}

}  // namespace

std::optional<V4l2Node> query_v4l2_node(const std::string &path) {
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
