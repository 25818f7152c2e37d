// A wipe from right to left: input 2 comes in from the right edge behind a
// soft vertical band.
#include "frei0r_api.h"

#include "wipe_band.h"

namespace tranzo {
namespace {

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const Reach r = edge_reach(f.w + in.border, f.w, in.border, effective_position(in.position));
  const Blender blend(in);
  const int64_t band = f.w - r.d - r.width;
  FrameWriter out_frame(f);
  for (int64_t y = 0; y < f.h; ++y) {
    out_frame.copy(in1, y, 0, band);
    out_frame.ramp(blend, in1, in2, y, band, r.second, 0, r.width);
    out_frame.copy(in2, y, f.w - r.d, f.w);
  }
}

}  // namespace

extern const Transition kTransition = {"wipe-left", "Wipe from right to left", "Edge position",
                                       F0R_COLOR_MODEL_RGBA8888, Border::kWidth, update};

}  // namespace tranzo
