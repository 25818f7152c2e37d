/*
 * Writes and reads RTP packet headers and does the size, clock and sample arithmetic that goes
 * with them. The functions keep no state: write_header fills a plain fixed header, while
 * parse_packet also steps over contributing sources, extension and padding to find the payload.
 */
#include "rtp_packet.h"

#include <algorithm>
#include <cstring>

namespace tlx::rtp {

namespace {

void put_be16(std::uint8_t *p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void put_be32(std::uint8_t *p, std::uint32_t v) {
  put_be16(p, static_cast<std::uint16_t>(v >> 16));
  put_be16(p + 2, static_cast<std::uint16_t>(v));
}
std::uint16_t get_be16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t get_be32(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(get_be16(p)) << 16 | get_be16(p + 2);
}

}  // namespace

void write_header(const Header &header, std::span<std::uint8_t, kHeaderSize> out) {
  out[0] = kVersion << kVersionShift;
  // The mask keeps a payload type above 127 from setting the marker, which shares this byte.
  out[1] = static_cast<std::uint8_t>((header.marker ? kMarkerBit : 0) | (header.payload_type & kPayloadTypeMask));
  put_be16(&out[2], header.sequence);
  put_be32(&out[4], header.timestamp);
  put_be32(&out[8], header.ssrc);
}

std::optional<Parsed> parse_packet(std::span<const std::uint8_t> packet) {
  const std::size_t size = packet.size();
  // The size is tested first, so every fixed header field read below is in bounds.
  if (size < kHeaderSize || packet[0] >> kVersionShift != kVersion) return std::nullopt;
  std::size_t pos = kHeaderSize + 4 * static_cast<std::size_t>(packet[0] & kCsrcCountMask);
  if (pos > size) return std::nullopt;
  if (packet[0] & kExtensionBit) {
    // 2 bytes of profile data, 2 of length in 32-bit words, then the words.
    if (4 > size - pos) return std::nullopt;
    const std::size_t words = get_be16(&packet[pos + 2]);
    pos += 4;
    // Each check keeps pos at or below size, so size - pos cannot wrap.
    if (4 * words > size - pos) return std::nullopt;
    pos += 4 * words;
  }
  std::size_t end = size;
  if (packet[0] & kPaddingBit) {
    // The last byte counts the padding, itself included.
    const std::size_t padding = packet[size - 1];
    // With 8 bytes left, a count of 3 leaves 5 of payload, 8 leaves none, and 0 or 9 is refused.
    if (padding == 0 || padding > size - pos) return std::nullopt;
    end -= padding;
  }
  Parsed parsed;
  parsed.header.marker = (packet[1] & kMarkerBit) != 0;
  parsed.header.payload_type = packet[1] & kPayloadTypeMask;
  parsed.header.sequence = get_be16(&packet[2]);
  parsed.header.timestamp = get_be32(&packet[4]);
  parsed.header.ssrc = get_be32(&packet[8]);
  parsed.payload_offset = pos;
  parsed.payload_size = end - pos;
  return parsed;
}

std::uint64_t ticks_of(std::uint64_t ns, std::uint64_t rate) {
  constexpr std::uint64_t kSecond = 1000000000;
  // Split to avoid overflow: 1.5 seconds at 90000 is 90000 + 45000 ticks.
  return ns / kSecond * rate + ns % kSecond * rate / kSecond;
}

std::size_t frames_per_packet(std::size_t mtu, std::size_t frame_size) {
  // Guards the division and the unsigned subtraction; 0 means that no frame fits.
  if (frame_size == 0 || mtu <= kHeaderSize) return 0;
  return (mtu - kHeaderSize) / frame_size;
}

void copy_l16(std::span<const std::uint8_t> in, bool little_endian, std::span<std::uint8_t> out) {
  if (!little_endian) {
    std::memmove(out.data(), in.data(), in.size());
    return;
  }
  // Swaps each pair, 34 12 becoming 12 34. in and out must not overlap here, and out must be as
  // long as in.
  for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
    out[i] = in[i + 1];
    out[i + 1] = in[i];
  }
}

}  // namespace tlx::rtp
