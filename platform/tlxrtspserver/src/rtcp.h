// The RTCP packets the server sends: a sender report with a source
// description, and at the end of the stream a goodbye. All fields are
// big-endian; each packet is a whole number of 32-bit words.
//
// Sender report (28 bytes, no report blocks):
//   OFFSET  SIZE  DESCRIPTION
//      0      1   version 2, no padding, report count 0: 0x80
//      1      1   packet type 200
//      2      2   length in words minus one: 6
//      4      4   SSRC
//      8      8   NTP time: seconds since 1900, then the fraction of a second
//     16      4   RTP timestamp of the same instant
//     20      4   packets sent
//     24      4   payload octets sent
//
// Source description (one chunk with the CNAME item):
//      0      1   version 2, one chunk: 0x81
//      1      1   packet type 202
//      2      2   length in words minus one
//      4      4   SSRC
//      8      1   item type 1 (CNAME), then its length and text, then a
//                 zero end byte and zero bytes up to the next word
//
// Goodbye (8 bytes): 0x81, packet type 203, length 1, SSRC.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tlx::rtsp {

constexpr std::uint8_t kRtcpSenderReport = 200;
constexpr std::uint8_t kRtcpSourceDescription = 202;
constexpr std::uint8_t kRtcpGoodbye = 203;
constexpr std::size_t kSenderReportSize = 28;
constexpr std::size_t kGoodbyeSize = 8;

struct SenderState {
  std::uint32_t ssrc = 0;
  std::uint64_t ntp_time = 0;  // 32.32 fixed point seconds since 1900
  std::uint32_t rtp_timestamp = 0;
  std::uint32_t packets = 0;
  std::uint32_t octets = 0;
};

// The NTP time of a wall-clock time in microseconds since 1970.
std::uint64_t ntp_time_of(std::int64_t unix_us);

// A compound packet: the sender report, the source description with the
// CNAME (at most 255 bytes are kept), and the goodbye when bye is set.
std::vector<std::uint8_t> compound_report(const SenderState &state, std::string_view cname, bool bye);

}  // namespace tlx::rtsp
