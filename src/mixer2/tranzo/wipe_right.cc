// A wipe from left to right: input 2 comes in from the left edge behind a
// soft vertical band.
#include "frei0r_api.h"

#include "wipe_band.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const Reach r = edge_reach(f.w + in.border, f.w, in.border, effective_position(in.position));
  const Blender blend(in);
  FrameWriter out_frame(f);
  for (int64_t y = 0; y < f.h; ++y) {
    out_frame.copy(in2, y, 0, r.d);
    out_frame.ramp(blend, in2, in1, y, r.d, r.first, 0, r.width);
    out_frame.copy(in1, y, r.d + r.width, f.w);
  }
}

}  // namespace

extern const Transition kTransition = {"wipe-right", "Wipe from left to right", "Edge position",
                                       F0R_COLOR_MODEL_RGBA8888, Border::kWidth, update};

}  // namespace tranzo
