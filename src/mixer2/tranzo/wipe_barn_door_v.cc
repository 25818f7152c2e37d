// A vertical barn door: input 2 opens from the middle column outwards, with
// a soft band on each side.
#include "frei0r_api.h"

#include "wipe_band.h"

namespace tranzo {
namespace {

struct Doors {
  int64_t hw;  // half width
  Reach reach;
};

// What column x takes; the writes below, in reverse order.
Decision column_decision(const Doors &doors, int64_t x) {
  const int64_t hw = doors.hw, d = doors.reach.d, bw = doors.reach.width;
  if (x >= hw + d && x < hw + d + bw) return {Decision::kBlend21, doors.reach.first + x - hw - d};
  if (x >= hw - d - bw && x < hw - d)
    return {Decision::kBlend12, doors.reach.second + x - (hw - d - bw)};
  if (x >= hw - d && x < hw + d) return {Decision::kInput2, 0};
  if ((x >= 0 && x < hw - bw - d) || (x >= hw + d + bw && x < 2 * hw)) return {Decision::kInput1, 0};
  return {};
}

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const double p = effective_position(in.position);
  const int64_t hw = f.w / 2;
  const Doors doors{hw, edge_reach(hw + in.border, hw, in.border, p)};
  const int64_t d = doors.reach.d, bw = doors.reach.width;
  const Blender blend(in);
  // The five pieces of a row do not overlap: each row is written from left
  // to right.
  FrameWriter out_frame(f);
  for (int64_t y = 0; y < f.h; ++y) {
    out_frame.copy(in1, y, 0, hw - bw - d);
    out_frame.ramp(blend, in1, in2, y, hw - d - bw, doors.reach.second, 0, bw);
    out_frame.copy(in2, y, hw - d, hw + d);
    out_frame.ramp(blend, in2, in1, y, hw + d, doors.reach.first, 0, bw);
    out_frame.copy(in1, y, hw + d + bw, 2 * hw);
  }
  out_frame.finish();
  if (f.w % 2 == 1) {
    // The last column of an odd width does what its neighbour does.
    const Decision decision = hw > 0 ? column_decision(doors, 2 * hw - 1) : Decision{};
    for (int64_t y = 0; y < f.h; ++y) apply_decision(f, in, p, 2 * hw, y, decision);
  }
}

}  // namespace

extern const Transition kTransition = {"wipe-barn-door-v", "Vertical barn door wipe",
                                       "Edges position", F0R_COLOR_MODEL_RGBA8888, Border::kWidth,
                                       update};

}  // namespace tranzo
