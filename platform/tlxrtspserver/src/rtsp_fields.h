// The header fields and URLs the server reads: Transport, Session, Range
// and the request URI's path with its stream control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tlx::rtsp {

// One transport the client can take, as the server chose it.
struct Transport {
  enum class Kind { kUdp, kInterleaved };
  Kind kind = Kind::kUdp;
  std::uint16_t client_rtp_port = 0;   // UDP: where RTP goes
  std::uint16_t client_rtcp_port = 0;  // UDP: where RTCP goes (RTP + 1 unless given)
  std::optional<std::uint8_t> channel;  // interleaved: the RTP channel asked for (RTCP is the next)
};

struct TransportChoice {
  std::optional<Transport> transport;
  std::string error;  // why none of the client's transports was taken (status 461)
};

// The first transport of a Transport header (alternatives split by ',')
// that the server takes: RTP/AVP or RTP/AVP/UDP unicast with client_port,
// or RTP/AVP/TCP with or without interleaved. Multicast, another mode than
// PLAY, other profiles, and a destination other than peer_address (the
// address of the client's connection) are refused: RTP goes only to the
// peer that asked for it.
TransportChoice choose_transport(std::string_view header, std::string_view peer_address);

// The session id of a Session header ("id;timeout=60" gives "id").
std::string_view session_id(std::string_view header);

// A Range header in normal play time: "npt=5-", "npt=5-8", "npt=now-",
// "npt=-8", with times in seconds ("12.5") or h:mm:ss ("0:01:02.5"). A
// start of "now" (or none) is empty: the stream goes on from where it is.
// Parameters after ';' are not read. Empty for another unit, a malformed
// time, or an end before the start.
struct NptRange {
  std::optional<std::uint64_t> start_ns;
  std::optional<std::uint64_t> end_ns;
};
std::optional<NptRange> parse_range(std::string_view header);

// The path of a request URI: "rtsp://host:port/a/b?q" and "/a/b" give
// "/a/b"; a trailing '/' is dropped. Empty for a URI with another scheme
// or no path.
std::string request_path(std::string_view uri);

// A path split into the media's path and the stream it names:
// "/test/stream=1" is "/test" and 1; "/test" is "/test" and no stream.
struct StreamPath {
  std::string media;
  std::optional<unsigned> stream;
};
StreamPath split_stream(std::string_view path);

}  // namespace tlx::rtsp
