/*
 * Clamps and eases a transition's position, and builds the tables a soft border is blended with.
 * fill_edge_table has to run first, because fill_blend_weights reads its weights and rewrites them
 * in one of three layouts picked by border width. blend_weights_size picks by the same tests, so
 * the two must change together.
 */
#include "transition.h"

#include "blend.h"

#include <cmath>

namespace tranzo {

double effective_position(double position) {
  if (!(position > 0.0)) return 0.0;  // also NaN
  if (position > 1.0) return 1.0;
  return position;
}

double ease(double p) {
  if (p < 0.5) return 2.0 * p * p;
  return 1.0 - 2.0 * (1.0 - p) * (1.0 - p);
}

int64_t round_half_up(double x) { return static_cast<int64_t>(x + 0.5); }

void fill_edge_table(int *table, int border) {
  const int64_t b = border, s = b * b;
  for (int64_t i = 0; i < b; ++i) {
    // A border of 4 gives 0, 2, 8, 14 out of 16. A border of 1 takes the second branch and gives 1
    // - 2 = -1, which the clamp below raises to 0.
    int64_t weight = i < b / 2 ? 2 * i * i : s - 2 * (b - i) * (b - i);
    if (weight < 0) weight = 0;
    if (weight > s) weight = s;
    table[i] = static_cast<int>(weight);
  }
}

size_t blend_weights_size(int border) {
  const size_t weights = static_cast<size_t>(border);
  if (narrow_border(border)) return 2 * 4 * weights * sizeof(uint16_t);
  if (border <= kFloatBorderLimit) return 4 * weights * sizeof(float);
  return weights * kBlendRowSize * sizeof(int16_t);
}

namespace {

// Four copies of each effective weight t, then of each estimate factor P.
void fill_narrow(uint16_t *out, const int *table, int border) {
  const int64_t s = int64_t{border} * border;
  const int64_t halve = s == effective_scale(border) ? 1 : 2;
  uint16_t *factors = out + 4 * border;
  for (int i = 0; i < border; ++i) {
    const int64_t t = table[i];
    // Rounded to the nearest 256th; a weight of 0 gives 256, one more than a byte holds.
    const int64_t p = ((s - t) * 256 + s / 2) / s;
    for (int c = 0; c < 4; ++c) {
      out[4 * i + c] = static_cast<uint16_t>(t / halve);
      factors[4 * i + c] = static_cast<uint16_t>(p);
    }
  }
}

// Four copies of each weight t.
void fill_float(float *out, const int *table, int border) {
  for (int i = 0; i < border; ++i)
    for (int c = 0; c < 4; ++c) out[4 * i + c] = static_cast<float>(table[i]);
}

// Row i holds g for weight table[i].
void fill_rows(int16_t *rows, const int *table, int border) {
  const int64_t s = int64_t{border} * border;
  for (int i = 0; i < border; ++i) {
    const int64_t t = table[i];
    // Points at the entry for delta 0, so that row[-255] is the row's first entry.
    int16_t *row = rows + static_cast<int64_t>(i) * kBlendRowSize + 255;
    for (int64_t delta = -255; delta <= 255; ++delta) {
      // Adding s / 2 rounds to nearest: with s = 16, t = 2 and delta = -5, n is -2 and the entry
      // -1, where plain division would give 0.
      const int64_t n = t * delta + s / 2;
      // Floor division: the numerator is negative for falling differences.
      row[delta] = static_cast<int16_t>(n >= 0 ? n / s : -((-n + s - 1) / s));
    }
  }
}

}  // namespace

void fill_blend_weights(void *out, const int *table, int border) {
  if (narrow_border(border))
    fill_narrow(static_cast<uint16_t *>(out), table, border);
  else if (border <= kFloatBorderLimit)
    fill_float(static_cast<float *>(out), table, border);
  else
    fill_rows(static_cast<int16_t *>(out), table, border);
}

}  // namespace tranzo
