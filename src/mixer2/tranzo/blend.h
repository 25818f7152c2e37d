// The blend of the wipes' bands: blend(x, y, t) with scale S is, per byte,
// ((S − t) × x + t × y + S / 2) / S with truncating division. Since the
// numerator is S × x + t × (y − x) + S / 2, that is x + g_t(y − x) with
// g_t(δ) = floor((t × δ + S / 2) / S), which depends only on the difference
// δ in [−255, 255]. Each instance keeps g for every weight of its edge
// table, so a band pixel costs four table lookups instead of four divisions.
#pragma once

#include <cstdint>

#include "transition.h"

namespace tranzo {

constexpr int kBlendRowSize = 511;  // entries per weight: δ from −255 to 255

// Fills border rows of kBlendRowSize: row i holds g for weight table[i].
void fill_blend_rows(int16_t *rows, const int *table, int border);

class Blender {
 public:
  explicit Blender(const Instance &instance) : rows_(instance.blend) {}

  // blend(x, y, T[index]).
  uint32_t operator()(uint32_t x, uint32_t y, int64_t index) const {
    const int16_t *g = rows_ + index * kBlendRowSize + 255;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int xk = static_cast<int>((x >> shift) & 0xFF), yk = static_cast<int>((y >> shift) & 0xFF);
      out |= static_cast<uint32_t>(xk + g[yk - xk]) << shift;
    }
    return out;
  }

 private:
  const int16_t *rows_;
};

}  // namespace tranzo
