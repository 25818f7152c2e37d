// A slide from right to left: input 2 moves left over input 1, which darkens
// along the moving edge.
#include "frei0r_api.h"

#include "frame_ops.h"
#include "slide_push.h"
#include "transition.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const SlideTravel t = slide_travel(f.w, in.position);
  FrameWriter out_frame(f, FrameWriter::Stores::kBySize, FrameWriter::Copies::kFromBothEnds);
  for (int64_t y = 0; y < f.h; ++y) {
    out_frame.copy(in1, y, 0, f.w - t.d - t.shadow);
    out_frame.shadow(y, f.w - t.d - t.shadow, f.w - t.d);
    out_frame.copy(in2, y, f.w - t.d, f.w, -(f.w - t.d));
  }
}

}  // namespace

extern const Transition kTransition = {"slide-left", "Slide from right to left", "Slide position", F0R_COLOR_MODEL_RGBA8888, Border::kNone, update};

}  // namespace tranzo
