// Which input frame each output slot shows.
#include "tlx/video/video_rate.h"

#include <glib.h>

#include <algorithm>

namespace tlx::video {

namespace {
constexpr std::uint64_t kSecond = 1000000000;
}

FrameRateDecider::FrameRateDecider(int fps_n, int fps_d)
    : fps_n_(fps_n > 0 ? static_cast<std::uint64_t>(fps_n) : 1),
      fps_d_(fps_d > 0 ? static_cast<std::uint64_t>(fps_d) : 1) {}

std::uint64_t FrameRateDecider::slot_time(std::uint64_t k) const {
  // k * fps_d * 10^9 needs more than 64 bits for long streams at odd rates.
  const unsigned __int128 t = static_cast<unsigned __int128>(k) * fps_d_ * kSecond / fps_n_;
  return first_ + static_cast<std::uint64_t>(t);
}

std::uint64_t FrameRateDecider::slot_duration() const { return fps_d_ * kSecond / fps_n_; }

// Fills the slots before time (the ones not filled yet) and returns how many.
std::uint64_t FrameRateDecider::slots_before(std::uint64_t time) {
  if (time <= first_) return 0;
  // The first slot at or after time: the estimate, corrected for rounding.
  std::uint64_t k = static_cast<std::uint64_t>(static_cast<unsigned __int128>(time - first_) * fps_n_ /
                                               (static_cast<unsigned __int128>(fps_d_) * kSecond));
  while (slot_time(k) < time) ++k;
  while (k > 0 && slot_time(k - 1) >= time) --k;
  if (k <= next_) return 0;
  const std::uint64_t count = k - next_;
  next_ = k;
  return count;
}

std::uint64_t FrameRateDecider::push(std::uint64_t pts) {
  if (!have_prev_) {
    have_prev_ = true;
    first_ = prev_ = pts;
    next_ = 0;
    return 0;
  }
  if (pts < prev_) pts = prev_;
  // Slots up to the midpoint (inclusive: ties go to the earlier frame).
  const std::uint64_t mid = prev_ + (pts - prev_) / 2;
  prev_ = pts;
  return slots_before(mid + 1);
}

std::uint64_t FrameRateDecider::finish(std::uint64_t end) {
  if (!have_prev_) return 0;
  std::uint64_t count = slots_before(std::max(end, prev_ + 1));
  have_prev_ = false;
  return count;
}

void FrameRateDecider::reset() {
  have_prev_ = false;
  first_ = prev_ = next_ = 0;
}

}  // namespace tlx::video
