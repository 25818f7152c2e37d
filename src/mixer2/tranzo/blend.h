// The blend of the wipes' bands: blend(x, y, t) with scale S is, per byte,
// ((S − t) × x + t × y + S / 2) / S with truncating division.
//
// Most borders are blended with 16-bit arithmetic, in loops the compiler
// turns into vector code, exactly. For an even B, S and every weight are
// even and S / 2 is even, so the numerator is twice ((S' − t') × x + t' × y
// + S' / 2) with S' = S / 2, t' = t / 2: the blend with S' and t' is the same.
// With N and S for that effective scale:
// - The sum x × P + y × (256 − P), with P the rounded (S − t) × 256 / S,
//   stays below 2^16, and sum / 256 differs from N / S by P's error times
//   (x − y), at most 255/512, plus the rounding of S / 2, under 1/(2 × S).
// - Above S = 256 the error is below 1/2, so with b = sum >> 8, N / S lies
//   in (b, b + 2): the remainder r = N − b × S lies in (0, 2 × S), below 2^16
//   while S < 2^15, so taking it modulo 2^16 gives it exactly, and q is b,
//   plus one when r ≥ S.
// - Up to S = 256 (3 × S ≤ 2^16): e = (sum + 128) >> 8 is within one of q,
//   r = N − (e − 1) × S lies in [0, 3 × S), and q is e − 1, plus one when
//   r ≥ S, plus one more when r ≥ 2 × S.
// The sum is 256 × y − P × (y − x), and r is S × (x − e) + t × (y − x) plus
// S / 2 (and S, for e − 1), all modulo 2^16.
// Borders up to kFloatBorderLimit are blended in single precision, again in
// vector loops and exactly:
// - v = S × x + t × (y − x) + S / 2 is the integer numerator; every product
//   and partial sum is an integer below 256 × S ≤ 2^24 in magnitude, which
//   float holds exactly, whatever the order of operations or a fused
//   multiply-add.
// - q = trunc(v × (1 / S)) is within one of the quotient (v / S < 257, and
//   two roundings move it by far less than 1); r = v − q × S is exact, and
//   one step up when r ≥ S, or down when r < 0, gives the quotient.
// Wider borders use per-weight difference tables: since the numerator is
// S × x + t × (y − x) + S / 2, the blend is x + g_t(y − x) with
// g_t(δ) = floor((t × δ + S / 2) / S), a function of δ in [−255, 255].
#pragma once

#include <cstddef>
#include <cstdint>

#include "transition.h"

namespace tranzo {

// The scale the 16-bit blend works with (above), and whether it can.
constexpr int64_t effective_scale(int border) {
  const int64_t s = int64_t{border} * border;
  return border % 2 == 0 ? s / 2 : s;
}
constexpr bool narrow_border(int border) { return effective_scale(border) < 32768; }
// The widest border whose blends float holds exactly (256 × S < 2^24).
constexpr int kFloatBorderLimit = 255;

constexpr int kBlendRowSize = 511;  // table entries per weight: δ from −255 to 255

// The bytes the blend weights of a border take after the edge table.
size_t blend_weights_size(int border);

// Fills them from the edge table: for narrow borders, per byte of each
// pixel (four copies per weight) the effective t and P; up to kFloatBorderLimit, t per
// byte as float; for wider ones, a table row per weight.
void fill_blend_weights(void *out, const int *table, int border);

namespace detail {

// The vector units the band loops are built for, and the widest this
// processor has.
enum class Vectors { kBaseline, k256, k512 };
Vectors widest_vectors();

// What the 16-bit blend needs besides a weight: the effective S, the bias
// S / 2 (plus S when the estimate is stepped down), and which of the two
// estimates it takes.
struct NarrowScale {
  uint16_t s, bias;
  bool two_steps;  // the estimate within one of the quotient (S ≤ 256)
};

constexpr NarrowScale narrow_scale(int border) {
  const int64_t s = effective_scale(border);
  if (s <= 256) return {static_cast<uint16_t>(s), static_cast<uint16_t>(s / 2 + s), true};
  return {static_cast<uint16_t>(s), static_cast<uint16_t>(s / 2), false};
}

// t and p as the effective scale has them. The products, taken in int, stay
// below 2^31: both factors are below 2^16, and S and t below 2^15.
template <bool kTwoSteps>
inline uint8_t narrow_blend(const NarrowScale &k, uint16_t x, uint16_t y, uint16_t t, uint16_t p) {
  const uint16_t d = static_cast<uint16_t>(y - x);
  const uint16_t sum = static_cast<uint16_t>(static_cast<uint16_t>(y << 8) -
                                             static_cast<uint16_t>(p * d) + (kTwoSteps ? 128 : 0));
  const uint16_t e = static_cast<uint16_t>(sum >> 8);
  const uint16_t r =
      static_cast<uint16_t>(static_cast<uint16_t>(k.s * static_cast<uint16_t>(x - e)) +
                            static_cast<uint16_t>(t * d) + k.bias);
  if (kTwoSteps)
    return static_cast<uint8_t>(e - 1 + (r >= k.s) + (r >= static_cast<uint16_t>(2 * k.s)));
  return static_cast<uint8_t>(e + (r >= k.s));
}

struct FloatScale {
  float s, half, inverse;
};

inline uint8_t float_blend(const FloatScale &k, uint8_t x, uint8_t y, float t) {
  const float v = k.s * static_cast<float>(x) +
                  t * static_cast<float>(static_cast<int32_t>(y) - static_cast<int32_t>(x)) +
                  k.half;
  int32_t q = static_cast<int32_t>(v * k.inverse);
  const float r = v - static_cast<float>(q) * k.s;
  q += static_cast<int32_t>(r >= k.s) - static_cast<int32_t>(r < 0.0f);
  return static_cast<uint8_t>(q);
}

// The byte loops of the blends: n bytes of x and y into o, byte i with
// weight t[i] (and estimate factor p[i]). Always inlined, so that each
// caller vectorises them for the processor it is built for.
[[gnu::always_inline]] inline void narrow_ramp_loop(const NarrowScale &k, uint8_t *o,
                                                    const uint8_t *x, const uint8_t *y, size_t n,
                                                    const uint16_t *t, const uint16_t *p) {
  if (k.two_steps)
    for (size_t i = 0; i < n; ++i) o[i] = narrow_blend<true>(k, x[i], y[i], t[i], p[i]);
  else
    for (size_t i = 0; i < n; ++i) o[i] = narrow_blend<false>(k, x[i], y[i], t[i], p[i]);
}
[[gnu::always_inline]] inline void float_ramp_loop(const FloatScale &k, uint8_t *o,
                                                   const uint8_t *x, const uint8_t *y, size_t n,
                                                   const float *t) {
  for (size_t i = 0; i < n; ++i) o[i] = float_blend(k, x[i], y[i], t[i]);
}

// The same over the long runs of the bands, and with one weight for all
// bytes. Each is built for the baseline processor and for wider vector
// units (blend.cc); the arithmetic is the same exact integer or float
// arithmetic in every form. The form asked for must be one the processor
// has. The float loops have no 512-bit form: k512 runs their 256-bit one.
void narrow_run_as(Vectors v, const NarrowScale &k, uint8_t *o, const uint8_t *x,
                   const uint8_t *y, size_t n, uint16_t t, uint16_t p);
void narrow_ramp_as(Vectors v, const NarrowScale &k, uint8_t *o, const uint8_t *x,
                    const uint8_t *y, size_t n, const uint16_t *t, const uint16_t *p);
void float_run_as(Vectors v, const FloatScale &k, uint8_t *o, const uint8_t *x, const uint8_t *y,
                  size_t n, float t);
void float_ramp_as(Vectors v, const FloatScale &k, uint8_t *o, const uint8_t *x,
                   const uint8_t *y, size_t n, const float *t);

}  // namespace detail

// Blends runs of pixels with the weights of one instance's edge table. The
// bytes of a pixel are blended in memory order, which needs no knowledge of
// the channel order or the byte order of the machine. The band loops run in
// the widest vectors the processor has, unless a narrower form is asked for
// (tests compare them).
class Blender {
 public:
  explicit Blender(const Instance &instance, detail::Vectors vectors = detail::widest_vectors())
      : vectors_(vectors),
        kind_(narrow_border(instance.border)         ? Kind::kNarrow
              : instance.border <= kFloatBorderLimit ? Kind::kFloat
                                                     : Kind::kTable),
        narrow_(detail::narrow_scale(instance.border)),
        float_{static_cast<float>(instance.scale), static_cast<float>(instance.scale / 2),
               instance.scale > 0 ? 1.0f / static_cast<float>(instance.scale) : 0.0f},
        weights_(instance.blend),
        border_(instance.border) {}

  // Pixel j of [0, n): blend(a[j], b[j], T[weight]).
  void run(uint32_t *out, const uint32_t *a, const uint32_t *b, size_t n, int64_t weight) const {
    uint8_t *o = bytes(out);
    const uint8_t *x = bytes(a), *y = bytes(b);
    const size_t at = 4 * static_cast<size_t>(weight);
    switch (kind_) {
      case Kind::kNarrow:
        return detail::narrow_run_as(vectors_, narrow_, o, x, y, 4 * n, narrow_t()[at],
                                     narrow_p()[at]);
      case Kind::kFloat:
        return detail::float_run_as(vectors_, float_, o, x, y, 4 * n, float_t()[at]);
      case Kind::kTable:
        return table_run(out, a, b, n, weight, 0);
    }
  }

  // Pixel j of [0, n): blend(a[j], b[j], T[first + j]), a ramp of weights.
  void ramp(uint32_t *out, const uint32_t *a, const uint32_t *b, size_t n, int64_t first) const {
    const size_t at = 4 * static_cast<size_t>(first);
    switch (kind_) {
      case Kind::kNarrow:
        return detail::narrow_ramp_as(vectors_, narrow_, bytes(out), bytes(a), bytes(b), 4 * n,
                                      narrow_t() + at, narrow_p() + at);
      case Kind::kFloat:
        return detail::float_ramp_as(vectors_, float_, bytes(out), bytes(a), bytes(b), 4 * n,
                                     float_t() + at);
      case Kind::kTable:
        return table_run(out, a, b, n, first, 1);
    }
  }

  // Pixel j of [0, n): blend(a[j], b[j], T[weights[j]]). The byte weights of
  // a chunk of pixels are gathered first, then the chunk is blended, in
  // line: the chunks are short.
  void each(uint32_t *out, const uint32_t *a, const uint32_t *b, size_t n,
            const int32_t *weights) const {
    constexpr size_t kChunk = 64;
    for (size_t done = 0; done < n; done += kChunk) {
      const size_t m = n - done < kChunk ? n - done : kChunk;
      uint8_t *o = bytes(out + done);
      const uint8_t *x = bytes(a + done), *y = bytes(b + done);
      switch (kind_) {
        case Kind::kNarrow: {
          uint16_t t[4 * kChunk], p[4 * kChunk];
          gather(t, narrow_t(), weights + done, m);
          gather(p, narrow_p(), weights + done, m);
          detail::narrow_ramp_loop(narrow_, o, x, y, 4 * m, t, p);
          break;
        }
        case Kind::kFloat: {
          float t[4 * kChunk];
          gather(t, float_t(), weights + done, m);
          detail::float_ramp_loop(float_, o, x, y, 4 * m, t);
          break;
        }
        case Kind::kTable:
          for (size_t j = done; j < done + m; ++j)
            table_run(out + j, a + j, b + j, 1, weights[j], 0);
          break;
      }
    }
  }

  // blend(x, y, T[index]) of one pixel.
  uint32_t operator()(uint32_t x, uint32_t y, int64_t index) const {
    uint32_t out;
    run(&out, &x, &y, 1, index);
    return out;
  }

 private:
  enum class Kind { kNarrow, kFloat, kTable };

  static uint8_t *bytes(uint32_t *p) { return reinterpret_cast<uint8_t *>(p); }
  static const uint8_t *bytes(const uint32_t *p) { return reinterpret_cast<const uint8_t *>(p); }

  // The weights' layouts (fill_blend_weights).
  const uint16_t *narrow_t() const { return static_cast<const uint16_t *>(weights_); }
  const uint16_t *narrow_p() const { return narrow_t() + 4 * border_; }
  const float *float_t() const { return static_cast<const float *>(weights_); }
  const int16_t *table_rows() const { return static_cast<const int16_t *>(weights_); }

  // The four byte weights of each of m pixels.
  template <typename T>
  static void gather(T *out, const T *table, const int32_t *weights, size_t m) {
    for (size_t j = 0; j < m; ++j)
      for (size_t c = 0; c < 4; ++c)
        out[4 * j + c] = table[4 * static_cast<size_t>(weights[j]) + c];
  }

  // Pixel j with T[first + step × j], through the difference tables.
  void table_run(uint32_t *out, const uint32_t *a, const uint32_t *b, size_t n, int64_t first,
                 int64_t step) const {
    for (size_t j = 0; j < n; ++j) {
      const int16_t *g =
          table_rows() + (first + step * static_cast<int64_t>(j)) * kBlendRowSize + 255;
      const uint8_t *x = bytes(a + j), *y = bytes(b + j);
      uint8_t *o = bytes(out + j);
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(x[c] + g[y[c] - x[c]]);
    }
  }

  detail::Vectors vectors_;
  Kind kind_;
  detail::NarrowScale narrow_;
  detail::FloatScale float_;
  const void *weights_;  // as fill_blend_weights lays them out
  size_t border_;
};

}  // namespace tranzo
