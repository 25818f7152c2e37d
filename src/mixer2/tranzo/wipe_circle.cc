// A circle wipe: input 2 grows from the centre as a disc with a soft ring.
#include "frei0r_api.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "wipe_band.h"

namespace tranzo {
namespace {

// The rounded distance of a pixel from the centre: the correctly rounded
// single-precision hypotenuse, the same on every platform. Below 2^24 the
// sum of squares is exact in single precision and sqrtf rounds once; above,
// sqrt of the exact double sum rounded to single precision gives the same
// (double has more than twice the bits, so the second rounding is harmless).
int64_t distance(int64_t dx, int64_t dy) {
  const int64_t sum = dx * dx + dy * dy;
  if (sum < (int64_t{1} << 24)) return static_cast<int64_t>(sqrtf(static_cast<float>(sum)) + 0.5f);
  return static_cast<int64_t>(static_cast<float>(std::sqrt(static_cast<double>(sum))) + 0.5f);
}

// The largest m >= 0 with distance(m, dy) < limit, or -1 when there is none.
// The distance grows with m, so the estimate only needs a final correction.
int64_t reach_below(int64_t limit, int64_t dy) {
  const double l = static_cast<double>(limit) - 0.5;
  const double left = l * l - static_cast<double>(dy) * static_cast<double>(dy);
  int64_t m = left > 0 ? static_cast<int64_t>(std::sqrt(left)) : 0;
  while (m >= 0 && distance(m, dy) >= limit) --m;
  while (distance(m + 1, dy) < limit) ++m;
  return m;
}

struct Circle {
  int64_t hw, hh;
  int64_t ro, ri;  // outer and inner radius of the ring
  int64_t kx, ky;  // half sides of the square inside the inner circle
  int64_t xo, yo;  // widths of the areas outside the ring's bounding box
};

Circle measure(const Instance &in, const Frames &f, double p) {
  Circle c;
  c.hw = f.w / 2;
  c.hh = f.h / 2;
  c.ro = round_half_up(static_cast<double>(in.radius + in.border) * p);
  c.ri = c.ro - in.border;
  c.kx = c.ky = 0;
  if (c.ri >= 1) {
    const int64_t k = static_cast<int64_t>(static_cast<float>(c.ri) * 0.70710677f + 0.5f);
    c.kx = k < c.hw ? k : c.hw;
    c.ky = k < c.hh ? k : c.hh;
    if (c.kx <= 0 || c.ky <= 0) c.kx = c.ky = 0;
  }
  c.yo = c.hh - c.ro;
  if (c.yo < 1) c.yo = 0;
  c.xo = c.hw - c.ro;
  if (c.xo < 1) c.xo = 0;
  return c;
}

// Columns [from, to) of row y, all in the ring: blend(input 2, input 1,
// T[dist − ri]). The distances of a chunk are found first, in a loop the
// compiler vectorises (sqrtf is correctly rounded in every lane), then the
// chunk is blended.
void ring_run(const Frames &f, const Blender &blend, const Circle &c, int64_t y, int64_t from,
              int64_t to) {
  const int64_t dy = y - c.hh;
  const int64_t far = std::max(std::abs(from - c.hw), std::abs(to - 1 - c.hw));
  // Below 2^24 the sums of squares are exact in int32 and float alike.
  const bool narrow = far * far + dy * dy < (int64_t{1} << 24);
  prefetch_run(f, f.in2, f.in1, y + kPrefetchRows, from, to);  // rows go down
  const size_t row = static_cast<size_t>(y) * static_cast<size_t>(f.w);
  constexpr int64_t kChunk = 256;
  int32_t weights[kChunk];
  for (int64_t x = from; x < to; x += kChunk) {
    const int64_t n = std::min(kChunk, to - x);
    if (narrow) {
      const int32_t dx0 = static_cast<int32_t>(x - c.hw), dy2 = static_cast<int32_t>(dy * dy);
      const int32_t ri = static_cast<int32_t>(c.ri);
      for (int32_t j = 0; j < n; ++j) {
        const int32_t dx = dx0 + j;
        const float sum = static_cast<float>(dx * dx + dy2);
        weights[j] = static_cast<int32_t>(sqrtf(sum) + 0.5f) - ri;
      }
    } else {
      for (int64_t j = 0; j < n; ++j)
        weights[j] = static_cast<int32_t>(distance(x + j - c.hw, dy) - c.ri);
    }
    const size_t i = row + static_cast<size_t>(x);
    blend.each(f.out + i, f.in2 + i, f.in1 + i, static_cast<size_t>(n), weights);
  }
}

// One row of the ring's bounding box, outside the square: input 1 beyond the
// ring, input 2 inside it, the band blended by the distance.
void ring_row(const Frames &f, const Instance &in, const Circle &c, int64_t y) {
  const int64_t dy = y - c.hh;
  const int64_t x0 = c.xo, x1 = f.w - c.xo;
  const int64_t outer = reach_below(c.ro, dy);  // |dx| <= outer: inside the ring's outer edge
  const int64_t inner = reach_below(c.ri, dy);  // |dx| <= inner: input 2
  const bool square_row = y >= c.hh - c.ky && y < c.hh + c.ky;
  const int64_t sq0 = c.hw - c.kx, sq1 = c.hw + c.kx;
  if (outer < 0) {
    copy_area(f, f.in1, y, y + 1, x0, x1);
    return;
  }
  copy_area(f, f.in1, y, y + 1, x0, std::min(x1, c.hw - outer));
  copy_area(f, f.in1, y, y + 1, std::max(x0, c.hw + outer + 1), x1);
  // Columns [from, to) of the row, less the square, which its own copy
  // writes once, later.
  auto outside_square = [&](int64_t from, int64_t to, auto write) {
    if (from < x0) from = x0;
    if (to > x1) to = x1;
    if (!square_row) return write(from, to);
    write(from, std::min(to, sq0));
    write(std::max(from, sq1), to);
  };
  if (inner >= 0)
    outside_square(c.hw - inner, c.hw + inner + 1,
                   [&](int64_t from, int64_t to) { copy_area(f, f.in2, y, y + 1, from, to); });
  const Blender blend(in);
  auto band = [&](int64_t from, int64_t to) {
    outside_square(from, to, [&](int64_t a, int64_t b) { ring_run(f, blend, c, y, a, b); });
  };
  band(c.hw - outer, c.hw - inner);
  band(c.hw + inner + 1, c.hw + outer + 1);
}

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const double p = effective_position(in.position);
  if (in.border == 0 && p >= 1.0) {
    // Without a ring the disc's edge passes the corners only in the limit:
    // the last position shows all of input 2, as every wipe does.
    copy_area(f, in2, 0, f.h, 0, f.w);
    return;
  }
  const Circle c = measure(in, f, p);
  if (c.yo >= 1) {
    copy_area(f, in1, 0, c.yo, 0, f.w);
    // Down to the last row, which an odd height would otherwise leave out.
    copy_area(f, in1, c.hh + c.ro, f.h, 0, f.w);
  }
  if (c.xo >= 1 && f.h - 2 * c.yo >= 1) {
    copy_area(f, in1, c.yo, f.h - c.yo, 0, c.xo);
    copy_area(f, in1, c.yo, f.h - c.yo, f.w - c.xo, f.w);
  }
  for (int64_t y = c.yo; y < f.h - c.yo; ++y) ring_row(f, in, c, y);
  // The square inside the inner circle, written last over the rows above.
  if (c.kx > 0) copy_area(f, in2, c.hh - c.ky, c.hh + c.ky, c.hw - c.kx, c.hw + c.kx);
}

}  // namespace

extern const Transition kTransition = {"wipe-circle", "Circle wipe", "Circle size",
                                       F0R_COLOR_MODEL_RGBA8888, Border::kRadius, update};

}  // namespace tranzo
