#include "rtp_raw_video.h"

#include <algorithm>
#include <cstring>

#include "rtp_packet.h"

namespace tlx::rtp {

std::vector<LineSegment> next_segments(const RawVideoLayout &layout, std::size_t mtu, RawVideoPosition &position) {
  std::vector<LineSegment> segments;
  if (layout.pgroup == 0 || layout.line_bytes % layout.pgroup != 0 || layout.line_bytes == 0 ||
      mtu <= kHeaderSize + kExtendedSequenceSize) {
    return segments;
  }
  std::size_t room = mtu - kHeaderSize - kExtendedSequenceSize;
  while (!position.done(layout) && room >= kLineHeaderSize + layout.pgroup) {
    const std::size_t left = layout.line_bytes - position.byte_offset;
    const std::size_t fits = (room - kLineHeaderSize) / layout.pgroup * layout.pgroup;
    const std::size_t length = std::min({left, fits, std::size_t{0xffff} / layout.pgroup * layout.pgroup});
    segments.push_back({position.line, position.byte_offset, length});
    room -= kLineHeaderSize + length;
    position.byte_offset += length;
    if (position.byte_offset == layout.line_bytes) {
      position.byte_offset = 0;
      position.line += 1;
    }
  }
  return segments;
}

std::size_t raw_video_payload_size(std::span<const LineSegment> segments) {
  std::size_t size = kExtendedSequenceSize;
  for (const LineSegment &s : segments) size += kLineHeaderSize + s.length;
  return size;
}

void write_raw_video_payload(std::span<const LineSegment> segments, const RawVideoLayout &layout,
                             std::uint16_t sequence_high, std::span<const std::uint8_t> frame,
                             std::span<std::uint8_t> out) {
  std::uint8_t *p = out.data();
  *p++ = static_cast<std::uint8_t>(sequence_high >> 8);
  *p++ = static_cast<std::uint8_t>(sequence_high);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const LineSegment &s = segments[i];
    const std::size_t pixel = s.byte_offset / layout.pgroup * layout.pgroup_pixels;
    *p++ = static_cast<std::uint8_t>(s.length >> 8);
    *p++ = static_cast<std::uint8_t>(s.length);
    *p++ = static_cast<std::uint8_t>((s.line >> 8) & 0x7f);  // field 0: progressive
    *p++ = static_cast<std::uint8_t>(s.line);
    *p++ = static_cast<std::uint8_t>(((pixel >> 8) & 0x7f) | (i + 1 < segments.size() ? kContinuationBit : 0));
    *p++ = static_cast<std::uint8_t>(pixel);
  }
  for (const LineSegment &s : segments) {
    std::memcpy(p, frame.data() + s.line * layout.line_bytes + s.byte_offset, s.length);
    p += s.length;
  }
}

}  // namespace tlx::rtp
