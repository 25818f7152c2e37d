// The raw video payload: the bytes of a packet, and frames of several
// sizes cut under several packet sizes that a reader puts back together
// exactly from the line headers alone.
#include "rtp_raw_video.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtp_packet.h"

namespace {

using tlx::rtp::RawVideoLayout;
using tlx::rtp::RawVideoPosition;

// Cuts a whole frame into packet payloads, as the packetizer does.
std::vector<std::vector<std::uint8_t>> cut(const RawVideoLayout &layout, const std::vector<std::uint8_t> &frame,
                                           std::size_t mtu) {
  std::vector<std::vector<std::uint8_t>> payloads;
  RawVideoPosition position;
  for (std::uint16_t n = 0; !position.done(layout); ++n) {
    auto segments = tlx::rtp::next_segments(layout, mtu, position);
    if (segments.empty()) break;
    std::vector<std::uint8_t> payload(tlx::rtp::raw_video_payload_size(segments));
    tlx::rtp::write_raw_video_payload(segments, layout, n, frame, payload);
    payloads.push_back(std::move(payload));
  }
  return payloads;
}

// What a reader does: walks the line headers, then copies each piece to
// its line and pixel offset. False for a payload that does not add up.
bool put_back(const std::vector<std::uint8_t> &p, const RawVideoLayout &layout, std::vector<std::uint8_t> &frame) {
  struct Piece {
    std::size_t length, line, pixel;
  };
  std::vector<Piece> pieces;
  std::size_t at = tlx::rtp::kExtendedSequenceSize;
  bool more = true;
  while (more) {
    if (at + tlx::rtp::kLineHeaderSize > p.size()) return false;
    pieces.push_back({static_cast<std::size_t>(p[at] << 8 | p[at + 1]),
                      static_cast<std::size_t>((p[at + 2] & 0x7f) << 8 | p[at + 3]),
                      static_cast<std::size_t>((p[at + 4] & 0x7f) << 8 | p[at + 5])});
    if (p[at + 2] & 0x80) return false;  // a field bit in progressive video
    more = (p[at + 4] & tlx::rtp::kContinuationBit) != 0;
    at += tlx::rtp::kLineHeaderSize;
  }
  for (const Piece &piece : pieces) {
    const std::size_t offset = piece.line * layout.line_bytes + piece.pixel / layout.pgroup_pixels * layout.pgroup;
    if (piece.length % layout.pgroup != 0 || at + piece.length > p.size() || offset + piece.length > frame.size()) {
      return false;
    }
    std::copy(p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + piece.length),
              frame.begin() + static_cast<std::ptrdiff_t>(offset));
    at += piece.length;
  }
  return at == p.size();
}

TEST(RtpRawVideoTest, PacketBytes) {
  // Four pixels by two lines of 4:2:2: 8 bytes a line; both lines fit.
  const RawVideoLayout layout{8, 2, 4, 2};
  std::vector<std::uint8_t> frame(16);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(0xa0 + i);
  auto payloads = cut(layout, frame, 100);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], (std::vector<std::uint8_t>{0x00, 0x00,                            // sequence, high half
                                                    0x00, 0x08, 0x00, 0x00, 0x80, 0x00,  // line 0, more follow
                                                    0x00, 0x08, 0x00, 0x01, 0x00, 0x00,  // line 1, the last
                                                    0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9,
                                                    0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf}));
  // Room for exactly one pgroup: each packet takes one, the second pixel
  // pair of a line at pixel offset 2.
  payloads = cut(layout, frame, tlx::rtp::kHeaderSize + 2 + 6 + 4);
  ASSERT_EQ(payloads.size(), 4u);
  EXPECT_EQ(payloads[1], (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0xa4, 0xa5,
                                                    0xa6, 0xa7}));
}

TEST(RtpRawVideoTest, FramesComeBackWholeUnderAnyPacketSize) {
  struct Case {
    unsigned width, height;
    std::size_t mtu;
  };
  for (const Case &c : {Case{320, 240, 1400}, Case{321, 3, 1400}, Case{2, 1, 24}, Case{640, 8, 654},
                        Case{1920, 4, 9000}, Case{7, 5, 27}, Case{32767, 2, 65535}}) {
    const RawVideoLayout layout{(c.width + 1) / 2 * 4, c.height, 4, 2};
    std::vector<std::uint8_t> frame(layout.line_bytes * c.height);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const auto payloads = cut(layout, frame, c.mtu);
    std::vector<std::uint8_t> back(frame.size(), 0);
    for (const auto &p : payloads) {
      ASSERT_LE(tlx::rtp::kHeaderSize + p.size(), c.mtu) << c.width << "x" << c.height;
      ASSERT_TRUE(put_back(p, layout, back)) << c.width << "x" << c.height;
    }
    EXPECT_TRUE(back == frame) << c.width << "x" << c.height << " mtu " << c.mtu;
    // Packets are full but for the last: no more pieces than room asks.
    for (std::size_t i = 0; i + 1 < payloads.size(); ++i) {
      EXPECT_GT(tlx::rtp::kHeaderSize + payloads[i].size() + 6 + 4, c.mtu) << c.width << "x" << c.height << " " << i;
    }
  }
}

TEST(RtpRawVideoTest, NoPacketsForALayoutOrSizeThatCannotHoldAPgroup) {
  RawVideoPosition position;
  EXPECT_TRUE(tlx::rtp::next_segments({6, 2, 4, 2}, 1400, position).empty());  // lines not whole pgroups
  EXPECT_TRUE(tlx::rtp::next_segments({8, 2, 0, 2}, 1400, position).empty());
  EXPECT_TRUE(tlx::rtp::next_segments({8, 2, 4, 2}, tlx::rtp::kHeaderSize + 2 + 6 + 3, position).empty());
  EXPECT_EQ(position.line, 0u);
  position.line = 2;  // done
  EXPECT_TRUE(tlx::rtp::next_segments({8, 2, 4, 2}, 1400, position).empty());
}

}  // namespace
