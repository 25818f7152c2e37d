// Component views of a frame.
#include "tlx/video/video_frame.h"

namespace tlx::video {
namespace {

template <typename Byte>
ComponentView<Byte> make_view(const TlxVideoInfo &info, Byte *frame, unsigned c) {
  const TlxVideoFormatInfo *f = info.finfo;
  const unsigned plane = f->plane[c];
  ComponentView<Byte> view;
  view.data = frame + info.offset[plane] + f->poffset[c];
  view.stride = info.stride[plane];
  view.pixel_stride = static_cast<int>(f->pixel_stride[c]);
  view.width = TLX_VIDEO_INFO_COMP_WIDTH(&info, c);
  view.height = TLX_VIDEO_INFO_COMP_HEIGHT(&info, c);
  return view;
}

}  // namespace

ConstComponent component(const TlxVideoInfo &info, std::span<const std::uint8_t> frame, unsigned c) {
  return make_view(info, frame.data(), c);
}

Component component(const TlxVideoInfo &info, std::span<std::uint8_t> frame, unsigned c) {
  return make_view(info, frame.data(), c);
}

}  // namespace tlx::video
