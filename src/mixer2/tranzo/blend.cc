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

// Reads the processor description the compiler's run-time support fills in
// before any code of the module runs: no state of ours.
bool wide() { return __builtin_cpu_supports("avx2"); }
#else
#define TRANZO_WIDE
bool wide() { return false; }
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
TRANZO_WIDE void float_run_wide(const FloatScale &k, uint8_t *o, const uint8_t *x, const uint8_t *y,
                                size_t n, float t) {
  float_run_loop(k, o, x, y, n, t);
}
TRANZO_WIDE void float_ramp_wide(const FloatScale &k, uint8_t *o, const uint8_t *x,
                                 const uint8_t *y, size_t n, const float *t) {
  float_ramp_loop(k, o, x, y, n, t);
}

#undef TRANZO_WIDE

}  // namespace

void narrow_run(const NarrowScale &k, uint8_t *o, const uint8_t *x, const uint8_t *y, size_t n,
                uint16_t t, uint16_t p) {
  if (wide()) return narrow_run_wide(k, o, x, y, n, t, p);
  narrow_run_loop(k, o, x, y, n, t, p);
}

void narrow_ramp(const NarrowScale &k, uint8_t *o, const uint8_t *x, const uint8_t *y, size_t n,
                 const uint16_t *t, const uint16_t *p) {
  if (wide()) return narrow_ramp_wide(k, o, x, y, n, t, p);
  narrow_ramp_loop(k, o, x, y, n, t, p);
}

void float_run(const FloatScale &k, uint8_t *o, const uint8_t *x, const uint8_t *y, size_t n,
               float t) {
  if (wide()) return float_run_wide(k, o, x, y, n, t);
  float_run_loop(k, o, x, y, n, t);
}

void float_ramp(const FloatScale &k, uint8_t *o, const uint8_t *x, const uint8_t *y, size_t n,
                const float *t) {
  if (wide()) return float_ramp_wide(k, o, x, y, n, t);
  float_ramp_loop(k, o, x, y, n, t);
}

}  // namespace detail
}  // namespace tranzo
