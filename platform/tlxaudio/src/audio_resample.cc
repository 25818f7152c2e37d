// Linear interpolation resampling.
#include "tlx/audio/audio_resample.h"

#include <glib.h>

#include <algorithm>
#include <numeric>

namespace tlx::audio {

LinearResampler::LinearResampler(int channels, int in_rate, int out_rate) : channels_(channels) {
  g_return_if_fail(channels >= 1 && in_rate >= 1 && out_rate >= 1);
  const std::uint64_t divisor = std::gcd(static_cast<std::uint64_t>(in_rate), static_cast<std::uint64_t>(out_rate));
  in_rate_ = static_cast<std::uint64_t>(in_rate) / divisor;
  out_rate_ = static_cast<std::uint64_t>(out_rate) / divisor;
  prev_.assign(channels, 0.0f);
}

std::size_t LinearResampler::max_output_frames(std::size_t in_frames) const {
  // Outputs lie at most in_frames + 1 input frames apart from the first.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(in_frames) + 2) * out_rate_ / in_rate_ + 2);
}

// Output j needs input frame left_ + ceil((frac_ + j * in) / out), which must
// be below in_frames: j <= ((in_frames - 1 - left_) * out - frac_) / in.
std::size_t LinearResampler::output_frames(std::size_t in_frames) const {
  if (in_frames == 0) return 0;
  const std::int64_t last = static_cast<std::int64_t>(in_frames) - 1 - left_;
  if (last < 0) return 0;
  const std::uint64_t reach = static_cast<std::uint64_t>(last) * out_rate_;
  if (reach < frac_) return 0;
  return static_cast<std::size_t>((reach - frac_) / in_rate_ + 1);
}

// After process() an output left of frame -1 (the last one) has frac_ > 0;
// those before the next frame's place are the ones with frac_ + j * in < out.
std::size_t LinearResampler::drain_frames() const {
  if (!have_prev_ || left_ != -1) return 0;
  return static_cast<std::size_t>((out_rate_ - frac_ + in_rate_ - 1) / in_rate_);
}

std::size_t LinearResampler::drain(std::span<float> out) {
  const std::size_t frames = std::min(drain_frames(), out.size() / channels_);
  for (std::size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels_; ++c) out[f * channels_ + c] = prev_[c];
  }
  reset();
  return frames;
}

void LinearResampler::reset() {
  left_ = 0;
  frac_ = 0;
  have_prev_ = false;
}

std::size_t LinearResampler::process(std::span<const float> in, std::span<float> out) {
  const auto frames = static_cast<std::int64_t>(in.size() / channels_);
  if (frames == 0) return 0;
  const std::size_t capacity = out.size() / channels_;
  const float *x = in.data();
  float *y = out.data();
  const float scale = 1.0f / static_cast<float>(out_rate_);
  std::size_t written = 0;
  // Frame -1 is the last one of the previous buffer.
  auto frame = [&](std::int64_t index) { return index < 0 ? prev_.data() : x + index * channels_; };
  while (written < capacity) {
    // An output exactly on an input frame needs only that frame.
    const std::int64_t needed = frac_ == 0 ? left_ : left_ + 1;
    if (needed >= frames || (left_ < 0 && !have_prev_)) break;
    const float *a = frame(left_);
    if (frac_ == 0) {
      for (int c = 0; c < channels_; ++c) y[c] = a[c];
    } else {
      const float *b = frame(left_ + 1);
      const float t = static_cast<float>(frac_) * scale;
      for (int c = 0; c < channels_; ++c) y[c] = a[c] + (b[c] - a[c]) * t;
    }
    y += channels_;
    ++written;
    frac_ += in_rate_;
    left_ += static_cast<std::int64_t>(frac_ / out_rate_);
    frac_ %= out_rate_;
  }
  left_ -= frames;
  const float *last = x + (frames - 1) * channels_;
  prev_.assign(last, last + channels_);
  have_prev_ = true;
  return written;
}

}  // namespace tlx::audio
