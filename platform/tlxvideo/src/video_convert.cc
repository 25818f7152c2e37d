// Pixel format conversion through component grids.
#include "tlx/video/video_convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tlx::video {
namespace {

constexpr std::uint8_t kNeutralChroma = 128;

enum class Step { kKeep, kHalve, kDouble };

Step step_for(int src, int dst) { return dst == src ? Step::kKeep : dst < src ? Step::kHalve : Step::kDouble; }

// Source row y of the output grid as contiguous samples: the row itself
// when it already is one, else gathered (and averaged with the next row
// when halving) into line.
const std::uint8_t *source_line(const ConstComponent &src, int y, Step vertical, std::vector<std::uint8_t> &line) {
  if (vertical == Step::kHalve) {
    const int y0 = std::min(2 * y, src.height - 1), y1 = std::min(2 * y + 1, src.height - 1);
    const std::uint8_t *a = src.row(y0), *b = src.row(y1);
    for (int x = 0; x < src.width; ++x) {
      line[x] = static_cast<std::uint8_t>((a[x * src.pixel_stride] + b[x * src.pixel_stride] + 1) >> 1);
    }
    return line.data();
  }
  const int sy = vertical == Step::kDouble ? std::min(y / 2, src.height - 1) : y;
  const std::uint8_t *row = src.row(sy);
  if (src.pixel_stride == 1) return row;
  for (int x = 0; x < src.width; ++x) line[x] = row[x * src.pixel_stride];
  return line.data();
}

void write_line(const std::uint8_t *line, int src_width, Step horizontal, std::uint8_t *out, int width, int ps) {
  switch (horizontal) {
    case Step::kKeep:
      if (ps == 1) {
        std::memcpy(out, line, width);
      } else {
        for (int x = 0; x < width; ++x) out[x * ps] = line[x];
      }
      break;
    case Step::kHalve:
      for (int x = 0; x < width; ++x) {
        const int x1 = std::min(2 * x + 1, src_width - 1);
        out[x * ps] = static_cast<std::uint8_t>((line[2 * x] + line[x1] + 1) >> 1);
      }
      break;
    case Step::kDouble:
      if (ps == 1) {
        for (int x = 0; x + 1 < width; x += 2) out[x] = out[x + 1] = line[x / 2];
        if (width & 1) out[width - 1] = line[(width - 1) / 2];
      } else {
        for (int x = 0; x < width; ++x) out[x * ps] = line[std::min(x / 2, src_width - 1)];
      }
      break;
  }
}

void fill_component(const Component &dst, std::uint8_t value) {
  for (int y = 0; y < dst.height; ++y) {
    std::uint8_t *row = dst.row(y);
    if (dst.pixel_stride == 1) {
      std::memset(row, value, dst.width);
    } else {
      for (int x = 0; x < dst.width; ++x) row[x * dst.pixel_stride] = value;
    }
  }
}

// A packed 4:2:2 row of odd width ends in a pair whose second luma byte
// has no pixel; it repeats the last one so that the bytes are defined.
void fill_packed_padding(const TlxVideoInfo &info, std::span<std::uint8_t> frame) {
  if (TLX_VIDEO_INFO_FORMAT(&info) != TLX_VIDEO_FORMAT_UYVY || (info.width & 1) == 0) return;
  for (int y = 0; y < info.height; ++y) {
    std::uint8_t *row = frame.data() + static_cast<std::size_t>(y) * info.stride[0];
    row[2 * info.width + 1] = row[2 * info.width - 1];
  }
}

}  // namespace

void resample_component(const ConstComponent &src, const Component &dst) {
  const Step vertical = step_for(src.height, dst.height), horizontal = step_for(src.width, dst.width);
  std::vector<std::uint8_t> line(src.width);
  for (int y = 0; y < dst.height; ++y) {
    const std::uint8_t *samples = source_line(src, y, vertical, line);
    write_line(samples, src.width, horizontal, dst.row(y), dst.width, dst.pixel_stride);
  }
}

bool convert_frame(const TlxVideoInfo &in_info, std::span<const std::uint8_t> in, const TlxVideoInfo &out_info,
                   std::span<std::uint8_t> out) {
  if (!in_info.finfo || !out_info.finfo || in_info.width != out_info.width || in_info.height != out_info.height ||
      in.size() < in_info.size || out.size() < out_info.size) {
    return false;
  }
  if (in_info.finfo == out_info.finfo) {
    std::memcpy(out.data(), in.data(), out_info.size);
    return true;
  }
  for (unsigned c = 0; c < out_info.finfo->n_components; ++c) {
    Component dst = component(out_info, out, c);
    if (c < in_info.finfo->n_components) {
      resample_component(component(in_info, in, c), dst);
    } else {
      fill_component(dst, kNeutralChroma);
    }
  }
  fill_packed_padding(out_info, out);
  return true;
}

}  // namespace tlx::video
