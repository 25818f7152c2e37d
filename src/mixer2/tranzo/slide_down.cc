// A slide from top to bottom: input 2 moves down over input 1, which darkens
// along the moving edge.
#include "frei0r_api.h"

#include "frame_ops.h"
#include "slide_push.h"
#include "transition.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const SlideTravel t = slide_travel(f.h, in.position);
  copy_rows_shifted(f, in2, 0, t.d, f.h - t.d);
  shadow_area(f, t.d, t.d + t.shadow, 0, f.w);
  copy_area(f, in1, t.d + t.shadow, f.h, 0, f.w);
}

}  // namespace

extern const Transition kTransition = {"slide-down", "Slide from top to bottom", "Slide position", F0R_COLOR_MODEL_RGBA8888, Border::kNone, update};

}  // namespace tranzo
