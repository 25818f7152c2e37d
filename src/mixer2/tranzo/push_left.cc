// A push from right to left: input 2 comes in from the right and pushes
// input 1 out to the left.
#include "frei0r_api.h"

#include "frame_ops.h"
#include "slide_push.h"
#include "transition.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const int64_t d = push_travel(f.w, in.position);
  FrameWriter out_frame(f, FrameWriter::Stores::kBySize, FrameWriter::Copies::kFromBothEnds);
  for (int64_t y = 0; y < f.h; ++y) {
    out_frame.copy(in1, y, 0, f.w - d, d);
    out_frame.copy(in2, y, f.w - d, f.w, -(f.w - d));
  }
}

}  // namespace

extern const Transition kTransition = {"push-left", "Push from right to left", "Push position", F0R_COLOR_MODEL_PACKED32, Border::kNone, update};

}  // namespace tranzo
