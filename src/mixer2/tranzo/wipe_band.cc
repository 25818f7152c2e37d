/*
 * Rounds a wipe's position to whole pixels once, so that the solid areas and the soft band laid
 * out from that one result meet without a gap.
 */
#include "wipe_band.h"

namespace tranzo {

Reach edge_reach(int64_t travel, int64_t limit, int64_t border, double p) {
  const int64_t r = round_half_up(static_cast<double>(travel) * p);
  Reach reach{r - border, border, 0, 0};
  if (reach.d < 0) {
    // With B = 10 and r = 4, the band is 4 wide and takes T[6] to T[9].
    reach.width = r;
    reach.d = 0;
    reach.first = border - r;
  } else if (r > limit) {
    // With limit = 100, B = 10 and r = 105, d is 95 and the band keeps 5 pixels, T[5] to T[9].
    reach.width = limit - reach.d;
    reach.second = border - reach.width;
  }
  return reach;
}

void ramp_rows(const Frames &f, const Instance &in, const uint32_t *a, const uint32_t *b,
               int64_t y0, int64_t width, int64_t offset) {
  const Blender blend(in);
  for (int64_t k = 0; k < width; ++k) {
    const int64_t y = y0 + k;
    // Skipped rows still advance k, so each visible row keeps its own weight.
    if (y < 0 || y >= f.h) continue;
    blend_area(f, blend, a, b, y, y + 1, 0, f.w, offset + k);
  }
}

void apply_decision(const Frames &f, const Instance &in, double p, int64_t x, int64_t y,
                    Decision decision) {
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(f.w) + static_cast<size_t>(x);
  const Blender blend(in);
  switch (decision.kind) {
    case Decision::kUncovered: f.out[i] = p < 0.5 ? f.in1[i] : f.in2[i]; break;
    case Decision::kInput1: f.out[i] = f.in1[i]; break;
    case Decision::kInput2: f.out[i] = f.in2[i]; break;
    case Decision::kBlend12: f.out[i] = blend(f.in1[i], f.in2[i], decision.index); break;
    case Decision::kBlend21: f.out[i] = blend(f.in2[i], f.in1[i], decision.index); break;
  }
}

}  // namespace tranzo
