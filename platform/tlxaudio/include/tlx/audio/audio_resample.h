// Sample rate conversion by band-limited interpolation. Output frame n sits
// at input position n * in_rate / out_rate, kept as an exact fraction, and
// is the input around it weighted by a Kaiser-windowed sinc whose cutoff
// lies below the lower of the two Nyquist frequencies: tones the output
// rate cannot carry are removed instead of folding back as aliases. The
// weights come from a table with one row per place between two input
// frames (every place the ratio reaches when the table is small enough;
// otherwise a finer grid, interpolated), each row summing to 1 so that a
// constant stays constant.
//
// The filter reaches half_length() input frames on each side, so an output
// comes out once the input that far past it has arrived. Before the first
// input frame the stream counts as holding that frame, and at the end as
// holding the last one; drain() gives the outputs still owed then, so that
// over a whole stream the output has as many frames as start before the
// input's end. Equal rates copy the input exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tlx::audio {

class Resampler {
 public:
  // quality from kMinQuality to kMaxQuality: the filter's length (its
  // zero crossings on each side at the lower rate) and so how sharp the
  // cut at the Nyquist frequency is and how much it costs.
  static constexpr int kMinQuality = 0;
  static constexpr int kMaxQuality = 10;
  static constexpr int kDefaultQuality = 4;
  Resampler(int channels, int in_rate, int out_rate, int quality = kDefaultQuality);

  // At most this many frames come out of process() for in_frames frames in.
  std::size_t max_output_frames(std::size_t in_frames) const;
  // Exactly the frames that process() gives for the next in_frames frames.
  std::size_t output_frames(std::size_t in_frames) const;
  // Takes whole interleaved frames of in and writes frames to out (which
  // holds at least max_output_frames); returns the frames written.
  std::size_t process(std::span<const float> in, std::span<float> out);
  // At the end of the stream: the outputs that start before its end (one
  // input frame after the last) and have not come out yet, the input
  // counted on past its end as its last frame. Returns the frames written
  // to out (at most drain_frames() of them) and starts a new stream.
  std::size_t drain_frames() const;
  std::size_t drain(std::span<float> out);
  // Forgets the stream so far (after a flush or a discontinuity).
  void reset();

  // Input frames the filter reaches on each side of an output.
  int half_length() const { return half_; }

 private:
  void build_table(int quality);
  void append(std::span<const float> in, std::size_t frames);
  void append_held(std::size_t frames);
  std::size_t produce(float *out, std::size_t limit);
  void compact();

  int channels_;
  std::uint64_t in_rate_;  // reduced with out_rate_
  std::uint64_t out_rate_;
  int half_ = 1;             // H: the filter's reach each side, in input frames
  std::size_t taps_ = 2;     // 2H weights an output
  std::size_t stride_ = 16;  // a row of the table: taps_ rounded up for the kernel
  std::uint64_t grid_ = 0;   // 0: one row per place (out_rate_ rows); else rows per input frame, interpolated
  std::vector<float> table_;
  std::vector<std::vector<float>> history_;  // per channel; stride_ spare frames at the end
  std::size_t frames_ = 0;    // input frames held in history_
  std::size_t pos_ = 0;       // where the next output's window starts in history_
  std::uint64_t frac_ = 0;    // the next output's place past its window's centre, in 1/out_rate_ frames
  bool primed_ = false;       // history_ holds the frames before the first input
};

}  // namespace tlx::audio
