/*
 * Turns stream descriptions into SDP text and nanosecond times into NPT seconds. build_sdp writes
 * the session-level lines, then for each stream a media block followed by its control line.
 * npt_seconds also serves the Range headers of the server's replies, so both print times alike.
 */
#include "sdp.h"

namespace tlx::rtsp {

std::string npt_seconds(std::uint64_t ns) {
  // Cuts to whole milliseconds, so the printed time is never past the real one: 1999999 ns gives
  // "0.001".
  const std::uint64_t ms = ns / 1000000;
  std::string frac = std::to_string(ms % 1000);
  return std::to_string(ms / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

namespace {

std::string audio_lines(const SdpStream &s) {
  const std::string pt = std::to_string(s.payload_type);
  return "m=audio 0 RTP/AVP " + pt + "\r\n" + "a=rtpmap:" + pt + " L16/" + std::to_string(s.clock_rate) + "/" +
         std::to_string(s.channels) + "\r\n";
}

// Frames a second with up to three decimals, whatever the locale: 25/1
// gives "25", 30000/1001 "29.97".
std::string frame_rate(int num, int den) {
  // Widened before multiplying, and half of den rounds to nearest: 30000/1001 gives 29970. den
  // must be positive.
  const std::uint64_t milli = (static_cast<std::uint64_t>(num) * 1000 + static_cast<std::uint64_t>(den) / 2) /
                              static_cast<std::uint64_t>(den);
  std::string rate = std::to_string(milli / 1000);
  if (milli % 1000 != 0) {
    std::string frac = std::to_string(milli % 1000);
    // Keeps leading zeros: 12050 leaves "50", padded to "050", then cut to "05" for "12.05".
    frac = std::string(3 - frac.size(), '0') + frac;
    while (frac.back() == '0') frac.pop_back();
    rate += "." + frac;
  }
  return rate;
}

std::string video_lines(const SdpStream &s) {
  const std::string pt = std::to_string(s.payload_type);
  std::string lines = "m=video 0 RTP/AVP " + pt + "\r\n";
  lines += "a=rtpmap:" + pt + " raw/" + std::to_string(s.clock_rate) + "\r\n";
  lines += "a=fmtp:" + pt + " sampling=" + s.sampling + "; width=" + std::to_string(s.width) +
           "; height=" + std::to_string(s.height) + "; depth=" + s.depth + "; colorimetry=" + s.colorimetry + "\r\n";
  // Also keeps a zero den from the division in frame_rate.
  if (s.framerate_num > 0 && s.framerate_den > 0) {
    lines += "a=framerate:" + frame_rate(s.framerate_num, s.framerate_den) + "\r\n";
  }
  return lines;
}

}  // namespace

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
    sdp += s.kind == SdpStream::Kind::kVideo ? video_lines(s) : audio_lines(s);
    // Position in streams is the number SETUP receives, so the order must match the media's.
    sdp += "a=control:stream=" + std::to_string(i) + "\r\n";
  }
  return sdp;
}

}  // namespace tlx::rtsp
