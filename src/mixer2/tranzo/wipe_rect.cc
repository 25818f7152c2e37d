// A rectangular wipe: input 2 grows from the centre as a rectangle with a
// soft band on each of its four sides.
#include "frei0r_api.h"

#include <algorithm>

#include "wipe_band.h"

namespace tranzo {
namespace {

struct Rectangle {
  int64_t hw, hh;  // half width and height
  int64_t vr, dy;  // outer and inner vertical reach
  int64_t hr, dx;  // outer and inner horizontal reach
  int64_t b;       // band width
};

Rectangle measure(const Instance &in, double p) {
  Rectangle r;
  r.hw = in.width / 2;
  r.hh = in.height / 2;
  r.b = in.border;
  r.vr = round_half_up(static_cast<double>(r.hh + r.b) * p);
  r.dy = r.vr - r.b;
  r.hr = round_half_up(static_cast<double>(r.hw + r.b) * p);
  r.dx = r.hr - r.b;
  return r;
}

bool within(int64_t v, int64_t begin, int64_t end) { return v >= begin && v < end; }

// What pixel (x, y) takes: the writes of update(), last first.
Decision decide(const Rectangle &r, int64_t x, int64_t y) {
  const int64_t hw = r.hw, hh = r.hh, vr = r.vr, dy = r.dy, hr = r.hr, dx = r.dx;
  int64_t i = x - (hw + dx);
  if (within(i, 0, r.b) && within(y, hh - dy - i, hh + dy + i + 1)) return {Decision::kBlend21, i};
  i = x - (hw - hr);
  if (within(i, 0, r.b) && within(y, hh - vr + i, hh + vr - i)) return {Decision::kBlend12, i};
  i = y - (hh + dy);
  if (within(i, 0, r.b) && within(x, hw - dx - i, hw + dx + i + 1)) return {Decision::kBlend21, i};
  i = y - (hh - vr);
  if (within(i, 0, r.b) && within(x, hw - hr + i, hw + hr - i)) return {Decision::kBlend12, i};
  if (dx > 0 && within(y, hh - dy, hh + dy) && within(x, hw - dx, hw + dx)) return {Decision::kInput2, 0};
  if (hr < hw && within(y, hh - vr, hh + vr) && (within(x, 0, hw - hr) || within(x, hw + hr, 2 * hw)))
    return {Decision::kInput1, 0};
  if (vr < hh && (within(y, 0, hh - vr) || within(y, hh + vr, 2 * hh))) return {Decision::kInput1, 0};
  return {};
}

// An odd width or height leaves a last column or row that the rectangle's
// writes reach only in part: where they don't, the pixel does what its
// neighbour inside the even area does.
void fill_odd_edges(const Frames &f, const Instance &in, const Rectangle &r, double p) {
  auto fill = [&](int64_t x, int64_t y) {
    Decision decision = decide(r, x, y);
    // The nearest pixel of the even area, or failing that (a frame one pixel
    // high or wide) the nearest along the one odd direction.
    const int64_t nx = x < 2 * r.hw ? x : 2 * r.hw - 1;
    const int64_t ny = y < 2 * r.hh ? y : 2 * r.hh - 1;
    const int64_t candidates[3][2] = {{nx, ny}, {nx, y}, {x, ny}};
    for (const auto &c : candidates) {
      if (decision.kind != Decision::kUncovered) break;
      if (c[0] >= 0 && c[1] >= 0) decision = decide(r, c[0], c[1]);
    }
    apply_decision(f, in, p, x, y, decision);
  };
  if (f.w % 2 == 1)
    for (int64_t y = 0; y < f.h; ++y) fill(f.w - 1, y);
  if (f.h % 2 == 1)
    for (int64_t x = 0; x < f.w - (f.w % 2); ++x) fill(x, f.h - 1);
}

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const double p = effective_position(in.position);
  const Rectangle r = measure(in, p);
  const int64_t hw = r.hw, hh = r.hh, vr = r.vr, dy = r.dy, hr = r.hr, dx = r.dx;
  if (vr < hh) {
    copy_area(f, in1, 0, hh - vr, 0, f.w);
    copy_area(f, in1, hh + vr, 2 * hh, 0, f.w);
  }
  const Blender blend(in);
  // The rest is done a row at a time, each row's pieces in the order in
  // which a later one covers an earlier one where they meet. The pieces lie
  // in rows [hh − vr, hh + vr) (dy + B is vr), except that a top or bottom
  // band narrower than B may reach past them.
  const int64_t y0 = std::max(int64_t{0}, std::min(hh - vr, hh + dy));
  const int64_t y1 = std::min(f.h, std::max(hh + vr, hh - vr + r.b));
  for (int64_t y = y0; y < y1; ++y) {
    const bool inside = y >= hh - vr && y < hh + vr;
    if (inside && hr < hw) {
      copy_row(f, in1, y, 0, hw - hr);
      copy_row(f, in1, y, hw + hr, 2 * hw);
    }
    if (dx > 0 && y >= hh - dy && y < hh + dy) copy_row(f, in2, y, hw - dx, hw + dx);
    // Top and bottom bands: one row each, of one weight.
    if (const int64_t i = y - (hh - vr); i >= 0 && i < r.b)
      blend_area(f, blend, in1, in2, y, y + 1, hw - hr + i, hw + hr - i, i);
    if (const int64_t i = y - (hh + dy); i >= 0 && i < r.b)
      blend_area(f, blend, in2, in1, y, y + 1, hw - dx - i, hw + dx + i + 1, i);
    if (!inside) continue;
    // Left band: column hw − hr + i covers rows [hh − vr + i, hh + vr − i), so
    // row y holds the run of i below min(B, y − (hh − vr) + 1, hh + vr − y).
    ramp_span(f, blend, in1, in2, y, hw - hr, 0, 0,
              std::min({r.b, y - (hh - vr) + 1, hh + vr - y}));
    // Right band: column hw + dx + i covers rows [hh − dy − i, hh + dy + i + 1),
    // so row y holds the run of i from max(0, hh − dy − y, y − hh − dy) up.
    ramp_span(f, blend, in2, in1, y, hw + dx, 0,
              std::max({int64_t{0}, hh - dy - y, y - hh - dy}), r.b);
  }
  fill_odd_edges(f, in, r, p);
}

}  // namespace

extern const Transition kTransition = {"wipe-rect", "Rectangular wipe", "Rectangle size",
                                       F0R_COLOR_MODEL_RGBA8888, Border::kSmallerSide, update};

}  // namespace tranzo
