/*
 * Builds RTCP compound packets in network byte order: a sender report, a source description with
 * the CNAME and, on request, a goodbye, all for one SSRC. The packets are appended to one vector,
 * each with a zero length that is patched once its size is known. Unix microseconds are turned
 * into 64-bit NTP time separately.
 */
#include "rtcp.h"

#include <algorithm>

namespace tlx::rtsp {

namespace {

constexpr std::uint8_t kVersionNoCount = 0x80;
constexpr std::uint8_t kVersionOneItem = 0x81;
constexpr std::uint8_t kCnameItem = 1;
constexpr std::uint64_t kUnixToNtpSeconds = 2208988800u;  // 1900 to 1970
constexpr std::size_t kMaxCname = 255;

void put_be16(std::vector<std::uint8_t> &out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_be32(std::vector<std::uint8_t> &out, std::uint32_t v) {
  put_be16(out, static_cast<std::uint16_t>(v >> 16));
  put_be16(out, static_cast<std::uint16_t>(v));
}

// Writes the length field of the packet that starts at start.
void finish_length(std::vector<std::uint8_t> &out, std::size_t start) {
  // RTCP counts 32-bit words less one, so the 28-byte sender report gets 28 / 4 - 1 = 6.
  const std::size_t words = (out.size() - start) / 4 - 1;
  out[start + 2] = static_cast<std::uint8_t>(words >> 8);
  out[start + 3] = static_cast<std::uint8_t>(words);
}

}  // namespace

std::uint64_t ntp_time_of(std::int64_t unix_us) {
  // A negative time becomes 0; cast directly, it would wrap to a huge value.
  const auto us = static_cast<std::uint64_t>(std::max<std::int64_t>(unix_us, 0));
  const std::uint64_t seconds = us / 1000000 + kUnixToNtpSeconds;
  // Scales microseconds to units of 1/2^32 second: 500000 gives 0x80000000. The shifted value
  // stays below 2^52, so it cannot overflow.
  const std::uint64_t fraction = ((us % 1000000) << 32) / 1000000;
  return seconds << 32 | fraction;
}

std::vector<std::uint8_t> compound_report(const SenderState &state, std::string_view cname, bool bye) {
  std::vector<std::uint8_t> out;
  out.push_back(kVersionNoCount);
  out.push_back(kRtcpSenderReport);
  put_be16(out, 0);
  put_be32(out, state.ssrc);
  put_be32(out, static_cast<std::uint32_t>(state.ntp_time >> 32));
  put_be32(out, static_cast<std::uint32_t>(state.ntp_time));
  put_be32(out, state.rtp_timestamp);
  put_be32(out, state.packets);
  put_be32(out, state.octets);
  finish_length(out, 0);

  const std::size_t sdes = out.size();
  // The item's length field is a single byte, so a longer name is cut.
  cname = cname.substr(0, kMaxCname);
  out.push_back(kVersionOneItem);
  out.push_back(kRtcpSourceDescription);
  put_be16(out, 0);
  put_be32(out, state.ssrc);
  out.push_back(kCnameItem);
  out.push_back(static_cast<std::uint8_t>(cname.size()));
  out.insert(out.end(), cname.begin(), cname.end());
  // One zero is needed even when the size is already a multiple of four: a 2-byte name makes 12
  // bytes and gets four zeros, a 3-byte name makes 13 and gets three.
  do out.push_back(0);  // the end of the item list, then padding
  while (out.size() % 4 != 0);
  finish_length(out, sdes);

  if (bye) {
    const std::size_t start = out.size();
    out.push_back(kVersionOneItem);
    out.push_back(kRtcpGoodbye);
    put_be16(out, 0);
    put_be32(out, state.ssrc);
    finish_length(out, start);
  }
  return out;
}

}  // namespace tlx::rtsp
