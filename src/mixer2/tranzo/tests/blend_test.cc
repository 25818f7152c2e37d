// The band blends in every vector form this processor has, against the
// blend's definition: per byte ((S - t) x + t y + S / 2) / S, truncated, with
// S the border squared and t from its edge table. The runs take every length
// up to a few vectors and start at every byte offset, so that each form's
// whole-vector steps and its tail are both checked.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../blend.h"
#include "weights.h"

namespace tranzo {
namespace {

uint32_t defined_blend(uint32_t x, uint32_t y, int64_t s, int64_t t) {
  unsigned char a[4], b[4], o[4];
  std::memcpy(a, &x, 4);
  std::memcpy(b, &y, 4);
  for (int c = 0; c < 4; ++c)
    o[c] = static_cast<unsigned char>(((s - t) * a[c] + t * b[c] + s / 2) / s);
  uint32_t out;
  std::memcpy(&out, o, 4);
  return out;
}

std::vector<detail::Vectors> forms_here() {
  std::vector<detail::Vectors> forms{detail::Vectors::kBaseline};
  if (detail::widest_vectors() >= detail::Vectors::k256) forms.push_back(detail::Vectors::k256);
  if (detail::widest_vectors() >= detail::Vectors::k512) forms.push_back(detail::Vectors::k512);
  return forms;
}

TEST(Blend, EveryVectorFormGivesTheDefinedBytes) {
  // Borders of each arithmetic: the 16-bit blend with the estimate stepped
  // twice (S up to 256) and once, even and odd; single precision; the
  // difference tables.
  const int kBorders[] = {2, 3, 16, 23, 120, 181, 240, 254, 183, 255, 300};
  constexpr size_t kLongest = 200;  // pixels: 800 bytes, several 512-bit steps
  std::mt19937 random(7);
  for (int border : kBorders) {
    const Weights weights(border);
    const int *table = weights.instance().edge;
    const int64_t s = int64_t{border} * border;
    std::vector<uint32_t> a(kLongest + 4), b(kLongest + 4);
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = random();
      b[i] = random();
    }
    for (detail::Vectors form : forms_here()) {
      const Blender blend(weights.instance(), form);
      for (size_t offset = 0; offset < 4; ++offset)
        for (size_t n = 1; n <= kLongest; n += n < 70 ? 1 : 13) {
          const auto where = testing::Message() << "border " << border << " form "
                                                << static_cast<int>(form) << " offset " << offset
                                                << " pixels " << n;
          std::vector<uint32_t> out(n + 1, 0);
          const int64_t weight = static_cast<int64_t>(random() % static_cast<uint32_t>(border));
          blend.run(out.data(), a.data() + offset, b.data() + offset, n, weight);
          for (size_t j = 0; j < n; ++j)
            ASSERT_EQ(out[j], defined_blend(a[offset + j], b[offset + j], s, table[weight]))
                << where << " weight " << weight << ": pixel " << j;
          ASSERT_EQ(out[n], 0u) << where << ": written past the run";
          // A ramp takes T[first + j] for pixel j, and stays in the table.
          const size_t ramp = std::min(n, static_cast<size_t>(border));
          const int64_t first =
              static_cast<int64_t>(random() % (static_cast<size_t>(border) - ramp + 1));
          blend.ramp(out.data(), a.data() + offset, b.data() + offset, ramp, first);
          for (size_t j = 0; j < ramp; ++j)
            ASSERT_EQ(out[j], defined_blend(a[offset + j], b[offset + j], s,
                                            table[first + static_cast<int64_t>(j)]))
                << where << " ramp from " << first << ": pixel " << j;
        }
    }
  }
}

}  // namespace
}  // namespace tranzo
