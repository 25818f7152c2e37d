// A slide from left to right: input 2 moves right over input 1, which darkens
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
    out_frame.copy(in2, y, 0, t.d, f.w - t.d);
    out_frame.shadow(y, t.d, t.d + t.shadow);
    out_frame.copy(in1, y, t.d + t.shadow, f.w);
  }
}

}  // namespace

extern const Transition kTransition = {"slide-right", "Slide from left to right", "Slide position", F0R_COLOR_MODEL_RGBA8888, Border::kNone, update};

}  // namespace tranzo
