// The RTP header bytes, packet parsing of hostile input, and L16 payload
// sizes and byte order.
#include "rtp_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using tlx::rtp::kHeaderSize;

TEST(RtpPacketTest, HeaderBytesAndRoundTrip) {
  tlx::rtp::Header header{.marker = false, .payload_type = 96, .sequence = 0x1234, .timestamp = 8000,
                          .ssrc = 0xdeadbeef};
  std::array<std::uint8_t, kHeaderSize> bytes{};
  tlx::rtp::write_header(header, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, kHeaderSize>{0x80, 0x60, 0x12, 0x34, 0x00, 0x00, 0x1f, 0x40, 0xde,
                                                          0xad, 0xbe, 0xef}));
  header.marker = true;
  header.payload_type = 127;
  tlx::rtp::write_header(header, bytes);
  EXPECT_EQ(bytes[1], 0xff);
  auto parsed = tlx::rtp::parse_packet(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->header.marker);
  EXPECT_EQ(parsed->header.payload_type, 127);
  EXPECT_EQ(parsed->header.sequence, 0x1234);
  EXPECT_EQ(parsed->header.timestamp, 8000u);
  EXPECT_EQ(parsed->header.ssrc, 0xdeadbeefu);
  EXPECT_EQ(parsed->payload_offset, kHeaderSize);
  EXPECT_EQ(parsed->payload_size, 0u);
}

TEST(RtpPacketTest, ParsingFindsThePayloadOrRefusesThePacket) {
  struct Case {
    const char *name;
    std::vector<std::uint8_t> bytes;
    bool valid;
    std::size_t offset, size;
  };
  const std::vector<std::uint8_t> fixed = {0x80, 0x60, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  auto with = [&](std::uint8_t first, std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> b = fixed;
    b[0] = first;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const Case cases[] = {
      {"payload after the fixed header", with(0x80, {1, 2, 3, 4}), true, 12, 4},
      {"shorter than the header", {0x80, 0x60, 0, 1}, false, 0, 0},
      {"version 1", with(0x40, {}), false, 0, 0},
      {"one CSRC", with(0x81, {9, 9, 9, 9, 7}), true, 16, 1},
      {"CSRC list past the end", with(0x82, {9, 9, 9, 9}), false, 0, 0},
      {"extension of one word", with(0x90, {0, 0, 0, 1, 5, 5, 5, 5, 7, 7}), true, 20, 2},
      {"extension past the end", with(0x90, {0, 0, 0, 2, 5, 5, 5, 5}), false, 0, 0},
      {"extension header cut", with(0x90, {0, 0}), false, 0, 0},
      {"padding of two", with(0xa0, {1, 2, 0, 2}), true, 12, 2},
      {"padding of zero", with(0xa0, {1, 0}), false, 0, 0},
      {"padding longer than the payload", with(0xa0, {1, 9}), false, 0, 0},
  };
  for (const Case &c : cases) {
    auto parsed = tlx::rtp::parse_packet(c.bytes);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.name;
    if (!c.valid) continue;
    EXPECT_EQ(parsed->payload_offset, c.offset) << c.name;
    EXPECT_EQ(parsed->payload_size, c.size) << c.name;
  }
}

TEST(RtpPacketTest, FramesPerPacketStayWithinTheMtu) {
  EXPECT_EQ(tlx::rtp::frames_per_packet(1400, 2), 694u);  // (1400 - 12) / 2
  EXPECT_EQ(tlx::rtp::frames_per_packet(1400, 4), 347u);
  EXPECT_EQ(tlx::rtp::frames_per_packet(1400, 12), 115u);  // 6 channels
  EXPECT_EQ(tlx::rtp::frames_per_packet(13, 2), 0u);
  EXPECT_EQ(tlx::rtp::frames_per_packet(12, 2), 0u);
  EXPECT_EQ(tlx::rtp::frames_per_packet(1400, 0), 0u);
}

TEST(RtpPacketTest, TimesBecomeClockTicksRoundedDownWithoutOverflow) {
  EXPECT_EQ(tlx::rtp::ticks_of(1500000000, 90000), 135000u);
  EXPECT_EQ(tlx::rtp::ticks_of(124999, 8000), 0u);  // just under one tick
  EXPECT_EQ(tlx::rtp::ticks_of(125000, 8000), 1u);
  // 300 years of nanoseconds times 90 kHz is far past 64 bits.
  const std::uint64_t years = 300ull * 365 * 24 * 3600 * 1000000000;
  EXPECT_EQ(tlx::rtp::ticks_of(years, 90000), 300ull * 365 * 24 * 3600 * 90000);
}

TEST(RtpPacketTest, L16SamplesBecomeBigEndian) {
  const std::vector<std::uint8_t> little = {0x34, 0x12, 0xff, 0x7f, 0x00, 0x80};
  std::vector<std::uint8_t> out(little.size());
  tlx::rtp::copy_l16(little, true, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x12, 0x34, 0x7f, 0xff, 0x80, 0x00}));
  tlx::rtp::copy_l16(out, false, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x12, 0x34, 0x7f, 0xff, 0x80, 0x00}));
}

}  // namespace
