// The G.711 segment arithmetic. Encoding finds the segment whose end the
// sample's magnitude does not pass; decoding puts the step back in the
// middle of its interval.
#include "g711_codec.h"

#include <algorithm>
#include <array>

namespace tlx::g711 {
namespace {

// Segment ends of the magnitude: A-law on 13 bits, mu-law on 14 bits with
// the bias added.
constexpr std::array<int, 8> kAlawSegmentEnd = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr std::array<int, 8> kMulawSegmentEnd = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kMulawBias = 0x84;   // on 16 bits; 33 on 14 bits
constexpr int kMulawClip = 8159;   // the largest 14-bit magnitude before the bias

int segment_of(int magnitude, const std::array<int, 8> &ends) {
  return static_cast<int>(std::lower_bound(ends.begin(), ends.end(), magnitude) - ends.begin());
}

}  // namespace

std::int16_t alaw_to_linear(std::uint8_t code) {
  code ^= 0x55;
  int value = (code & 0x0F) << 4;
  const int segment = (code & 0x70) >> 4;
  if (segment == 0) {
    value += 8;
  } else {
    value += 0x108;
    value <<= segment - 1;
  }
  return static_cast<std::int16_t>((code & 0x80) ? value : -value);
}

std::int16_t mulaw_to_linear(std::uint8_t code) {
  code = static_cast<std::uint8_t>(~code);
  int value = (((code & 0x0F) << 3) + kMulawBias) << ((code & 0x70) >> 4);
  value -= kMulawBias;
  return static_cast<std::int16_t>((code & 0x80) ? -value : value);
}

std::uint8_t linear_to_alaw(std::int16_t sample) {
  int value = sample >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    value = -value - 1;
  }
  const int segment = segment_of(value, kAlawSegmentEnd);
  if (segment >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
  int code = segment << 4;
  code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
  return static_cast<std::uint8_t>(code ^ mask);
}

std::uint8_t linear_to_mulaw(std::int16_t sample) {
  int value = sample >> 2;
  int mask = 0xFF;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  }
  value = std::min(value, kMulawClip) + (kMulawBias >> 2);
  const int segment = segment_of(value, kMulawSegmentEnd);
  if (segment >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
  const int code = (segment << 4) | ((value >> (segment + 1)) & 0x0F);
  return static_cast<std::uint8_t>(code ^ mask);
}

void decode(Law law, std::span<const std::uint8_t> codes, std::span<std::int16_t> out) {
  const std::size_t n = std::min(codes.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = law == Law::kAlaw ? alaw_to_linear(codes[i]) : mulaw_to_linear(codes[i]);
}

void encode(Law law, std::span<const std::int16_t> samples, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(samples.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = law == Law::kAlaw ? linear_to_alaw(samples[i]) : linear_to_mulaw(samples[i]);
  }
}

}  // namespace tlx::g711
