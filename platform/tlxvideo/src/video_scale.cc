// Bilinear scaling: a vertical blend of two rows into 16-bit sums, then a
// horizontal blend of two sums, with tables made once per size.
#include "tlx/video/video_scale.h"

#include <algorithm>

namespace tlx::video {

std::vector<ComponentScaler::Tap> ComponentScaler::taps(int in, int out) {
  std::vector<Tap> result(out);
  // Positions in 16.16 fixed point; the centre of output 0 is half a step in.
  const std::int64_t step = (static_cast<std::int64_t>(in) << 16) / out;
  const std::int64_t start = step / 2 - (1 << 15);
  for (int x = 0; x < out; ++x) {
    const std::int64_t pos = std::max<std::int64_t>(0, start + x * step);
    // The fraction rounded to 8 bits; a full 256 moves to the next sample.
    const std::int64_t rounded = pos + (1 << 7);
    int index = static_cast<int>(rounded >> 16);
    int weight = static_cast<int>((rounded >> 8) & 0xff);
    if (index >= in - 1) {
      index = in - 1;
      weight = 0;
    }
    result[x] = {index, weight};
  }
  return result;
}

ComponentScaler::ComponentScaler(int src_width, int src_height, int dst_width, int dst_height)
    : src_width_(src_width),
      src_height_(src_height),
      dst_width_(dst_width),
      dst_height_(dst_height),
      x_taps_(taps(src_width, dst_width)),
      y_taps_(taps(src_height, dst_height)) {}

namespace {

// One output row's vertical blend of two input rows into 16-bit sums
// (at most 255 * 256). Kept apart, with restrict, so that it vectorises.
void blend_rows(const std::uint8_t *__restrict r0, const std::uint8_t *__restrict r1, int w1, int width,
                std::uint16_t *__restrict sums) {
  const int w0 = 256 - w1;
  for (int x = 0; x < width; ++x) sums[x] = static_cast<std::uint16_t>(r0[x] * w0 + r1[x] * w1);
}

void blend_rows_strided(const std::uint8_t *r0, const std::uint8_t *r1, int w1, int width, int stride,
                        std::uint16_t *__restrict sums) {
  const int w0 = 256 - w1;
  for (int x = 0; x < width; ++x) sums[x] = static_cast<std::uint16_t>(r0[x * stride] * w0 + r1[x * stride] * w1);
}

}  // namespace

void ComponentScaler::scale(const ConstComponent &src, const Component &dst) const {
  // One spare sum past the end, so the right tap of the last column exists.
  std::vector<std::uint16_t> sums(src_width_ + 1);
  const int sps = src.pixel_stride, dps = dst.pixel_stride;
  for (int y = 0; y < dst_height_; ++y) {
    const Tap ty = y_taps_[y];
    const std::uint8_t *r0 = src.row(ty.index);
    const std::uint8_t *r1 = src.row(std::min(ty.index + 1, src_height_ - 1));
    if (sps == 1) {
      blend_rows(r0, r1, ty.weight, src_width_, sums.data());
    } else {
      blend_rows_strided(r0, r1, ty.weight, src_width_, sps, sums.data());
    }
    sums[src_width_] = sums[src_width_ - 1];
    std::uint8_t *out = dst.row(y);
    const std::uint16_t *s = sums.data();
    const Tap *tx = x_taps_.data();
    for (int x = 0; x < dst_width_; ++x) {
      const std::uint32_t w = static_cast<std::uint32_t>(tx[x].weight);
      const std::uint32_t v = s[tx[x].index] * (256 - w) + s[tx[x].index + 1] * w;
      out[x * dps] = static_cast<std::uint8_t>((v + (1u << 15)) >> 16);
    }
  }
}

FrameScaler::FrameScaler(const TlxVideoInfo &in, const TlxVideoInfo &out) : in_(in), out_(out) {
  for (unsigned c = 0; c < in.finfo->n_components; ++c) {
    components_.emplace_back(TLX_VIDEO_INFO_COMP_WIDTH(&in, c), TLX_VIDEO_INFO_COMP_HEIGHT(&in, c),
                             TLX_VIDEO_INFO_COMP_WIDTH(&out, c), TLX_VIDEO_INFO_COMP_HEIGHT(&out, c));
  }
}

void FrameScaler::scale(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
  for (unsigned c = 0; c < components_.size(); ++c) {
    components_[c].scale(component(in_, in, c), component(out_, out, c));
  }
}

}  // namespace tlx::video
