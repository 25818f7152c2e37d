// The band blends' byte loops over long runs, each built for the baseline
// processor and, where there is one, for a wider vector unit.
#include "blend.h"

namespace tranzo {
namespace detail {
namespace {

// The loops with one weight, inlined like those of blend.h into each of the
// forms below.
[[gnu::always_inline]] inline void narrow_run_loop(const NarrowScale &k, uint8_t *o,
                                                   const uint8_t *x, const uint8_t *y, size_t n,
                                                   uint16_t t, uint16_t p) {
  if (k.two_steps)
    for (size_t i = 0; i < n; ++i) o[i] = narrow_blend<true>(k, x[i], y[i], t, p);
  else
    for (size_t i = 0; i < n; ++i) o[i] = narrow_blend<false>(k, x[i], y[i], t, p);
}

[[gnu::always_inline]] inline void float_run_loop(const FloatScale &k, uint8_t *o, const uint8_t *x,
                                                  const uint8_t *y, size_t n, float t) {
  for (size_t i = 0; i < n; ++i) o[i] = float_blend(k, x[i], y[i], t);
}

#if defined(__x86_64__) || defined(__i386__)
// 256-bit vectors double the bytes each step of the band loops takes, and
// the bands are where a wipe spends its time. Fused multiply-adds are not
// asked for, so the float form rounds as the baseline one does.
#define TRANZO_WIDE __attribute__((target("avx2")))
// The 16-bit loops once more in 512-bit vectors: the vertical bands of a 4K
// frame are short runs in every row, whose arithmetic the memory system
// waits on; in half the instructions the vertical barn door went from
// 66-70 % of memcpy's speed to 69-74 % in runs interleaved with the 256-bit
// form.
#if defined(__clang__)
#define TRANZO_WIDEST __attribute__((target("avx512bw,avx512vl"), min_vector_width(512)))
#else
#define TRANZO_WIDEST __attribute__((target("avx512bw,avx512vl,prefer-vector-width=512")))
#endif

// Read once, as the module is loaded: the processor description is filled
// in first, since the compiler's run-time support may not have done so yet
// when this module's initialisers run.
Vectors widest() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
    return Vectors::k512;
  return __builtin_cpu_supports("avx2") ? Vectors::k256 : Vectors::kBaseline;
}
#else
#define TRANZO_WIDE
#define TRANZO_WIDEST
Vectors widest() { return Vectors::kBaseline; }
#endif

TRANZO_WIDE void narrow_run_wide(const NarrowScale &k, uint8_t *o, const uint8_t *x,
                                 const uint8_t *y, size_t n, uint16_t t, uint16_t p) {
  narrow_run_loop(k, o, x, y, n, t, p);
}
TRANZO_WIDE void narrow_ramp_wide(const NarrowScale &k, uint8_t *o, const uint8_t *x,
                                  const uint8_t *y, size_t n, const uint16_t *t,
                                  const uint16_t *p) {
  narrow_ramp_loop(k, o, x, y, n, t, p);
}
TRANZO_WIDEST void narrow_run_widest(const NarrowScale &k, uint8_t *o, const uint8_t *x,
                                     const uint8_t *y, size_t n, uint16_t t, uint16_t p) {
  narrow_run_loop(k, o, x, y, n, t, p);
}
TRANZO_WIDEST void narrow_ramp_widest(const NarrowScale &k, uint8_t *o, const uint8_t *x,
                                      const uint8_t *y, size_t n, const uint16_t *t,
                                      const uint16_t *p) {
  narrow_ramp_loop(k, o, x, y, n, t, p);
}
TRANZO_WIDE void float_run_wide(const FloatScale &k, uint8_t *o, const uint8_t *x, const uint8_t *y,
                                size_t n, float t) {
  float_run_loop(k, o, x, y, n, t);
}
TRANZO_WIDE void float_ramp_wide(const FloatScale &k, uint8_t *o, const uint8_t *x,
                                 const uint8_t *y, size_t n, const float *t) {
  float_ramp_loop(k, o, x, y, n, t);
}

#undef TRANZO_WIDE
#undef TRANZO_WIDEST

const Vectors kWidest = widest();

}  // namespace

Vectors widest_vectors() { return kWidest; }

void narrow_run_as(Vectors v, const NarrowScale &k, uint8_t *o, const uint8_t *x,
                   const uint8_t *y, size_t n, uint16_t t, uint16_t p) {
  switch (v) {
    case Vectors::k512: return narrow_run_widest(k, o, x, y, n, t, p);
    case Vectors::k256: return narrow_run_wide(k, o, x, y, n, t, p);
    case Vectors::kBaseline: return narrow_run_loop(k, o, x, y, n, t, p);
  }
}

void narrow_ramp_as(Vectors v, const NarrowScale &k, uint8_t *o, const uint8_t *x,
                    const uint8_t *y, size_t n, const uint16_t *t, const uint16_t *p) {
  switch (v) {
    case Vectors::k512: return narrow_ramp_widest(k, o, x, y, n, t, p);
    case Vectors::k256: return narrow_ramp_wide(k, o, x, y, n, t, p);
    case Vectors::kBaseline: return narrow_ramp_loop(k, o, x, y, n, t, p);
  }
}

void float_run_as(Vectors v, const FloatScale &k, uint8_t *o, const uint8_t *x, const uint8_t *y,
                  size_t n, float t) {
  if (v == Vectors::kBaseline) return float_run_loop(k, o, x, y, n, t);
  float_run_wide(k, o, x, y, n, t);
}

void float_ramp_as(Vectors v, const FloatScale &k, uint8_t *o, const uint8_t *x,
                   const uint8_t *y, size_t n, const float *t) {
  if (v == Vectors::kBaseline) return float_ramp_loop(k, o, x, y, n, t);
  float_ramp_wide(k, o, x, y, n, t);
}

}  // namespace detail
}  // namespace tranzo
