// Writes into an output frame of w × h 32-bit pixels, row after row without
// padding. Every range is given as [begin, end) and clamped to the frame
// here, so callers may pass ranges that run past an edge or are empty.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Whole rows [y0, y1) of out from src rows [y0 + dy, y1 + dy), and columns
// [x0, x1) of every row from src columns [x0 + dx, x1 + dx) of the same row:
// the moving pictures of slides and pushes. Source rows or columns outside
// the frame are never read (the destination range shrinks instead).
void copy_rows_shifted(const Frames &f, const uint32_t *src, int64_t y0, int64_t y1, int64_t dy);
void copy_columns_shifted(const Frames &f, const uint32_t *src, int64_t x0, int64_t x1,
                          int64_t dx);

// blend(a, b, t) with scale s: for each of the four bytes,
// ((s − t) × a + t × b + s / 2) / s, with truncating division. The division
// by s is a multiply and shift by a reciprocal that is exact for every
// numerator the formula can produce (n < 257 × s), while s < 2^19; larger
// scales divide.
class Blender {
 public:
  explicit Blender(uint64_t s)
      : s_(s), half_(s / 2), magic_(s > 0 && s < kMagicLimit ? (uint64_t{1} << 48) / s + 1 : 0) {}

  uint32_t operator()(uint32_t a, uint32_t b, uint64_t t) const {
    const uint64_t ka = s_ - t;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint64_t n = ka * ((a >> shift) & 0xFF) + t * ((b >> shift) & 0xFF) + half_;
      const uint64_t q = magic_ != 0 ? (n * magic_) >> 48 : n / s_;
      out |= static_cast<uint32_t>(q) << shift;
    }
    return out;
  }

 private:
  static constexpr uint64_t kMagicLimit = uint64_t{1} << 19;
  uint64_t s_, half_, magic_;
};

// Rows [y0, y1), columns [x0, x1) of out as blend(a, b, t).
void blend_area(const Frames &f, const Blender &blend, const uint32_t *a, const uint32_t *b,
                int64_t y0, int64_t y1, int64_t x0, int64_t x1, int64_t t);

// Rows [y0, y1), columns [x0, x1) of out as input 1 darkened: the first
// three bytes of each pixel shifted right by 2, the fourth (alpha) kept.
void shadow_area(const Frames &f, int64_t y0, int64_t y1, int64_t x0, int64_t x1);

}  // namespace tranzo
