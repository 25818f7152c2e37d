/*
 * Checks the SubRip reader at two levels: parse_timing on single lines, and Parser on whole texts
 * through read(), which feeds them in pieces of a chosen size and then finishes. Expected times
 * are written in milliseconds and scaled by kMs to the nanoseconds the reader gives.
 */
#include "srt_format.h"

#include <gtest/gtest.h>

namespace tlx::srt {
namespace {

constexpr std::uint64_t kMs = 1000000;

std::vector<Cue> read(std::string_view text, std::size_t chunk, std::vector<std::string> *skipped) {
  Parser parser;
  std::vector<Cue> cues;
  // The piece size must not be zero, or the loop would never advance.
  for (std::size_t at = 0; at < text.size(); at += chunk) parser.feed(text.substr(at, chunk), &cues, skipped);
  parser.finish(&cues, skipped);
  return cues;
}

TEST(SrtFormat, ReadsTimingLines) {
  struct Case {
    const char *line;
    bool ok;
    std::uint64_t start, end;
  };
  // The second case covers short fractions and trailing text: 01:02:03.4 is 3723 s and 400 ms, and
  // the position after the end time is ignored.
  const Case cases[] = {
      {"00:00:01,500 --> 00:00:03,000", true, 1500 * kMs, 3000 * kMs},
      {"01:02:03.4 --> 01:02:04.45 X1:10 X2:20", true, 3723400 * kMs, 3724450 * kMs},
      {"0:0:1,000-->0:0:2,000", true, 1000 * kMs, 2000 * kMs},
      {"00:00:03,000 --> 00:00:01,000", false, 0, 0},  // ends before it starts
      {"00:61:00,000 --> 00:62:00,000", false, 0, 0},
      {"00:00:01,000 -> 00:00:02,000", false, 0, 0},
      {"hello", false, 0, 0},
  };
  for (const Case &c : cases) {
    std::uint64_t start = 0, end = 0;
    EXPECT_EQ(parse_timing(c.line, &start, &end), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(start, c.start) << c.line;
      EXPECT_EQ(end, c.end) << c.line;
    }
  }
}

// The same two cues however the file is written and cut.
TEST(SrtFormat, ToleratesByteOrderMarkCrlfAndAMissingLastBlankLine) {
  const std::string forms[] = {
      "1\n00:00:00,100 --> 00:00:00,400\nHello\n\n2\n00:00:00,500 --> 00:00:00,900\nWorld\nline2\n\n",
      "\xEF\xBB\xBF" "1\r\n00:00:00,100 --> 00:00:00,400\r\nHello\r\n\r\n2\r\n00:00:00,500 --> 00:00:00,900\r\nWorld\r\nline2\r\n",
      "\n\n00:00:00,100 --> 00:00:00,400\nHello\n\n\n\n00:00:00,500 --> 00:00:00,900\nWorld\nline2",
  };
  for (const std::string &text : forms) {
    // One byte at a time splits the byte-order mark and each CRLF across feeds; the full size
    // delivers everything in one call. The third form ends without a newline, so its last line
    // comes out only through finish.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, text.size()}) {
      std::vector<std::string> skipped;
      const std::vector<Cue> cues = read(text, chunk, &skipped);
      ASSERT_EQ(cues.size(), 2u) << text;
      EXPECT_EQ(cues[0].start, 100 * kMs);
      EXPECT_EQ(cues[0].end, 400 * kMs);
      EXPECT_EQ(cues[0].text, "Hello");
      EXPECT_EQ(cues[1].text, "World\nline2");
      EXPECT_TRUE(skipped.empty());
    }
  }
}

TEST(SrtFormat, SkipsACueWithABadTimingLineAndKeepsTheRest) {
  std::vector<std::string> skipped;
  const std::vector<Cue> cues =
      read("1\n00:00:xx,000 --> 00:00:01,000\nlost\ntoo\n\n2\n00:00:02,000 --> 00:00:03,000\nkept\n", 4, &skipped);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, "kept");
  // Just the timing line is reported, once: the counter before it and the two text lines after it
  // are dropped silently.
  EXPECT_EQ(skipped, std::vector<std::string>{"00:00:xx,000 --> 00:00:01,000"});
}

}  // namespace
}  // namespace tlx::srt
