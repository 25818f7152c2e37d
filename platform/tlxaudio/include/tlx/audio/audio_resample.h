// Sample rate conversion by linear interpolation between neighbouring input
// frames. Output frame n sits at input position n * in_rate / out_rate,
// kept as an exact fraction; the last input frame of a buffer is kept so
// that the stream is continuous across buffers, and when the ratio is
// whole the output samples are exactly input samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tlx::audio {

class LinearResampler {
 public:
  LinearResampler(int channels, int in_rate, int out_rate);

  // At most this many frames come out of process() for in_frames frames in.
  std::size_t max_output_frames(std::size_t in_frames) const;
  // Exactly the frames that process() gives for the next in_frames frames.
  std::size_t output_frames(std::size_t in_frames) const;
  // Takes whole interleaved frames of in and writes frames to out (which
  // holds at least max_output_frames); returns the frames written.
  std::size_t process(std::span<const float> in, std::span<float> out);
  // At the end of the stream: the outputs that fall after the last input
  // frame but before the stream's end (one input frame later) repeat that
  // frame, so that the output lasts as long as the input. Returns the
  // frames written to out (at least drain_frames() of them).
  std::size_t drain_frames() const;
  std::size_t drain(std::span<float> out);
  // Forgets the stream so far (after a flush or a discontinuity).
  void reset();

 private:
  int channels_;
  std::uint64_t in_rate_;  // reduced with out_rate_
  std::uint64_t out_rate_;
  std::int64_t left_ = 0;    // input frame left of the next output, relative to the next buffer; -1 is prev_
  std::uint64_t frac_ = 0;   // the next output's distance from left_, in 1/out_rate_ frames
  std::vector<float> prev_;  // the last frame of the previous buffer
  bool have_prev_ = false;
};

}  // namespace tlx::audio
