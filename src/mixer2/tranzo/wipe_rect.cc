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

// One row's pieces in the order in which a later one covers an earlier one
// where they meet, written out as the columns they leave visible, left to
// right (a frame writer takes each row in one sweep).
class RowPieces {
 public:
  explicit RowPieces(int64_t width) : width_(width) {}

  // Columns [x0, x1) from src.
  void copy(const uint32_t *src, int64_t x0, int64_t x1) {
    add({Kind::kCopy, x0, x1, src, nullptr, 0, 0});
  }
  // Columns [x0, x1): blend(a, b, T[weight]).
  void blend(const uint32_t *a, const uint32_t *b, int64_t x0, int64_t x1, int64_t weight) {
    add({Kind::kBlend, x0, x1, a, b, weight, 0});
  }
  // Columns x0 + i for i in [i0, i1): blend(a, b, T[base + i]).
  void ramp(const uint32_t *a, const uint32_t *b, int64_t x0, int64_t base, int64_t i0,
            int64_t i1) {
    add({Kind::kRamp, x0 + i0, x0 + i1, a, b, base, x0});
  }

  void write(FrameWriter &out, const Blender &blend, int64_t y) const {
    int64_t bounds[2 * kMost];
    int n = 0;
    for (int k = 0; k < count_; ++k) {
      bounds[n++] = pieces_[k].x0;
      bounds[n++] = pieces_[k].x1;
    }
    std::sort(bounds, bounds + n);
    n = static_cast<int>(std::unique(bounds, bounds + n) - bounds);
    // Runs of columns with the same visible piece.
    int owner = -1;
    int64_t from = 0;
    for (int j = 0; j + 1 < n; ++j) {
      const int top = visible(bounds[j], bounds[j + 1]);
      if (top == owner) continue;
      if (owner >= 0) write_run(out, blend, y, pieces_[owner], from, bounds[j]);
      owner = top;
      from = bounds[j];
    }
    if (owner >= 0) write_run(out, blend, y, pieces_[owner], from, bounds[n - 1]);
  }

 private:
  enum class Kind { kCopy, kBlend, kRamp };
  struct Piece {
    Kind kind;
    int64_t x0, x1;
    const uint32_t *a, *b;
    int64_t weight;  // kBlend: the weight; kRamp: the weight at column origin,
    int64_t origin;  // one more for each column to its right
  };
  // The most a row takes: input 1 across it, input 1 on either side, input
  // 2, the top and bottom bands and the two side ones.
  static constexpr int kMost = 8;

  void add(Piece piece) {
    piece.x0 = std::max(piece.x0, int64_t{0});
    piece.x1 = std::min(piece.x1, width_);
    if (piece.x0 < piece.x1) pieces_[count_++] = piece;
  }

  // The last piece that covers columns [u, v), or -1.
  int visible(int64_t u, int64_t v) const {
    for (int k = count_ - 1; k >= 0; --k)
      if (pieces_[k].x0 <= u && v <= pieces_[k].x1) return k;
    return -1;
  }

  static void write_run(FrameWriter &out, const Blender &blend, int64_t y, const Piece &piece,
                        int64_t x0, int64_t x1) {
    switch (piece.kind) {
      case Kind::kCopy: return out.copy(piece.a, y, x0, x1);
      case Kind::kBlend: return out.blend(blend, piece.a, piece.b, y, x0, x1, piece.weight);
      case Kind::kRamp:
        return out.ramp(blend, piece.a, piece.b, y, piece.origin, piece.weight, x0 - piece.origin,
                        x1 - piece.origin);
    }
  }

  int64_t width_;
  Piece pieces_[kMost];
  int count_ = 0;
};

// Row y's pieces of the rectangle, in the order in which a later one covers
// an earlier one where they meet.
void add_rectangle_row(RowPieces &row, const Rectangle &r, const uint32_t *in1,
                       const uint32_t *in2, int64_t y) {
  const int64_t hw = r.hw, hh = r.hh, vr = r.vr, dy = r.dy, hr = r.hr, dx = r.dx;
  const bool inside = y >= hh - vr && y < hh + vr;
  if (inside && hr < hw) {
    row.copy(in1, 0, hw - hr);
    row.copy(in1, hw + hr, 2 * hw);
  }
  if (dx > 0 && y >= hh - dy && y < hh + dy) row.copy(in2, hw - dx, hw + dx);
  // Top and bottom bands: one row each, of one weight.
  if (const int64_t i = y - (hh - vr); i >= 0 && i < r.b)
    row.blend(in1, in2, hw - hr + i, hw + hr - i, i);
  if (const int64_t i = y - (hh + dy); i >= 0 && i < r.b)
    row.blend(in2, in1, hw - dx - i, hw + dx + i + 1, i);
  if (!inside) return;
  // Left band: column hw − hr + i covers rows [hh − vr + i, hh + vr − i), so
  // row y holds the run of i below min(B, y − (hh − vr) + 1, hh + vr − y).
  row.ramp(in1, in2, hw - hr, 0, 0, std::min({r.b, y - (hh - vr) + 1, hh + vr - y}));
  // Right band: column hw + dx + i covers rows [hh − dy − i, hh + dy + i + 1),
  // so row y holds the run of i from max(0, hh − dy − y, y − hh − dy) up.
  row.ramp(in2, in1, hw + dx, 0, std::max({int64_t{0}, hh - dy - y, y - hh - dy}), r.b);
}

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const double p = effective_position(in.position);
  const Rectangle r = measure(in, p);
  const int64_t hh = r.hh, vr = r.vr, dy = r.dy;
  const Blender blend(in);
  // The rows above and below the rectangle are input 1. The rectangle's
  // pieces lie in rows [hh − vr, hh + vr) (dy + B is vr), except that a top
  // or bottom band narrower than B may reach past them, over input 1.
  const int64_t y0 = std::max(int64_t{0}, std::min(hh - vr, hh + dy));
  const int64_t y1 = std::min(f.h, std::max(hh + vr, hh - vr + r.b));
  FrameWriter out_frame(f);
  for (int64_t y = 0; y < f.h; ++y) {
    RowPieces row(f.w);
    if (vr < hh && (y < hh - vr || (y >= hh + vr && y < 2 * hh))) row.copy(in1, 0, f.w);
    if (y >= y0 && y < y1) add_rectangle_row(row, r, in1, in2, y);
    row.write(out_frame, blend, y);
  }
  out_frame.finish();
  fill_odd_edges(f, in, r, p);
}

}  // namespace

extern const Transition kTransition = {"wipe-rect", "Rectangular wipe", "Rectangle size",
                                       F0R_COLOR_MODEL_RGBA8888, Border::kSmallerSide, update};

}  // namespace tranzo
