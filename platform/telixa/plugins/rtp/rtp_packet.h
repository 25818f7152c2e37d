// The fixed RTP header and the L16 audio payload.
//
// The header is 12 bytes; all fields are big-endian:
//
//   OFFSET  SIZE  DESCRIPTION
//      0      1   version (2 bits, always 2), padding, extension, CSRC count
//      1      1   marker bit, payload type (7 bits)
//      2      2   sequence number, one more per packet (wrapping)
//      4      4   timestamp, in units of the payload's clock rate
//      8      4   SSRC, the sender's random source identifier
//
// Worked example, version 2, type 96, sequence 0x1234, timestamp 8000,
// SSRC 0xdeadbeef:  80 60 12 34 00 00 1f 40 de ad be ef.
//
// An L16 payload is whole frames of 16-bit big-endian samples, channels
// interleaved; its timestamp counts frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tlx::rtp {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint8_t kVersion = 2;
constexpr std::uint8_t kVersionShift = 6;
constexpr std::uint8_t kMarkerBit = 0x80;
constexpr std::uint8_t kPayloadTypeMask = 0x7f;
constexpr std::uint8_t kCsrcCountMask = 0x0f;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kPaddingBit = 0x20;

struct Header {
  bool marker = false;
  std::uint8_t payload_type = 0;  // 0..127
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
};

// Writes the 12 header bytes (no CSRC, extension or padding).
void write_header(const Header &header, std::span<std::uint8_t, kHeaderSize> out);

// The header of a packet and where its payload starts. Empty when the
// packet is shorter than its header (with its CSRC list), is not version 2,
// or its extension or padding runs past the end.
struct Parsed {
  Header header;
  std::size_t payload_offset = 0;
  std::size_t payload_size = 0;
};
std::optional<Parsed> parse_packet(std::span<const std::uint8_t> packet);

// A time in ticks of a clock of rate ticks per second, without overflow
// for any time.
std::uint64_t ticks_of(std::uint64_t ns, std::uint64_t rate);

// The number of whole frames of frame_size bytes that fit in a packet of
// at most mtu bytes with its header; 0 when not even one fits.
std::size_t frames_per_packet(std::size_t mtu, std::size_t frame_size);

// Copies 16-bit samples into out as big-endian; samples are little-endian
// when little_endian is set, else already big-endian. out holds in.size().
void copy_l16(std::span<const std::uint8_t> in, bool little_endian, std::span<std::uint8_t> out);

}  // namespace tlx::rtp
