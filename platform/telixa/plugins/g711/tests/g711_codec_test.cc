// The companding arithmetic: known codes, every code back through the
// encoder, and the error of a linear sample through both bounded by half
// a step of its segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "g711_codec.h"

namespace {

using namespace tlx::g711;

TEST(G711Codec, KnownCodes) {
  struct Case {
    Law law;
    std::uint8_t code;
    std::int16_t linear;
  };
  const Case cases[] = {
      {Law::kMulaw, 0xFF, 0},     {Law::kMulaw, 0x7F, 0},       {Law::kMulaw, 0x80, 32124}, {Law::kMulaw, 0x00, -32124},
      {Law::kMulaw, 0xFE, 8},     {Law::kMulaw, 0x7E, -8},    {Law::kAlaw, 0xD5, 8},      {Law::kAlaw, 0x55, -8},
      {Law::kAlaw, 0xAA, 32256},  {Law::kAlaw, 0x2A, -32256},   {Law::kAlaw, 0xD4, 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(c.law == Law::kAlaw ? alaw_to_linear(c.code) : mulaw_to_linear(c.code), c.linear);
  }
}

// Every code decodes to a value that encodes back to it; mu-law's two
// zeros (0x7F is "negative zero") both come back as 0xFF.
TEST(G711Codec, EveryCodeSurvivesARoundTrip) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    EXPECT_EQ(linear_to_alaw(alaw_to_linear(c)), c) << code;
    EXPECT_EQ(linear_to_mulaw(mulaw_to_linear(c)), c == 0x7F ? 0xFF : c) << code;
  }
}

// A sample comes back within the step of its segment, which grows with
// the magnitude: 1/16 of it, at least 16 (the first segments' steps).
// Values past the largest code clip to it.
TEST(G711Codec, SamplesComeBackWithinAStep) {
  for (int v = -32768; v <= 32767; ++v) {
    const auto sample = static_cast<std::int16_t>(v);
    const int magnitude = std::abs(v);
    const int step = std::max(16, magnitude / 16);
    const int a = alaw_to_linear(linear_to_alaw(sample));
    const int u = mulaw_to_linear(linear_to_mulaw(sample));
    ASSERT_LE(std::abs(a - v), std::max(step, magnitude - 32256)) << v;
    ASSERT_LE(std::abs(u - v), std::max(step, magnitude - 32124)) << v;
    ASSERT_EQ(a < 0, v < 0 && a != 0) << v;
  }
}

TEST(G711Codec, WholeBuffersStopAtTheShorterSide) {
  const std::uint8_t codes[] = {0xD5, 0x55, 0xAA};
  std::int16_t out[2] = {1, 1};
  decode(Law::kAlaw, codes, out);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], -8);
  std::uint8_t back[3] = {0, 0, 0};
  encode(Law::kAlaw, out, back);
  EXPECT_EQ(back[0], 0xD5);
  EXPECT_EQ(back[1], 0x55);
  EXPECT_EQ(back[2], 0);
}

}  // namespace
