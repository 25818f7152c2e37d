// A push from top to bottom: input 2 comes in from the top and pushes input 1
// out at the bottom.
#include "frei0r_api.h"

#include "frame_ops.h"
#include "slide_push.h"
#include "transition.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const int64_t d = push_travel(f.h, in.position);
  copy_rows_shifted(f, in2, 0, d, f.h - d);
  copy_rows_shifted(f, in1, d, f.h, -d);
}

}  // namespace

extern const Transition kTransition = {"push-down", "Push from top to bottom", "Push position", F0R_COLOR_MODEL_PACKED32, Border::kNone, update};

}  // namespace tranzo
