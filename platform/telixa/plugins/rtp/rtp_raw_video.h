// The payload of uncompressed video in RTP: each frame is cut into
// packets that carry pieces of its lines, each piece a whole number of
// pixel groups (pgroups: the smallest run of bytes that holds whole
// pixels of every component; 4 bytes for two pixels of 8-bit 4:2:2 in
// the order Cb Y0 Cr Y1). All packets of a frame carry its timestamp
// (90 kHz); the last one has the marker bit.
//
// After the 12-byte RTP header (all fields big-endian):
//
//   OFFSET  SIZE  DESCRIPTION
//      0      2   the high 16 bits of the 32-bit sequence number (the low
//                 16 bits are the header's)
//      2      6   a line header: length of the piece in bytes (16 bits),
//                 field bit and line number (15 bits), continuation bit
//                 and offset of the piece's first pixel in the line (15
//                 bits); the continuation bit says another line header
//                 follows
//      8      6   (more line headers while the continuation bit is set)
//      ...        then the pieces, in the order of their headers
//
// Worked example, a 4-pixel-wide 4:2:2 frame whose line 1 comes whole,
// 8 bytes: 00 00 | 00 08 00 01 00 00 | U0 Y0 V0 Y1 U1 Y2 V1 Y3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tlx::rtp {

constexpr std::size_t kExtendedSequenceSize = 2;
constexpr std::size_t kLineHeaderSize = 6;
constexpr unsigned kMaxLines = 1u << 15;         // line numbers and pixel offsets have 15 bits
constexpr std::uint8_t kContinuationBit = 0x80;  // in the offset's high byte

// A frame as the payload sees it: lines of line_bytes bytes (whole
// pgroups), pgroup bytes holding pgroup_pixels pixels.
struct RawVideoLayout {
  std::size_t line_bytes = 0;
  unsigned height = 0;
  std::size_t pgroup = 4;
  unsigned pgroup_pixels = 2;
};

// One piece of a line in a packet.
struct LineSegment {
  unsigned line = 0;
  std::size_t byte_offset = 0;  // in the line
  std::size_t length = 0;       // bytes
};

// Where the next packet of a frame starts.
struct RawVideoPosition {
  unsigned line = 0;
  std::size_t byte_offset = 0;
  bool done(const RawVideoLayout &layout) const { return line >= layout.height; }
};

// The pieces of the next packet of at most mtu bytes (RTP header
// included) from position on, which moves past them: as many pgroups as
// fit, across line ends. Empty when the frame is done, or not even one
// pgroup fits, or the layout is not whole pgroups.
std::vector<LineSegment> next_segments(const RawVideoLayout &layout, std::size_t mtu, RawVideoPosition &position);

// The payload bytes the pieces take: the extended sequence number, the
// line headers and the data.
std::size_t raw_video_payload_size(std::span<const LineSegment> segments);

// Writes the payload of the pieces, read from frame (lines line_bytes
// apart), into out, which holds raw_video_payload_size(segments) bytes.
void write_raw_video_payload(std::span<const LineSegment> segments, const RawVideoLayout &layout,
                             std::uint16_t sequence_high, std::span<const std::uint8_t> frame,
                             std::span<std::uint8_t> out);

}  // namespace tlx::rtp
