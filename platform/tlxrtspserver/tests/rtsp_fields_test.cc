// Transport choice (what a client may ask for and what is refused),
// session ids, Range headers, request paths and the session description.
#include "rtsp_fields.h"

#include <gtest/gtest.h>

#include <tuple>

#include "sdp.h"

namespace {

using tlx::rtsp::choose_transport;
using Kind = tlx::rtsp::Transport::Kind;

TEST(RtspFieldsTest, TransportsTheServerTakes) {
  struct Case {
    const char *header;
    Kind kind;
    unsigned rtp, rtcp;
    // Kept as an int so that -1 stays distinct from channel 0, which a client may ask for.
    int channel;  // -1: none asked
  };
  // A lone client_port takes the next port for RTCP, so 6000 gives 6001, while a given pair is
  // kept even with a gap, as in 7000-7003. Protocol names match in either case. In a
  // comma-separated list, entries the server cannot serve are passed over for a later one, as the
  // multicast and SAVP cases show.
  const Case cases[] = {
      {"RTP/AVP;unicast;client_port=5000-5001", Kind::kUdp, 5000, 5001, -1},
      {"RTP/AVP/UDP;unicast;client_port=6000;mode=\"PLAY\"", Kind::kUdp, 6000, 6001, -1},
      {"rtp/avp;client_port=7000-7003;destination=127.0.0.1", Kind::kUdp, 7000, 7003, -1},
      {"RTP/AVP/TCP;unicast;interleaved=4-5", Kind::kInterleaved, 0, 0, 4},
      {"RTP/AVP/TCP;unicast", Kind::kInterleaved, 0, 0, -1},
      {"RTP/AVP;multicast, RTP/AVP/TCP;interleaved=0-1", Kind::kInterleaved, 0, 0, 0},
      {"RTP/SAVP;unicast;client_port=1-2,RTP/AVP;unicast;client_port=8000-8001", Kind::kUdp, 8000, 8001, -1},
  };
  for (const Case &c : cases) {
    // The second argument is the peer's address. The case with a destination passes because it
    // names that same address.
    auto choice = choose_transport(c.header, "127.0.0.1");
    // Has to stop the test on failure, since the checks below dereference the transport.
    ASSERT_TRUE(choice.transport) << c.header << ": " << choice.error;
    EXPECT_EQ(choice.transport->kind, c.kind) << c.header;
    EXPECT_EQ(choice.transport->client_rtp_port, c.rtp) << c.header;
    EXPECT_EQ(choice.transport->client_rtcp_port, c.rtcp) << c.header;
    EXPECT_EQ(choice.transport->channel ? int{*choice.transport->channel} : -1, c.channel) << c.header;
  }
}

TEST(RtspFieldsTest, TransportsTheServerRefuses) {
  // The limits hold for the pair, not just the first number: a lone interleaved=255 would need
  // channel 256 for RTCP, and an interleaved frame has one byte for its channel. Digits followed
  // by other text, as in 50x0, are refused rather than read as 50.
  const char *refused[] = {
      "RTP/AVP;multicast;port=5000-5001",
      "RTP/AVP;unicast;client_port=5000-5001;destination=10.1.2.3",  // RTP only to the peer
      "RTP/AVP;unicast;client_port=5000-5001;mode=RECORD",
      "RTP/AVP;unicast",                         // nowhere to send
      "RTP/AVP;unicast;client_port=0-1",
      "RTP/AVP;unicast;client_port=65536-65537",
      "RTP/AVP;unicast;client_port=65535",       // no port after it
      "RTP/AVP;unicast;client_port=50x0",
      "RTP/AVP/TCP;interleaved=256-257",
      "RTP/AVP/TCP;interleaved=255",
      "RAW/RAW/UDP;unicast;client_port=5000",
      "",
  };
  for (const char *header : refused) {
    auto choice = choose_transport(header, "127.0.0.1");
    EXPECT_FALSE(choice.transport) << header;
    EXPECT_FALSE(choice.error.empty()) << header;
  }
}

TEST(RtspFieldsTest, SessionIdsAndPaths) {
  EXPECT_EQ(tlx::rtsp::session_id("0123456789abcdef;timeout=60"), "0123456789abcdef");
  EXPECT_EQ(tlx::rtsp::session_id(" abc "), "abc");

  struct PathCase {
    const char *uri, *path;
  };
  // The query is cut off and a trailing slash dropped, but a bare root keeps its slash. The result
  // is empty when the URI has no path, has another scheme or is "*".
  const PathCase paths[] = {
      {"rtsp://127.0.0.1:8554/test", "/test"},
      {"RTSP://host/test/", "/test"},
      {"rtsp://host/test/stream=0?x=1", "/test/stream=0"},
      {"/test", "/test"},
      {"rtsp://host", ""},
      {"http://host/test", ""},
      {"*", ""},
      {"rtsp://host/", "/"},
  };
  for (const PathCase &c : paths) EXPECT_EQ(tlx::rtsp::request_path(c.uri), c.path) << c.uri;

  auto stream = tlx::rtsp::split_stream("/test/stream=1");
  EXPECT_EQ(stream.media, "/test");
  EXPECT_EQ(stream.stream, 1u);
  // Without a usable stream suffix the path comes back whole as the media path. That covers a
  // missing number, a non-digit, too many digits, and "/stream=0", which would leave the media
  // path empty.
  for (const char *whole : {"/test", "/test/stream=", "/test/stream=x", "/test/stream=123456", "/stream=0"}) {
    auto split = tlx::rtsp::split_stream(whole);
    EXPECT_EQ(split.media, whole);
    EXPECT_FALSE(split.stream) << whole;
  }
}

TEST(RtspFieldsTest, PlayRanges) {
  constexpr std::uint64_t kS = 1000000000;
  constexpr std::int64_t kNone = -1;
  struct Case {
    const char *header;
    std::int64_t start, end;  // ns; kNone: not given
  };
  // An absent start or end stays apart from zero: "now" and a leading "-" both give no start.
  // 1:02:03.5 is 3600 + 120 + 3 = 3723 seconds and a half. A tenth decimal is accepted but adds
  // nothing, as nanoseconds end at the ninth, and what follows a semicolon is ignored.
  const Case taken[] = {
      {"npt=5-", 5 * kS, kNone},
      {"npt=5.000-", 5 * kS, kNone},
      {"npt=5-8", 5 * kS, 8 * kS},
      {"NPT=0.25 - 1.5", kS / 4, 3 * kS / 2},
      {"npt=now-", kNone, kNone},
      {"npt=now-2", kNone, 2 * kS},
      {"npt=-2.5", kNone, 5 * kS / 2},
      {"npt=1:02:03.5-", 3723 * kS + kS / 2, kNone},
      {"npt=0.1234567891-", 123456789, kNone},
      {"npt=3-;time=19970123T143720Z", 3 * kS, kNone},
  };
  for (const Case &c : taken) {
    auto range = tlx::rtsp::parse_range(c.header);
    ASSERT_TRUE(range) << c.header;
    EXPECT_EQ(range->start_ns ? static_cast<std::int64_t>(*range->start_ns) : kNone, c.start) << c.header;
    EXPECT_EQ(range->end_ns ? static_cast<std::int64_t>(*range->end_ns) : kNone, c.end) << c.header;
  }
  // The dash is required, a decimal point needs digits on both sides, and minutes and seconds stay
  // below 60 with two digits for the minutes. The end must lie after the start, so 5-5 is refused
  // as well as 8-5. The longest number is about 10^13 seconds, or 10^22 ns, which 64 bits cannot
  // hold.
  for (const char *refused : {"", "npt=", "npt=5", "npt=-", "clock=19961108T142300Z-", "smpte=0:10:20-",
                              "npt=x-", "npt=5-x", "npt=-1-", "npt=1.-", "npt=.5-", "npt=1:2:3-", "npt=0:60:00-",
                              "npt=0:00:61-", "npt=8-5", "npt=5-5", "npt=now-0", "npt=9999999999999-",
                              "npt=1e3-"}) {
    EXPECT_FALSE(tlx::rtsp::parse_range(refused)) << refused;
  }
}

TEST(RtspFieldsTest, SessionDescription) {
  using Stream = tlx::rtsp::SdpStream;
  // Leaves kind at its default, which the expected text shows to be audio.
  auto audio = [](unsigned payload_type, int rate, int channels) {
    Stream s;
    s.payload_type = payload_type;
    s.clock_rate = rate;
    s.channels = channels;
    return s;
  };
  Stream video;
  video.kind = Stream::Kind::kVideo;
  video.payload_type = 98;
  video.clock_rate = 90000;
  video.width = 320;
  video.height = 240;
  video.sampling = "YCbCr-4:2:2";
  video.depth = "8";
  video.colorimetry = "BT601-5";
  video.framerate_num = 30000;
  video.framerate_den = 1001;
  // Control names follow the position in the list, not the payload type: the third stream is
  // stream=2 with payload 98. The duration of 2500000000 ns becomes 2.500, and 30000/1001 is
  // written as 29.97.
  EXPECT_EQ(tlx::rtsp::build_sdp("127.0.0.1", 42, 2500000000u, {audio(96, 8000, 1), audio(97, 48000, 2), video}),
            "v=0\r\no=- 42 1 IN IP4 127.0.0.1\r\ns=Media stream\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "a=control:*\r\na=range:npt=0-2.500\r\n"
            "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 L16/8000/1\r\na=control:stream=0\r\n"
            "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 L16/48000/2\r\na=control:stream=1\r\n"
            "m=video 0 RTP/AVP 98\r\na=rtpmap:98 raw/90000\r\n"
            "a=fmtp:98 sampling=YCbCr-4:2:2; width=320; height=240; depth=8; colorimetry=BT601-5\r\n"
            "a=framerate:29.97\r\na=control:stream=2\r\n");
  // The frame rate as it is, whole or in decimals; none when unknown.
  for (auto [num, den, line] : {std::tuple{25, 1, "a=framerate:25\r\n"}, std::tuple{50, 4, "a=framerate:12.5\r\n"},
                                std::tuple{24000, 1001, "a=framerate:23.976\r\n"}, std::tuple{0, 0, ""}}) {
    Stream v = video;
    v.framerate_num = num;
    v.framerate_den = den;
    const std::string sdp = tlx::rtsp::build_sdp("127.0.0.1", 1, std::nullopt, {v});
    // The text searched for is 21 bytes long, 19 characters and the line end, so this points just
    // after it. What lies between there and the control line is the frame rate line, or nothing.
    const std::size_t at = sdp.find("colorimetry=BT601-5\r\n") + 21;
    EXPECT_EQ(sdp.substr(at, sdp.find("a=control:stream=0") - at), line) << num << "/" << den;
  }
  // An unknown duration leaves the range open at its end.
  EXPECT_NE(tlx::rtsp::build_sdp("127.0.0.1", 1, std::nullopt, {}).find("a=range:npt=0-\r\n"), std::string::npos);
  EXPECT_EQ(tlx::rtsp::npt_seconds(0), "0.000");
  EXPECT_EQ(tlx::rtsp::npt_seconds(61234000000u), "61.234");
}

}  // namespace
