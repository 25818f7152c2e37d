// A wipe from top to bottom: input 2 comes in from the top edge behind a
// soft horizontal band.
#include "frei0r_api.h"

#include "wipe_band.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const Reach r = edge_reach(f.h + in.border, f.h, in.border, effective_position(in.position));
  copy_area(f, in2, 0, r.d, 0, f.w);
  copy_area(f, in1, r.d + r.width, f.h, 0, f.w);
  ramp_rows(f, in, in2, in1, r.d, r.width, r.first);
}

}  // namespace

extern const Transition kTransition = {"wipe-down", "Wipe from top to bottom", "Edge position",
                                       F0R_COLOR_MODEL_RGBA8888, Border::kHeight, update};

}  // namespace tranzo
