// Sample format conversion and channel mixing on interleaved samples.
//
// Integers map to floating point by dividing by 2^(bits-1) (U8 first
// subtracts 128), so every integer sample has an exact floating point image
// and a round trip through float is lossless up to 24 bits (up to 32 with
// double). Going back, values are scaled, clipped to the format's range and
// rounded half away from zero. The converter works in float when both
// formats fit a float's 24-bit mantissa and in double when either is S32 or
// F64, so that those keep every bit through a change of layout.
#pragma once

#include <tlx/audio/audio_info.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tlx::audio {

// Reads in.size() / width samples of format into out (which holds at least
// as many). T is float or double.
template <typename T>
void unpack_samples(TlxAudioFormat format, std::span<const std::uint8_t> in, std::span<T> out);
// Writes in.size() samples of format into out (at least in.size() * width bytes).
template <typename T>
void pack_samples(TlxAudioFormat format, std::span<const T> in, std::span<std::uint8_t> out);

// Gains of each input channel in each output channel: out[o] = sum over i
// of gain(o, i) * in[i]. The gains are kept in double for the double path
// and rounded once to float for the float one.
class MixMatrix {
 public:
  MixMatrix(int in_channels, int out_channels);
  // The default mix from one layout to another: the same channel count
  // copies channels (reordered when both sides are positioned); to one
  // channel every input counts 1/n; from one channel every output gets the
  // input; otherwise inputs with a position the output has go there, and
  // the rest are spread over the outputs in turn, each output row scaled to
  // sum to at most 1 so that nothing clips.
  static MixMatrix for_layouts(const TlxAudioInfo &in, const TlxAudioInfo &out);

  int in_channels() const { return in_; }
  int out_channels() const { return out_; }
  double gain(int out_channel, int in_channel) const { return gains_[index(out_channel, in_channel)]; }
  void set_gain(int out_channel, int in_channel, double g) {
    gains_[index(out_channel, in_channel)] = g;
    float_gains_[index(out_channel, in_channel)] = static_cast<float>(g);
  }
  bool is_identity() const;

  // frames frames of in (in_channels interleaved) into out (out_channels).
  void apply(std::span<const float> in, std::span<float> out, std::size_t frames) const;
  void apply(std::span<const double> in, std::span<double> out, std::size_t frames) const;

 private:
  std::size_t index(int out_channel, int in_channel) const {
    return static_cast<std::size_t>(out_channel) * in_ + in_channel;
  }

  int in_;
  int out_;
  std::vector<double> gains_;       // out_ rows of in_ gains
  std::vector<float> float_gains_;  // the same, rounded to float
};

// One conversion from a layout to another of the same rate: unpack, mix,
// pack, through a small scratch block so that buffers of any size run in
// constant extra memory.
class Converter {
 public:
  // With the default mix of the two layouts.
  Converter(const TlxAudioInfo &in, const TlxAudioInfo &out);
  // With a mix of in.channels inputs to out.channels outputs.
  Converter(const TlxAudioInfo &in, const TlxAudioInfo &out, MixMatrix matrix);
  // Nothing to do: the same format and layout, mixed by the identity.
  bool is_passthrough() const { return passthrough_; }
  // Converts in (whole frames) into out, which holds frames * out bpf bytes.
  void convert(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;

 private:
  template <typename T>
  void convert_through(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;

  TlxAudioInfo in_;
  TlxAudioInfo out_;
  MixMatrix matrix_;
  bool passthrough_;
  bool wide_;  // S32 or F64 on either side: through double
};

// Multiplies every sample by volume (clipping integer formats).
void apply_gain(TlxAudioFormat format, std::span<std::uint8_t> data, double volume);

}  // namespace tlx::audio
