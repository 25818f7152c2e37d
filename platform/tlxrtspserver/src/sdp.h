// The session description a DESCRIBE answers with: one audio stream per
// packetizer, each with its RTP map and its control URL "stream=N".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlx::rtsp {

struct SdpStream {
  unsigned payload_type = 96;
  int clock_rate = 0;
  int channels = 0;
};

// origin_address is the server's IPv4 address; duration_ns is empty for a
// stream of unknown length ("a=range:npt=0-").
std::string build_sdp(const std::string &origin_address, std::uint64_t session_version,
                      std::optional<std::uint64_t> duration_ns, const std::vector<SdpStream> &streams);

// NPT seconds with millisecond precision: 2500000000 ns gives "2.500".
std::string npt_seconds(std::uint64_t ns);

}  // namespace tlx::rtsp
