// A horizontal barn door: input 2 opens from the middle row outwards, with a
// soft band above and below.
#include "frei0r_api.h"

#include "wipe_band.h"

namespace tranzo {
namespace {

struct Doors {
  int64_t hh;  // half height
  Reach reach;
};

// What row y takes; the writes below, in reverse order.
Decision row_decision(const Doors &doors, int64_t y) {
  const int64_t hh = doors.hh, d = doors.reach.d, bw = doors.reach.width;
  if (y >= hh + d && y < hh + d + bw) return {Decision::kBlend21, doors.reach.first + y - hh - d};
  if (y >= hh - d - bw && y < hh - d)
    return {Decision::kBlend12, doors.reach.second + y - (hh - d - bw)};
  if (y >= hh - d && y < hh + d) return {Decision::kInput2, 0};
  if ((y >= 0 && y < hh - bw - d) || (y >= hh + d + bw && y < 2 * hh)) return {Decision::kInput1, 0};
  return {};
}

void update(const Instance &in, const uint32_t *in1, const uint32_t *in2, uint32_t *out) {
  const Frames f{in1, in2, out, in.width, in.height};
  const double p = effective_position(in.position);
  const int64_t hh = f.h / 2;
  const Doors doors{hh, edge_reach(hh + in.border, hh, in.border, p)};
  const int64_t d = doors.reach.d, bw = doors.reach.width;
  copy_area(f, in1, 0, hh - bw - d, 0, f.w);
  copy_area(f, in1, hh + d + bw, 2 * hh, 0, f.w);
  copy_area(f, in2, hh - d, hh + d, 0, f.w);
  ramp_rows(f, in, in1, in2, hh - d - bw, bw, doors.reach.second);
  ramp_rows(f, in, in2, in1, hh + d, bw, doors.reach.first);
  if (f.h % 2 == 1) {
    // The last row of an odd height does what its neighbour does.
    const Decision decision = hh > 0 ? row_decision(doors, 2 * hh - 1) : Decision{};
    for (int64_t x = 0; x < f.w; ++x) apply_decision(f, in, p, x, 2 * hh, decision);
  }
}

}  // namespace

extern const Transition kTransition = {"wipe-barn-door-h", "Horizontal barn door wipe",
                                       "Edges position", F0R_COLOR_MODEL_RGBA8888, Border::kHeight,
                                       update};

}  // namespace tranzo
