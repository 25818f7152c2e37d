// The session description a DESCRIBE answers with: one stream per
// packetizer, audio (L16) or raw video, each with its RTP map (and for
// video its format parameters and frame rate) and its control URL
// "stream=N".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlx::rtsp {

struct SdpStream {
  enum class Kind { kAudio, kVideo };
  Kind kind = Kind::kAudio;
  unsigned payload_type = 96;
  int clock_rate = 0;
  int channels = 0;  // audio
  // Video: what the raw video payload states of its frames.
  int width = 0, height = 0;
  std::string sampling, depth, colorimetry;
  int framerate_num = 0, framerate_den = 0;  // 0/0 when unknown
};

// origin_address is the server's IPv4 address; duration_ns is empty for a
// stream of unknown length ("a=range:npt=0-").
std::string build_sdp(const std::string &origin_address, std::uint64_t session_version,
                      std::optional<std::uint64_t> duration_ns, const std::vector<SdpStream> &streams);

// NPT seconds with millisecond precision: 2500000000 ns gives "2.500".
std::string npt_seconds(std::uint64_t ns);

}  // namespace tlx::rtsp
