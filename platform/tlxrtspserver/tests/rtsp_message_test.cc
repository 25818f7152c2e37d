// The request parser on whole, split and malformed input, and the
// responses the server writes.
#include "rtsp_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tlx::rtsp::Limits;
using tlx::rtsp::parse_request;
using tlx::rtsp::ParseStatus;

TEST(RtspMessageTest, AWholeRequestWithHeadersAndBody) {
  const std::string text =
      "GET_PARAMETER rtsp://127.0.0.1:8554/test RTSP/1.0\r\nCSeq: 7\r\nSession:  abc;timeout=60 \r\n"
      "content-length: 5\r\n\r\nhelloOPTIONS";
  auto r = parse_request(text);
  ASSERT_EQ(r.status, ParseStatus::kRequest) << r.error;
  // The seven bytes of OPTIONS begin the next request, so they must stay unconsumed and out of the
  // body.
  EXPECT_EQ(r.consumed, text.size() - 7);
  EXPECT_EQ(r.request.method, "GET_PARAMETER");
  EXPECT_EQ(r.request.uri, "rtsp://127.0.0.1:8554/test");
  EXPECT_EQ(r.request.version, "RTSP/1.0");
  ASSERT_NE(r.request.header("cseq"), nullptr);
  EXPECT_EQ(*r.request.header("CSEQ"), "7");
  // The blanks around the value are stripped, two before it and one after; names match in any
  // case.
  EXPECT_EQ(*r.request.header("Session"), "abc;timeout=60");
  EXPECT_EQ(r.request.body, "hello");
  EXPECT_EQ(r.request.header("Transport"), nullptr);
}

TEST(RtspMessageTest, BareLineFeedsAndBlankLinesBetweenRequests) {
  // The blank lines in front are skipped, and a bare line feed ends a line as well as a CRLF does.
  auto r = parse_request("\r\n\r\nOPTIONS * RTSP/1.0\nCSeq: 1\n\n");
  ASSERT_EQ(r.status, ParseStatus::kRequest) << r.error;
  EXPECT_EQ(r.request.uri, "*");
}

// Every prefix of a request is incomplete, never an error: a request may
// arrive a byte at a time.
TEST(RtspMessageTest, EveryPrefixIsIncomplete) {
  const std::string text = "SETUP rtsp://h/test/stream=0 RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 3\r\n\r\nabc";
  // Starts with an empty buffer and stops one byte short of the whole. The last prefixes have a
  // complete head and a cut body, which must wait too.
  for (std::size_t n = 0; n < text.size(); ++n) {
    EXPECT_EQ(parse_request(std::string_view(text).substr(0, n)).status, ParseStatus::kIncomplete) << n;
  }
  EXPECT_EQ(parse_request(text).status, ParseStatus::kRequest);
}

TEST(RtspMessageTest, InterleavedFramesAreSkippedWhole) {
  // The explicit length keeps the zero byte, which would otherwise end the string. After the
  // dollar sign come channel 1 and a two-byte length, high byte first, of 3, so the frame takes 4
  // + 3 = 7 bytes.
  const std::string frame = std::string("$\x01\x00\x03", 4) + "abc";
  auto r = parse_request(frame + "OPTIONS");
  EXPECT_EQ(r.status, ParseStatus::kInterleaved);
  EXPECT_EQ(r.consumed, 7u);
  // Three bytes cut the frame's header short, six cut its payload; neither may be consumed yet.
  EXPECT_EQ(parse_request(frame.substr(0, 3)).status, ParseStatus::kIncomplete);
  EXPECT_EQ(parse_request(frame.substr(0, 6)).status, ParseStatus::kIncomplete);
}

TEST(RtspMessageTest, MalformedRequestsGetTheirStatus) {
  struct Case {
    const char *name;
    std::string text;
    int code;
    // Whether the error result still carries the request's CSeq, for a response to repeat.
    bool has_cseq;
  };
  const std::string long_uri(5000, 'a');
  std::string many_headers = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n";
  // Together with CSeq this makes 65 headers, more than the default limits take.
  for (int i = 0; i < 64; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
  many_headers += "\r\n";
  // CSeq is reported only where the fault lies in Content-Length; a bad request line or header
  // gives none, even when a good CSeq stands before it. The 20-digit length is beyond 2^64, about
  // 1.8 * 10^19, and must give 413 rather than wrap to a small number. The long line without an
  // end is an error at once, since waiting for its end would let the buffer grow without bound.
  const Case cases[] = {
      {"two words", "OPTIONS *\r\nCSeq: 1\r\n\r\n", 400, false},
      {"four words", "OPTIONS * RTSP/1.0 x\r\nCSeq: 1\r\n\r\n", 400, false},
      {"double space", "OPTIONS  * RTSP/1.0\r\nCSeq: 1\r\n\r\n", 400, false},
      {"method with a separator", "OPT(IONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", 400, false},
      {"HTTP version", "OPTIONS * HTTP/1.1\r\nCSeq: 1\r\n\r\n", 400, false},
      {"RTSP 2.0", "OPTIONS * RTSP/2.0\r\nCSeq: 1\r\n\r\n", 505, false},
      {"control byte in the URI", std::string("OPTIONS /a\x01 RTSP/1.0\r\nCSeq: 1\r\n\r\n"), 400, false},
      {"no CSeq", "OPTIONS * RTSP/1.0\r\n\r\n", 400, false},
      {"CSeq not a number", "OPTIONS * RTSP/1.0\r\nCSeq: one\r\n\r\n", 400, false},
      {"header without colon", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nBroken\r\n\r\n", 400, false},
      {"folded header", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n more\r\n\r\n", 400, false},
      {"space before colon", "OPTIONS * RTSP/1.0\r\nCSeq : 1\r\n\r\n", 400, false},
      {"control byte in a value", std::string("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX: a\x1b\r\n\r\n"), 400, false},
      {"negative length", "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\nContent-Length: -1\r\n\r\n", 400, true},
      {"lengths disagree",
       "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, true},
      {"body too large", "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 65537\r\n\r\n", 413, true},
      {"huge length", "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 99999999999999999999\r\n\r\n", 413, true},
      {"URI too long", "OPTIONS /" + long_uri + " RTSP/1.0\r\nCSeq: 1\r\n\r\n", 400, false},
      {"unterminated long line", "OPTIONS /" + long_uri, 400, false},
      {"too many headers", many_headers, 400, false},
  };
  for (const Case &c : cases) {
    auto r = parse_request(c.text);
    ASSERT_EQ(r.status, ParseStatus::kError) << c.name;
    EXPECT_EQ(r.error_code, c.code) << c.name << ": " << r.error;
    EXPECT_FALSE(r.error.empty()) << c.name;
    EXPECT_EQ(r.cseq.has_value(), c.has_cseq) << c.name;
  }
}

TEST(RtspMessageTest, TheHeadIsBoundedAsAWhole) {
  Limits limits;
  limits.max_head = 200;
  // The first two lines take 29 bytes and each further one 15, so thirteen of them bring the head
  // to 224. No single line is long, which leaves the total as the only limit exceeded.
  std::string text = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n";
  while (text.size() < 220) text += "X: 0123456789\r\n";
  EXPECT_EQ(parse_request(text, limits).status, ParseStatus::kError);  // still unterminated
  EXPECT_EQ(parse_request(text + "\r\n", limits).status, ParseStatus::kError);
  // Skipped blank lines count towards the head as well: 201 of them exceed 200, so a client
  // sending only line feeds gets an error instead of waiting for ever.
  EXPECT_EQ(parse_request(std::string(201, '\n'), limits).status, ParseStatus::kError);
}

TEST(RtspMessageTest, ResponsesCarryCSeqHeadersAndLength) {
  // Without a body no Content-Length is written.
  EXPECT_EQ(tlx::rtsp::format_response(454, std::string("4"), {}),
            "RTSP/1.0 454 Session Not Found\r\nCSeq: 4\r\n\r\n");
  // The length is taken from the body, five bytes with its line end, and follows the caller's
  // headers. With no CSeq given, that line is left out.
  EXPECT_EQ(tlx::rtsp::format_response(200, std::nullopt, {{"Content-Type", "application/sdp"}}, "v=0\r\n"),
            "RTSP/1.0 200 OK\r\nContent-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n");
  EXPECT_EQ(tlx::rtsp::format_response(400, std::nullopt, {}), "RTSP/1.0 400 Bad Request\r\n\r\n");
}

}  // namespace
