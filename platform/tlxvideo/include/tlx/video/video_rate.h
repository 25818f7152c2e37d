// Frame rate change by dropping and repeating frames. Output frame k has
// the time first + k * fps_d / fps_n seconds, where first is the time of the
// first input frame; each output slot shows the input frame nearest to it
// (the earlier one on a tie). Only one input frame has to be held: a frame
// is decided when the next one arrives, the last one at the end.
#pragma once

#include <cstdint>

namespace tlx::video {

class FrameRateDecider {
 public:
  // fps_n >= 1, fps_d >= 1.
  FrameRateDecider(int fps_n, int fps_d);

  // A frame with time pts (nanoseconds, not decreasing) arrived. Returns how
  // many output slots the frame before it fills (0: that frame is dropped;
  // also 0 for the first frame).
  std::uint64_t push(std::uint64_t pts);
  // The stream ended at time end (the end of the last frame): the slots the
  // last frame fills.
  std::uint64_t finish(std::uint64_t end);
  // The time of output slot k, and the next slot to fill.
  std::uint64_t slot_time(std::uint64_t k) const;
  std::uint64_t next_slot() const { return next_; }
  // The length of one output frame, rounded down.
  std::uint64_t slot_duration() const;
  void reset();

 private:
  std::uint64_t slots_before(std::uint64_t time);
  std::uint64_t fps_n_, fps_d_;
  bool have_prev_ = false;
  std::uint64_t first_ = 0;  // time of slot 0
  std::uint64_t prev_ = 0;   // time of the frame held
  std::uint64_t next_ = 0;   // the next slot to fill
};

}  // namespace tlx::video
