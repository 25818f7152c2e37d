// A wipe from bottom to top: input 2 comes in from the bottom edge behind a
// soft horizontal band.
#include "frei0r_api.h"

#include "wipe_band.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const Reach r = edge_reach(f.h + in.border, f.h, in.border, effective_position(in.position));
  copy_area(f, in1, 0, f.h - r.width - r.d, 0, f.w);
  copy_area(f, in2, f.h - r.d, f.h, 0, f.w);
  ramp_rows(f, in, in1, in2, f.h - r.d - r.width, r.width, r.second);
}

}  // namespace

extern const Transition kTransition = {"wipe-up", "Wipe from bottom to top", "Edge position",
                                       F0R_COLOR_MODEL_RGBA8888, Border::kHeight, update};

}  // namespace tranzo
