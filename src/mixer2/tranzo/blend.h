// The blend of the wipes' bands: blend(x, y, t) with scale S is, per byte,
// ((S − t) × x + t × y + S / 2) / S with truncating division.
//
// Up to a border of kNarrowBorderLimit the bytes are blended with 16-bit
// arithmetic, in loops the compiler turns into vector code, exactly:
// - An estimate e = (x × P + y × (256 − P) + 128) >> 8, with P the rounded
//   (S − t) × 256 / S, is within one of the quotient q: it differs from the
//   true ratio by P's error times (x − y), under 1/2, plus S / 2's rounding
//   below 1/2 of S, so by less than 1. Its sum stays below 2^16.
// - The remainder r = N − e × S, plus S, lies in [0, 3 × S), below 2^16 for
//   these borders, so computing it modulo 2^16 gives it exactly; then q is
//   e − 1, plus one when r ≥ S, plus one more when r ≥ 2 × S.
// Wider borders use per-weight difference tables: since the numerator is
// S × x + t × (y − x) + S / 2, the blend is x + g_t(y − x) with
// g_t(δ) = floor((t × δ + S / 2) / S), a function of δ in [−255, 255].
#pragma once

#include <cstddef>
#include <cstdint>

#include "transition.h"

namespace tranzo {

// The widest border whose blends fit the 16-bit arithmetic (3 × S ≤ 2^16).
constexpr int kNarrowBorderLimit = 147;

constexpr int kBlendRowSize = 511;  // table entries per weight: δ from −255 to 255

// The bytes the blend weights of a border take after the edge table.
size_t blend_weights_size(int border);

// Fills them from the edge table: for narrow borders, per byte of each
// pixel (four copies per weight) t and P; for wide ones, a table row per
// weight.
void fill_blend_weights(void *out, const int *table, int border);

namespace detail {

// What the 16-bit blend needs besides a weight: S, 2 × S and S / 2 + S.
struct NarrowScale {
  uint16_t s, s2, bias;
};

inline uint8_t narrow_blend(const NarrowScale &k, uint16_t x, uint16_t y, uint16_t t,
                            uint16_t p) {
  const uint16_t keep = static_cast<uint16_t>(k.s - t), q = static_cast<uint16_t>(256 - p);
  const uint16_t sum = static_cast<uint16_t>(static_cast<uint16_t>(x * p) +
                                             static_cast<uint16_t>(y * q) + 128);
  const uint16_t e = static_cast<uint16_t>(sum >> 8);
  const uint16_t r = static_cast<uint16_t>(static_cast<uint16_t>(keep * x) +
                                           static_cast<uint16_t>(t * y) + k.bias -
                                           static_cast<uint16_t>(e * k.s));
  return static_cast<uint8_t>(e - 1 + (r >= k.s) + (r >= k.s2));
}

}  // namespace detail

// Blends runs of pixels with the weights of one instance's edge table. The
// bytes of a pixel are blended in memory order, which needs no knowledge of
// the channel order or the byte order of the machine.
class Blender {
 public:
  explicit Blender(const Instance &instance)
      : narrow_(instance.border <= kNarrowBorderLimit),
        scale_{static_cast<uint16_t>(instance.scale), static_cast<uint16_t>(2 * instance.scale),
               static_cast<uint16_t>(instance.scale / 2 + instance.scale)},
        weights_(static_cast<const uint16_t *>(instance.blend)),
        border_(instance.border),
        rows_(static_cast<const int16_t *>(instance.blend)) {}

  // Pixel j of [0, n): blend(a[j], b[j], T[weight]).
  void run(uint32_t *out, const uint32_t *a, const uint32_t *b, size_t n, int64_t weight) const {
    if (!narrow_) return wide_run(out, a, b, n, weight, 0);
    const size_t at = 4 * static_cast<size_t>(weight);
    const uint16_t t = weights_[at], p = weights_[4 * static_cast<size_t>(border_) + at];
    uint8_t *o = bytes(out);
    const uint8_t *x = bytes(a), *y = bytes(b);
    for (size_t i = 0; i < 4 * n; ++i) o[i] = detail::narrow_blend(scale_, x[i], y[i], t, p);
  }

  // Pixel j of [0, n): blend(a[j], b[j], T[first + j]), a ramp of weights.
  void ramp(uint32_t *out, const uint32_t *a, const uint32_t *b, size_t n, int64_t first) const {
    if (!narrow_) return wide_run(out, a, b, n, first, 1);
    const size_t at = 4 * static_cast<size_t>(first);
    narrow_bytes(bytes(out), bytes(a), bytes(b), 4 * n, weights_ + at,
                 weights_ + 4 * static_cast<size_t>(border_) + at);
  }

  // Pixel j of [0, n): blend(a[j], b[j], T[weights[j]]).
  void each(uint32_t *out, const uint32_t *a, const uint32_t *b, size_t n,
            const int32_t *weights) const {
    if (!narrow_) {
      for (size_t j = 0; j < n; ++j) wide_run(out + j, a + j, b + j, 1, weights[j], 0);
      return;
    }
    // Gathers the byte weights of a chunk of pixels, then blends the chunk.
    constexpr size_t kChunk = 64;
    uint16_t t[4 * kChunk], p[4 * kChunk];
    const uint16_t *ps = weights_ + 4 * static_cast<size_t>(border_);
    for (size_t done = 0; done < n; done += kChunk) {
      const size_t m = n - done < kChunk ? n - done : kChunk;
      for (size_t j = 0; j < m; ++j) {
        const size_t at = 4 * static_cast<size_t>(weights[done + j]);
        for (size_t c = 0; c < 4; ++c) {
          t[4 * j + c] = weights_[at + c];
          p[4 * j + c] = ps[at + c];
        }
      }
      narrow_bytes(bytes(out + done), bytes(a + done), bytes(b + done), 4 * m, t, p);
    }
  }

  // blend(x, y, T[index]) of one pixel.
  uint32_t operator()(uint32_t x, uint32_t y, int64_t index) const {
    uint32_t out;
    run(&out, &x, &y, 1, index);
    return out;
  }

 private:
  static uint8_t *bytes(uint32_t *p) { return reinterpret_cast<uint8_t *>(p); }
  static const uint8_t *bytes(const uint32_t *p) { return reinterpret_cast<const uint8_t *>(p); }

  // n bytes, byte i with weight t[i] and estimate factor p[i].
  void narrow_bytes(uint8_t *o, const uint8_t *x, const uint8_t *y, size_t n, const uint16_t *t,
                    const uint16_t *p) const {
    for (size_t i = 0; i < n; ++i) o[i] = detail::narrow_blend(scale_, x[i], y[i], t[i], p[i]);
  }

  // Pixel j with T[first + step × j], through the difference tables.
  void wide_run(uint32_t *out, const uint32_t *a, const uint32_t *b, size_t n, int64_t first,
                int64_t step) const {
    for (size_t j = 0; j < n; ++j) {
      const int16_t *g = rows_ + (first + step * static_cast<int64_t>(j)) * kBlendRowSize + 255;
      const uint8_t *x = bytes(a + j), *y = bytes(b + j);
      uint8_t *o = bytes(out + j);
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(x[c] + g[y[c] - x[c]]);
    }
  }

  bool narrow_;
  detail::NarrowScale scale_;
  const uint16_t *weights_;  // narrow: 4 × B weights t, then 4 × B factors P
  int64_t border_;
  const int16_t *rows_;  // wide: B table rows of kBlendRowSize
};

}  // namespace tranzo
