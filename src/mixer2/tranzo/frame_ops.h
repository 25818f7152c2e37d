// Writes into an output frame of w × h 32-bit pixels, row after row without
// padding. Every range is given as [begin, end) and clamped to the frame
// here, so callers may pass ranges that run past an edge or are empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blend.h"

namespace tranzo {

struct Frames {
  const uint32_t *in1;  // the frame the transition leaves
  const uint32_t *in2;  // the frame it reveals
  uint32_t *out;
  int64_t w;
  int64_t h;
};

// Rows [y0, y1), columns [x0, x1) of out from the same place in src.
void copy_area(const Frames &f, const uint32_t *src, int64_t y0, int64_t y1, int64_t x0,
               int64_t x1);

// Whole rows [y0, y1) of out from src rows [y0 + dy, y1 + dy): the moving
// pictures of vertical slides and pushes. Source rows outside the frame are
// never read (the destination range shrinks instead).
void copy_rows_shifted(const Frames &f, const uint32_t *src, int64_t y0, int64_t y1, int64_t dy);

// One output row at a time, for transitions that build each row from
// several pieces: finishing a row before the next keeps the frame's writes
// one forward sweep, as a whole-frame copy makes them, where a sweep per
// piece restarts the streams of every row several times.
//
// Columns [x0, x1) of row y of out from columns [x0 + dx, x1 + dx) of the
// same row of src: with dx, the moving pictures of horizontal slides and
// pushes. Source columns outside the frame are never read (the destination
// range shrinks instead).
void copy_row(const Frames &f, const uint32_t *src, int64_t y, int64_t x0, int64_t x1,
              int64_t dx = 0);

// Columns [x0, x1) of row y of out as input 1 darkened (shadow_area below).
void shadow_row(const Frames &f, int64_t y, int64_t x0, int64_t x1);

// Rows [y0, y1), columns [x0, x1) of out as blend(a, b, T[weight]).
void blend_area(const Frames &f, const Blender &blend, const uint32_t *a, const uint32_t *b,
                int64_t y0, int64_t y1, int64_t x0, int64_t x1, int64_t weight);

// Asks the memory system early for columns [x0, x1) of row y of a, b and
// out, for a band that moves down the frame a row at a time: its short runs
// are too brief for the hardware to predict, and their misses dominate.
void prefetch_run(const Frames &f, const uint32_t *a, const uint32_t *b, int64_t y, int64_t x0,
                  int64_t x1);

// Rows ahead of the band's current one that prefetch_run asks for.
constexpr int64_t kPrefetchRows = 3;

// Rows [y0, y1), columns [x0, x1) of out as input 1 darkened: the first
// three bytes of each pixel shifted right by 2, the fourth (alpha) kept.
void shadow_area(const Frames &f, int64_t y0, int64_t y1, int64_t x0, int64_t x1);

// Orders the update's streamed stores (see copy_row) before whatever the
// caller does with the frame next: to be called once an update is done.
void finish_writes();

}  // namespace tranzo
