// G.711 companding: 16-bit linear samples to and from the 8-bit A-law and
// mu-law codes of telephone audio. A code keeps a sign, a 3-bit segment
// (the exponent) and a 4-bit step within it; A-law codes have their even
// bits inverted (XOR 0x55), mu-law codes all bits (the complement).
//
// Worked values: mu-law 0xFF and A-law 0xD5 are the smallest positive
// steps (0 and 8); mu-law 0x00 is -32124, A-law 0x2A is -32256.
#pragma once

#include <cstdint>
#include <span>

namespace tlx::g711 {

enum class Law { kAlaw, kMulaw };

std::int16_t alaw_to_linear(std::uint8_t code);
std::int16_t mulaw_to_linear(std::uint8_t code);
std::uint8_t linear_to_alaw(std::int16_t sample);
std::uint8_t linear_to_mulaw(std::int16_t sample);

// Whole buffers: out holds one sample per code (decode) or one code per
// sample (encode); the shorter of the two sets the count.
void decode(Law law, std::span<const std::uint8_t> codes, std::span<std::int16_t> out);
void encode(Law law, std::span<const std::int16_t> samples, std::span<std::uint8_t> out);

}  // namespace tlx::g711
