// Bilinear scaling against worked values and a floating point reference.
#include <gtest/gtest.h>
#include <tlx/video/video_scale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using tlx::video::ComponentScaler;
using tlx::video::FrameScaler;

// Checks the scalers on tightly packed single planes and on whole frames. Single planes are
// compared with hand-worked results and, for pseudo-random content, with a double precision model
// that samples at the same pixel centres. Whole frames use flat components with distinct values,
// which shows mixed-up or unwritten components rather than interpolation accuracy.
Bytes scale_plane(const Bytes &in, int w, int h, int ow, int oh) {
  Bytes out(ow * oh);
  ComponentScaler scaler(w, h, ow, oh);
  scaler.scale({in.data(), w, 1, w, h}, {out.data(), ow, 1, ow, oh});
  return out;
}

// The same sampling in double precision.
double reference(const Bytes &in, int w, int h, double sx, double sy) {
  // Positions beyond the outer pixel centres take the edge pixel, as happens when enlarging: the
  // first of 4 outputs from 2 inputs falls at -0.25.
  sx = std::clamp(sx, 0.0, w - 1.0);
  sy = std::clamp(sy, 0.0, h - 1.0);
  int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
  // At the last column or row the second neighbour would lie outside the plane; its weight is 0
  // there, but it is still read.
  int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  double fx = sx - x0, fy = sy - y0;
  auto at = [&](int x, int y) { return static_cast<double>(in[y * w + x]); };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

TEST(ComponentScaler, WorkedValues) {
  // The outputs sample at -0.25, 0.25, 0.75 and 1.25, giving 0, 63.75, 191.25 and 255 before
  // rounding.
  EXPECT_EQ(scale_plane({0, 255}, 2, 1, 4, 1), (Bytes{0, 64, 191, 255}));
  // Halving samples at 0.5 and 2.5, midway between neighbours.
  EXPECT_EQ(scale_plane({10, 20, 30, 40}, 4, 1, 2, 1), (Bytes{15, 35}));
  EXPECT_EQ(scale_plane({1, 2, 3, 4, 5, 6}, 3, 2, 3, 2), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(scale_plane({9}, 1, 1, 3, 2), Bytes(6, 9));
  EXPECT_EQ(scale_plane(Bytes(64 * 48, 77), 64, 48, 7, 5), Bytes(35, 77));
}

TEST(ComponentScaler, StaysWithinTwoStepsOfTheExactBilinearValue) {
  struct Case {
    int w, h, ow, oh;
  };
  const Case cases[] = {{192, 108, 128, 72}, {33, 17, 100, 51}, {100, 100, 37, 91}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.ow) + "x" +
                 std::to_string(c.oh));
    Bytes in(c.w * c.h);
    // Reseeding for each case keeps its pixels independent of the cases before it.
    std::srand(7);
    for (auto &b : in) b = static_cast<std::uint8_t>(std::rand());
    Bytes out = scale_plane(in, c.w, c.h, c.ow, c.oh);
    for (int y = 0; y < c.oh; ++y) {
      for (int x = 0; x < c.ow; ++x) {
        // Pixel centres are mapped, not corners, hence the two halves; adding 0.5 first also keeps
        // the division in floating point.
        double sx = (x + 0.5) * c.w / c.ow - 0.5, sy = (y + 0.5) * c.h / c.oh - 0.5;
        ASSERT_NEAR(out[y * c.ow + x], reference(in, c.w, c.h, sx, sy), 2.0) << x << "," << y;
      }
    }
  }
}

TEST(FrameScaler, ScalesEveryComponentOfPackedAndPlanarFrames) {
  for (TlxVideoFormat format : {TLX_VIDEO_FORMAT_I420, TLX_VIDEO_FORMAT_UYVY, TLX_VIDEO_FORMAT_GRAY8}) {
    SCOPED_TRACE(tlx_video_format_to_string(format));
    TlxVideoInfo in, out;
    ASSERT_TRUE(tlx_video_info_set_format(&in, format, 16, 8));
    ASSERT_TRUE(tlx_video_info_set_format(&out, format, 6, 4));
    // Each component flat at its own value comes out flat at that value.
    Bytes src(in.size);
    // The values are 50, 110 and 170, so a sample taken from another component cannot pass for the
    // right one.
    for (unsigned c = 0; c < in.finfo->n_components; ++c) {
      auto view = tlx::video::component(in, std::span(src), c);
      for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x)
          view.row(y)[x * view.pixel_stride] = static_cast<std::uint8_t>(50 + 60 * c);
      }
    }
    // Starts zeroed, so a sample the scaler never writes reads 0 and fails.
    Bytes dst(out.size);
    FrameScaler(in, out).scale(src, dst);
    for (unsigned c = 0; c < out.finfo->n_components; ++c) {
      auto view = tlx::video::component(out, std::span<const std::uint8_t>(dst), c);
      for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) ASSERT_EQ(view.row(y)[x * view.pixel_stride], 50 + 60 * c);
      }
    }
  }
}

}  // namespace
