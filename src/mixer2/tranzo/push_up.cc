// A push from bottom to top: input 2 comes in from the bottom and pushes
// input 1 out at the top.
#include "frei0r_api.h"

#include "frame_ops.h"
#include "slide_push.h"
#include "transition.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const int64_t d = push_travel(f.h, in.position);
  copy_rows_shifted(f, in1, 0, f.h - d, d);
  copy_rows_shifted(f, in2, f.h - d, f.h, -(f.h - d));
}

}  // namespace

extern const Transition kTransition = {"push-up", "Push from bottom to top", "Push position", F0R_COLOR_MODEL_PACKED32, Border::kNone, update};

}  // namespace tranzo
