/*
 * Computes the frame a transition should produce from its name, the frame size, a position and the
 * two inputs. reference_update clamps the position, puts the half sizes, border and edge table in
 * a Geometry, and picks rect, circle, edge_wipe or move by name. These write marks into a Model,
 * and their steps must keep their order, since a later one may cover part of an earlier one. Gaps
 * in an odd last column or row are then filled from neighbours, and only after that do marks
 * become pixels. Nothing is kept between calls.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace tranzo::test {

namespace {

// The two blends differ in what weight 0 shows: input 1 for kBlend12, input 2 for kBlend21. kNone
// means no step has reached the pixel.
enum class Take { kNone, kIn1, kIn2, kBlend12, kBlend21, kShadow, kMoved };

// Steps build marks as {take, weight}, so these two fields must stay first and in this order.
struct Mark {
  Take take = Take::kNone;
  long weight = 0;        // for the blends
  long sx = 0, sy = 0;    // for kMoved: the source pixel
  int source = 0;         // for kMoved: 1 or 2
};

struct Model {
  long w, h;
  std::vector<Mark> marks;
  Model(long width, long height) : w(width), h(height), marks(static_cast<size_t>(width * height)) {}
  void set(long x, long y, Mark m) {
    // Steps may name pixels outside the frame, and those are dropped here. at() has no such check,
    // so its callers must stay inside.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    marks[static_cast<size_t>(y * w + x)] = m;
  }
  // Both ranges are half open, and one whose end isn't past its start marks nothing, so callers
  // needn't test for empty bands.
  void area(long x0, long x1, long y0, long y1, Mark m) {
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x) set(x, y, m);
  }
  Mark at(long x, long y) const { return marks[static_cast<size_t>(y * w + x)]; }
};

// Rounds halves up, 243.5 to 244. This holds only for values that aren't negative, since the cast
// cuts towards zero.
long iround(double v) { return static_cast<long>(v + 0.5); }

double clamp_position(double p) {
  // NaN fails both comparisons, so without its own test it would pass through to the cast in
  // iround, which is undefined for it.
  if (std::isnan(p) || p < 0) return 0;
  return p > 1 ? 1 : p;
}

std::vector<long> table_of(int border) {
  std::vector<long> t;
  long b = border, s = b * b;
  for (long i = 0; i < b; ++i) {
    // An ease in whole numbers, as a share of s: border 8 gives 0, 2, 8, 18, 32, 46, 56, 62 out of
    // 64.
    long v = i < b / 2 ? 2 * i * i : s - 2 * (b - i) * (b - i);
    // Border 1 is the case that goes negative: its one entry would be 1 - 2 = -1.
    t.push_back(v < 0 ? 0 : v);
  }
  return t;
}

int half_diagonal(int w, int h) {
  return static_cast<int>(hypotf(static_cast<float>(w), static_cast<float>(h)) * 0.5f + 0.5f);
}

struct Geometry {
  long w, h, hw, hh, b, s;
  std::vector<long> t;
  double p;
};

// vr and hr are the half height and half width of the outer rectangle, dy and dx those of the
// inner one. A 64 by 48 frame at 0.5 has b = 3, vr = 14 and hr = 18, so input 2 fills 30 by 22
// pixels.
void rect(Model &m, const Geometry &g) {
  long hw = g.hw, hh = g.hh, b = g.b;
  long vr = iround(static_cast<double>(hh + b) * g.p), dy = vr - b;
  long hr = iround(static_cast<double>(hw + b) * g.p), dx = hr - b;
  if (vr < hh) {
    m.area(0, g.w, 0, hh - vr, {Take::kIn1});
    m.area(0, g.w, hh + vr, 2 * hh, {Take::kIn1});
  }
  if (hr < hw) {
    m.area(0, hw - hr, hh - vr, hh + vr, {Take::kIn1});
    m.area(hw + hr, 2 * hw, hh - vr, hh + vr, {Take::kIn1});
  }
  if (dx > 0) m.area(hw - dx, hw + dx, hh - dy, hh + dy, {Take::kIn2});
  // The top and left bands run from the outer edge inwards, the bottom and right ones outwards,
  // hence the two blend orders. While the shape is thinner than its border, opposite bands can
  // overlap, and the later loop wins.
  for (long i = 0; i < b; ++i)
    m.area(hw - hr + i, hw + hr - i, hh - vr + i, hh - vr + i + 1, {Take::kBlend12, g.t[i]});
  for (long i = 0; i < b; ++i)
    m.area(hw - dx - i, hw + dx + i + 1, hh + dy + i, hh + dy + i + 1, {Take::kBlend21, g.t[i]});
  for (long i = 0; i < b; ++i)
    m.area(hw - hr + i, hw - hr + i + 1, hh - vr + i, hh + vr - i, {Take::kBlend12, g.t[i]});
  for (long i = 0; i < b; ++i)
    m.area(hw + dx + i, hw + dx + i + 1, hh - dy - i, hh + dy + i + 1, {Take::kBlend21, g.t[i]});
}

void circle(Model &m, const Geometry &g, int radius) {
  long hw = g.hw, hh = g.hh, b = g.b;
  // Without a border the distance test would keep input 1 in the corners at the end: a 20 by 16
  // frame has radius 13, and pixel (0, 0) is at rounded distance 13, which isn't below ro = 13.
  if (b == 0 && g.p >= 1) {
    m.area(0, g.w, 0, g.h, {Take::kIn2});
    return;
  }
  long ro = iround(static_cast<double>(radius + b) * g.p), ri = ro - b;
  long kx = 0, ky = 0;
  if (ri >= 1) {
    long k = static_cast<long>(static_cast<float>(ri) * 0.70710677f + 0.5f);
    kx = std::min(k, hw);
    ky = std::min(k, hh);
    if (kx > 0 && ky > 0) m.area(hw - kx, hw + kx, hh - ky, hh + ky, {Take::kIn2});
    else kx = ky = 0;
  }
  long yo = hh - ro;
  if (yo >= 1) {
    m.area(0, g.w, 0, yo, {Take::kIn1});
    m.area(0, g.w, hh + ro, g.h, {Take::kIn1});  // to the last row of an odd height
  } else {
    yo = 0;
  }
  long xo = hw - ro;
  if (xo >= 1 && g.h - 2 * yo >= 1) {
    m.area(0, xo, yo, g.h - yo, {Take::kIn1});
    m.area(g.w - xo, g.w, yo, g.h - yo, {Take::kIn1});
  } else if (xo < 1) {
    xo = 0;
  }
  for (long y = yo; y < g.h - yo; ++y)
    for (long x = xo; x < g.w - xo; ++x) {
      // The square wins over the distance. With ri = 5 its half side is 4, and its top left pixel
      // is at rounded distance 6, past ri, yet shows input 2.
      bool in_square = y >= hh - ky && y < hh + ky && x >= hw - kx && x < hw + kx;
      if (in_square) continue;
      long dist = static_cast<long>(
          hypotf(static_cast<float>(x - hw), static_cast<float>(y - hh)) + 0.5f);
      // Between the two radii dist - ri runs from 0 to b - 1, so it stays in the table. A 64 by 48
      // frame has border 2; at 0.5, ro is 21 and ri 19, so distances 19 and 20 blend.
      if (dist >= ro) m.set(x, y, {Take::kIn1});
      else if (dist < ri) m.set(x, y, {Take::kIn2});
      else m.set(x, y, {Take::kBlend21, g.t[static_cast<size_t>(dist - ri)]});
    }
}

// The reach of a straight edge: d, band width and the two offsets.
struct Reach {
  long d, bw, first, second;
};

// The band is the b positions behind the edge, [edge - b, edge), counted from
// where the wipe starts. The part before the start is cut off, which moves
// the near table offset on by as much; once the band has wholly entered, the
// part past limit is cut off too, which moves the far offset on.
Reach reach(long travel, long limit, long b, double p) {
  // With 64 columns and border 4, position 0.03 puts the edge at 2 and gives {0, 2, 2, 0}; 0.97
  // puts it at 66 and gives {62, 2, 0, 2}.
  const long edge = iround(static_cast<double>(travel) * p);
  const long start = std::max(0L, edge - b);
  const long end = edge >= b ? std::min(edge, limit) : edge;
  return {start, end - start, start - (edge - b), edge - end};
}

// The width plus either offset of a Reach is at most b, which keeps the index inside the table.
void column_band(Model &m, const Geometry &g, long x0, long bw, long offset, Take take) {
  for (long j = 0; j < bw; ++j) m.area(x0 + j, x0 + j + 1, 0, g.h, {take, g.t[offset + j]});
}

void row_band(Model &m, const Geometry &g, long y0, long bw, long offset, Take take) {
  for (long k = 0; k < bw; ++k) m.area(0, g.w, y0 + k, y0 + k + 1, {take, g.t[offset + k]});
}

void edge_wipe(Model &m, const Geometry &g, const std::string &name) {
  long w = g.w, h = g.h, hw = g.hw, hh = g.hh, b = g.b;
  if (name == "wipe-barn-door-v") {
    Reach r = reach(hw + b, hw, b, g.p);
    m.area(0, hw - r.bw - r.d, 0, h, {Take::kIn1});
    // Ends at 2 * hw, so an odd last column stays unmarked and is filled by reference_update.
    m.area(hw + r.d + r.bw, 2 * hw, 0, h, {Take::kIn1});
    m.area(hw - r.d, hw + r.d, 0, h, {Take::kIn2});
    column_band(m, g, hw - r.d - r.bw, r.bw, r.second, Take::kBlend12);
    column_band(m, g, hw + r.d, r.bw, r.first, Take::kBlend21);
  } else if (name == "wipe-barn-door-h") {
    Reach r = reach(hh + b, hh, b, g.p);
    m.area(0, w, 0, hh - r.bw - r.d, {Take::kIn1});
    m.area(0, w, hh + r.d + r.bw, 2 * hh, {Take::kIn1});
    m.area(0, w, hh - r.d, hh + r.d, {Take::kIn2});
    row_band(m, g, hh - r.d - r.bw, r.bw, r.second, Take::kBlend12);
    row_band(m, g, hh + r.d, r.bw, r.first, Take::kBlend21);
  } else if (name == "wipe-left") {
    Reach r = reach(w + b, w, b, g.p);
    m.area(0, w - r.bw - r.d, 0, h, {Take::kIn1});
    column_band(m, g, w - r.d - r.bw, r.bw, r.second, Take::kBlend12);
    m.area(w - r.d, w, 0, h, {Take::kIn2});
  } else if (name == "wipe-right") {
    Reach r = reach(w + b, w, b, g.p);
    m.area(0, r.d, 0, h, {Take::kIn2});
    column_band(m, g, r.d, r.bw, r.first, Take::kBlend21);
    m.area(r.d + r.bw, w, 0, h, {Take::kIn1});
  } else if (name == "wipe-down") {
    Reach r = reach(h + b, h, b, g.p);
    m.area(0, w, 0, r.d, {Take::kIn2});
    m.area(0, w, r.d + r.bw, h, {Take::kIn1});
    row_band(m, g, r.d, r.bw, r.first, Take::kBlend21);
  } else if (name == "wipe-up") {
    Reach r = reach(h + b, h, b, g.p);
    m.area(0, w, 0, h - r.bw - r.d, {Take::kIn1});
    m.area(0, w, h - r.d, h, {Take::kIn2});
    row_band(m, g, h - r.d - r.bw, r.bw, r.second, Take::kBlend12);
  }
}

double ease_of(double p) { return p < 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p); }

// Slides and pushes, pixel by pixel: which input pixel lands at (x, y).
void move(Model &m, const Geometry &g, const std::string &name) {
  const bool vertical = name.find("down") != std::string::npos || name.find("up") != std::string::npos;
  const long length = vertical ? g.h : g.w;
  const double e = ease_of(g.p);
  long d, shadow = 0;
  if (name.rfind("slide", 0) == 0) {
    // The travel includes the shadow's depth, so the shadow has left the frame at the end. For
    // length 480, s0 is 7: r = 3 gives d = 0 and a shadow of 3, r = 485 gives d = 478 and a shadow
    // of 2.
    long s0 = length / 64, r = iround(static_cast<double>(length + s0) * e);
    d = r - s0;
    shadow = s0;
    if (d < 0) {
      d = 0;
      shadow = r;
    } else if (r > length) {
      shadow = length - d;
    }
  } else {
    d = iround(static_cast<double>(length) * e);
  }
  for (long y = 0; y < g.h; ++y)
    for (long x = 0; x < g.w; ++x) {
      long u = vertical ? y : x;  // coordinate along the travel
      Mark mark;
      auto from = [&](int source, long su) {
        mark.take = Take::kMoved;
        mark.source = source;
        mark.sx = vertical ? x : su;
        mark.sy = vertical ? su : y;
      };
      // "forward": the movement goes towards larger coordinates.
      bool forward = name.ends_with("down") || name.ends_with("right");
      if (name.rfind("slide", 0) == 0) {
        if (forward) {
          // Input 2 enters with its far side first: at d = 1, position 0 shows its position length
          // - 1.
          if (u < d) from(2, u + length - d);
          else if (u < d + shadow) mark.take = Take::kShadow;
          else mark.take = Take::kIn1;
        } else {
          if (u < length - d - shadow) mark.take = Take::kIn1;
          else if (u < length - d) mark.take = Take::kShadow;
          else from(2, u - (length - d));
        }
      } else {
        if (forward) {
          if (u < d) from(2, u + length - d);
          else from(1, u - d);
        } else {
          if (u < length - d) from(1, u + d);
          else from(2, u - (length - d));
        }
      }
      m.set(x, y, mark);
    }
}

uint32_t mix(uint32_t a, uint32_t b, long t, long s) {
  unsigned char pa[4], pb[4], po[4];
  std::memcpy(pa, &a, 4);
  std::memcpy(pb, &b, 4);
  // Adding s / 2 rounds to nearest: bytes 200 and 100 at weight 2 of 16 give 3008 / 16 = 188.
  // Without a border s is 0, but then no step marks a blend.
  for (int k = 0; k < 4; ++k) po[k] = static_cast<unsigned char>(((s - t) * pa[k] + t * pb[k] + s / 2) / s);
  uint32_t out;
  std::memcpy(&out, po, 4);
  return out;
}

uint32_t darken(uint32_t a) {
  unsigned char p[4];
  std::memcpy(&p, &a, 4);
  for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(p[k] >> 2);
  std::memcpy(&a, p, 4);
  return a;
}

}  // namespace

int reference_border(const std::string &name, int w, int h) {
  if (name == "wipe-rect") return std::min(w, h) / 16;
  if (name == "wipe-circle") return half_diagonal(w, h) / 16;
  if (name == "wipe-barn-door-v" || name == "wipe-left" || name == "wipe-right") return w / 16;
  if (name == "wipe-barn-door-h" || name == "wipe-down" || name == "wipe-up") return h / 16;
  return 0;
}

std::vector<int> reference_edge_table(int border) {
  std::vector<int> out;
  for (long v : table_of(border)) out.push_back(static_cast<int>(v));
  return out;
}

double reference_ease(double p) { return ease_of(p); }

ReferenceResult reference_update(const std::string &name, int w, int h, double position,
                                 const uint32_t *in1, const uint32_t *in2) {
  Geometry g{w, h, w / 2, h / 2, reference_border(name, w, h), 0, {}, clamp_position(position)};
  g.s = g.b * g.b;
  g.t = table_of(static_cast<int>(g.b));
  Model m(w, h);
  if (name == "wipe-rect") rect(m, g);
  else if (name == "wipe-circle") circle(m, g, half_diagonal(w, h));
  else if (name.rfind("wipe", 0) == 0) edge_wipe(m, g, name);
  else move(m, g, name);

  ReferenceResult result;
  // Odd sizes: an unwritten pixel of the last column or row does what its
  // neighbour in the even area does; with no neighbour, input 1 before the
  // midpoint and input 2 from there on.
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      if (m.at(x, y).take != Take::kNone) continue;
      bool odd_edge = (x == 2 * g.hw) || (y == 2 * g.hh);
      if (!odd_edge) {
        ++result.unwritten_even;
        continue;
      }
      // The nearest pixel of the even area, or failing that (a frame one
      // pixel high or wide) the nearest along the one odd direction.
      long nx = std::min(x, 2 * g.hw - 1), ny = std::min(y, 2 * g.hh - 1);
      Mark mark{g.p < 0.5 ? Take::kIn1 : Take::kIn2};
      // For wipe-barn-door-v at 5 by 1, column 4 is unmarked: (3, -1) is rejected and (3, 0)
      // supplies the mark.
      for (auto [cx, cy] : {std::pair{nx, ny}, std::pair{nx, y}, std::pair{x, ny}}) {
        if (cx < 0 || cy < 0 || m.at(cx, cy).take == Take::kNone) continue;
        mark = m.at(cx, cy);
        break;
      }
      // The mark is copied, not the colour, so the pixel still reads the inputs at its own place.
      m.set(x, y, mark);
    }
  result.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      size_t i = static_cast<size_t>(y * w + x);
      Mark mark = m.at(x, y);
      uint32_t &px = result.pixels[i];
      switch (mark.take) {
        case Take::kNone: px = 0xDEADBEEF; break;
        case Take::kIn1: px = in1[i]; break;
        case Take::kIn2: px = in2[i]; break;
        case Take::kBlend12: px = mix(in1[i], in2[i], mark.weight, g.s); break;
        case Take::kBlend21: px = mix(in2[i], in1[i], mark.weight, g.s); break;
        case Take::kShadow: px = darken(in1[i]); break;
        case Take::kMoved:
          px = (mark.source == 1 ? in1 : in2)[static_cast<size_t>(mark.sy * w + mark.sx)];
          break;
      }
    }
  return result;
}

}  // namespace tranzo::test
