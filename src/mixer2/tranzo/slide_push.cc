/*
 * Turns a position into whole pixels of travel by easing it, scaling by the length and rounding
 * half up.
 */
#include "slide_push.h"

#include "transition.h"

namespace tranzo {

SlideTravel slide_travel(int64_t length, double position) {
  const double e = ease(effective_position(position));
  const int64_t s0 = length / 64;
  const int64_t r = round_half_up(static_cast<double>(length + s0) * e);
  SlideTravel t{r - s0, s0};
  // With length 640, s0 is 10: r = 4 gives d = 0 and shadow 4, while r = 645 gives d = 635 and
  // shadow 5.
  if (t.d < 0) {
    t.d = 0;
    t.shadow = r;
  } else if (r > length) {
    t.shadow = length - t.d;
  }
  return t;
}

int64_t push_travel(int64_t length, double position) {
  return round_half_up(static_cast<double>(length) * ease(effective_position(position)));
}

}  // namespace tranzo
