// A slow, per-pixel model of every transition, written straight from the
// rules of each transition and independent of the plug-ins' code: each write
// step marks what every pixel it names takes, later steps replacing earlier
// ones, and the marks are then turned into pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tranzo::test {

struct ReferenceResult {
  std::vector<uint32_t> pixels;
  // Pixels of the even area that no step wrote (for odd sizes the last row
  // and column are filled by the neighbour rule and don't count).
  size_t unwritten_even = 0;
};

ReferenceResult reference_update(const std::string &transition, int w, int h, double position,
                                 const uint32_t *in1, const uint32_t *in2);

// The parts of the model the worked examples check directly.
int reference_border(const std::string &transition, int w, int h);
std::vector<int> reference_edge_table(int border);
double reference_ease(double p);

}  // namespace tranzo::test
