// The soft border band of the wipes: how far a wipe has travelled, the band
// that follows its edge, and the per-pixel decisions used where an odd frame
// size leaves a last row or column that the shape's writes do not reach.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "frame_ops.h"
#include "transition.h"

namespace tranzo {

// The reach of a straight edge travelling `travel` pixels (the full travel
// X, including one band width) at position p, cut at `limit`.
struct Reach {
  int64_t d;       // the part that shows input 2 fully, never negative
  int64_t width;   // the band's width, at most B
  int64_t first;   // table offset of the band that loses its inner ramp near the start
  int64_t second;  // table offset of the band cut by the frame edge near the end
};

Reach edge_reach(int64_t travel, int64_t limit, int64_t border, double p);

// Rows [y0, y0 + width): row k is blend(a, b, T[offset + k]).
void ramp_rows(const Frames &f, const Instance &in, const uint32_t *a, const uint32_t *b,
               int64_t y0, int64_t width, int64_t offset);

// What one output pixel takes.
struct Decision {
  enum Kind { kUncovered, kInput1, kInput2, kBlend12, kBlend21 } kind = kUncovered;
  int64_t index = 0;  // for the blends: blend(in1, in2, T[index]) or blend(in2, in1, T[index])
};

// Writes pixel (x, y) of the output as the decision says; an uncovered
// decision takes input 1 before the midpoint of the transition and input 2
// from there on, so that both ends still show one whole input.
void apply_decision(const Frames &f, const Instance &in, double p, int64_t x, int64_t y,
                    Decision decision);

}  // namespace tranzo
