// What the sixteen transition plug-ins share: the instance record, the
// description of one transition, and the arithmetic of bands and eases.
#pragma once

#include <cstdint>

namespace tranzo {

// How wide the soft border band between the two inputs is.
enum class Border {
  kNone,          // slides and pushes: no band
  kSmallerSide,   // min(width, height) / 16
  kWidth,         // width / 16
  kHeight,        // height / 16
  kRadius,        // circle: radius / 16
};

// One instance, made for one frame size in one allocation; the edge table
// (border entries) follows the record in the same block, then the weights of
// the band blend (blend.h).
struct Instance {
  uint32_t width;
  uint32_t height;
  double position;  // 0 shows input 1, 1 input 2; kept as the host set it
  int border;       // B, band width in pixels; 0 for frames under 16 pixels
  int scale;        // S = B * B, the blend denominator
  int radius;       // circle only: the rounded half diagonal
  int *edge;        // B weights rising from 0 towards S, or nullptr when B = 0
  void *blend;      // the edge table as the band blend uses it (blend.h), after it
};

using UpdateFunction = void (*)(const Instance &instance, const uint32_t *in1,
                                const uint32_t *in2, uint32_t *out);

struct Transition {
  const char *name;
  const char *explanation;
  const char *param_explanation;
  int color_model;
  Border border;
  UpdateFunction update;
};

// Each plug-in's source file defines this one description.
extern const Transition kTransition;

// The position the update works with: clamped to [0, 1], NaN as 0, so that
// every range below stays inside the frame.
double effective_position(double position);

// The ease curve of slides and pushes: 2p² below one half, 1 − 2(1 − p)² above.
double ease(double p);

// The integer part of x + 0.5 for x >= 0 (x is never negative here).
int64_t round_half_up(double x);

// Fills the B-entry edge table: a quadratic S-curve from 0 towards S. Every
// weight lies in [0, S] (a one-pixel band would otherwise get a negative one).
void fill_edge_table(int *table, int border);

}  // namespace tranzo
