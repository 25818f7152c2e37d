// Instance records for the tests that call the frame writer and the band
// blends directly, without a plug-in.
#pragma once

#include <cstdint>
#include <vector>

#include "../blend.h"
#include "../transition.h"

namespace tranzo {

// An instance record with the edge table and blend weights of border b.
class Weights {
 public:
  explicit Weights(int border)
      : edge_(static_cast<size_t>(border)), blend_(blend_weights_size(border) / 8 + 1) {
    fill_edge_table(edge_.data(), border);
    fill_blend_weights(blend_.data(), edge_.data(), border);
    instance_.border = border;
    instance_.scale = border * border;
    instance_.edge = edge_.data();
    instance_.blend = blend_.data();
  }
  const Instance &instance() const { return instance_; }

 private:
  Instance instance_{};
  std::vector<int> edge_;
  std::vector<uint64_t> blend_;  // aligned for every layout of the weights
};

}  // namespace tranzo
