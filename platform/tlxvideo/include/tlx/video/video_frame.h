// Views of the components of one raw frame in memory, shared by the pixel
// kernels: a component is a grid of bytes with a row stride and a pixel
// stride, so planar and packed formats are walked alike.
#pragma once

#include <tlx/video/video_info.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tlx::video {

template <typename Byte>
struct ComponentView {
  Byte *data = nullptr;       // the first sample
  std::ptrdiff_t stride = 0;  // bytes from one row to the next
  int pixel_stride = 1;       // bytes from one sample to the next in a row
  int width = 0;              // samples per row
  int height = 0;             // rows
  Byte *row(int y) const { return data + y * stride; }
};

using ConstComponent = ComponentView<const std::uint8_t>;
using Component = ComponentView<std::uint8_t>;

// Component c of a frame laid out as info says; frame must hold info.size bytes.
ConstComponent component(const TlxVideoInfo &info, std::span<const std::uint8_t> frame, unsigned c);
Component component(const TlxVideoInfo &info, std::span<std::uint8_t> frame, unsigned c);

}  // namespace tlx::video
