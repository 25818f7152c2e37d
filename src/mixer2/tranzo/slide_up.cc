// A slide from bottom to top: input 2 moves up over input 1, which darkens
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
  copy_area(f, in1, 0, f.h - t.d - t.shadow, 0, f.w);
  shadow_area(f, f.h - t.d - t.shadow, f.h - t.d, 0, f.w);
  copy_rows_shifted(f, in2, f.h - t.d, f.h, -(f.h - t.d));
}

}  // namespace

extern const Transition kTransition = {"slide-up", "Slide from bottom to top", "Slide position", F0R_COLOR_MODEL_RGBA8888, Border::kNone, update};

}  // namespace tranzo
