#include "sdp.h"

namespace tlx::rtsp {

std::string npt_seconds(std::uint64_t ns) {
  const std::uint64_t ms = ns / 1000000;
  std::string frac = std::to_string(ms % 1000);
  return std::to_string(ms / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

std::string build_sdp(const std::string &origin_address, std::uint64_t session_version,
                      std::optional<std::uint64_t> duration_ns, const std::vector<SdpStream> &streams) {
  const std::string version = std::to_string(session_version);
  std::string sdp = "v=0\r\n";
  sdp += "o=- " + version + " 1 IN IP4 " + origin_address + "\r\n";
  sdp += "s=Media stream\r\n";
  sdp += "c=IN IP4 " + origin_address + "\r\n";
  sdp += "t=0 0\r\n";
  sdp += "a=control:*\r\n";
  sdp += "a=range:npt=0-" + (duration_ns ? npt_seconds(*duration_ns) : std::string()) + "\r\n";
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const SdpStream &s = streams[i];
    const std::string pt = std::to_string(s.payload_type);
    sdp += "m=audio 0 RTP/AVP " + pt + "\r\n";
    sdp += "a=rtpmap:" + pt + " L16/" + std::to_string(s.clock_rate) + "/" + std::to_string(s.channels) + "\r\n";
    sdp += "a=control:stream=" + std::to_string(i) + "\r\n";
  }
  return sdp;
}

}  // namespace tlx::rtsp
