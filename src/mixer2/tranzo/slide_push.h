// How far a slide or a push has moved at a position, along a side of
// `length` pixels.
#pragma once

#include <cstdint>

namespace tranzo {

struct SlideTravel {
  int64_t d;       // how far input 2 has come in
  int64_t shadow;  // depth of the darkened strip of input 1 along its edge
};

// The shadow is length / 64 deep (none under 64 pixels), thinner at the ends.
SlideTravel slide_travel(int64_t length, double position);

// A push moves both pictures by the eased distance.
int64_t push_travel(int64_t length, double position);

}  // namespace tranzo
