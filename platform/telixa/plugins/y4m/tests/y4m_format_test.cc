// The YUV4MPEG2 header line written and read back, and its refusals.
#include "y4m_format.h"

#include <gtest/gtest.h>

namespace {

using namespace tlx::y4m;

// Runs each case both ways: the header must give exactly this line, and the line must give back an
// equal header, so a field lost in either direction fails.
TEST(Y4mHeader, WorkedLinesAndFrameSizes) {
  struct Case {
    Header header;
    const char *line;
    std::uint64_t frame_size;
  };
  // The odd sizes pin down the rounding of chroma planes. At 5x3, 4:2:0 chroma is 3x2, so a frame
  // is 15 + 2 * 6 = 27 bytes; 4:2:2 halves the width only, giving 15 + 2 * 9 = 33.
  const Case cases[] = {
      {{16, 16, 25, 1, 1, 1, Interlace::kProgressive, Chroma::k420, ""},
       "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n",
       384},
      {{5, 3, 30000, 1001, 0, 0, Interlace::kTopFirst, Chroma::k420, ""},
       "YUV4MPEG2 W5 H3 F30000:1001 It A0:0 C420jpeg\n",
       27},
      {{5, 3, 1, 1, 4, 3, Interlace::kBottomFirst, Chroma::k422, ""}, "YUV4MPEG2 W5 H3 F1:1 Ib A4:3 C422\n", 33},
      {{2, 2, 10, 1, 1, 1, Interlace::kMixed, Chroma::k444, "made-here"},
       "YUV4MPEG2 W2 H2 F10:1 Im A1:1 C444 Xmade-here\n",
       12},
      {{7, 1, 5, 2, 1, 1, Interlace::kProgressive, Chroma::kMono, ""}, "YUV4MPEG2 W7 H1 F5:2 Ip A1:1 Cmono\n", 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(write_header(c.header), c.line);
    EXPECT_EQ(frame_size(c.header), c.frame_size);
    std::string line = c.line;
    // parse_header takes the line without its newline, while write_header ends with one.
    line.pop_back();
    Header back;
    std::string error;
    ASSERT_TRUE(parse_header(line, &back, &error)) << error;
    EXPECT_EQ(back, c.header);
  }
  EXPECT_EQ(frame_header(), "FRAME\n");
}

TEST(Y4mHeader, ReadsOtherSpellingsAndDefaults) {
  Header h;
  std::string error;
  ASSERT_TRUE(parse_header("YUV4MPEG2 W4 H2 F24:1 C420mpeg2 XYSCSS=420MPEG2", &h, &error)) << error;
  EXPECT_EQ(h.chroma, Chroma::k420);
  EXPECT_EQ(h.interlace, Interlace::kProgressive);
  EXPECT_EQ(h.comment, "YSCSS=420MPEG2");
}

TEST(Y4mHeader, RefusesMalformedLines) {
  struct Case {
    const char *line;
    const char *error;
  };
  // Each line breaks one rule, and the message is compared in full, so its wording is part of what
  // is tested. The doubled space yields an empty parameter, and the eleven-digit width does not
  // fit 32 bits.
  const Case cases[] = {
      {"YUV4MPEG W4 H2 F1:1", "not a YUV4MPEG2 header"},
      {"YUV4MPEG2X W4 H2 F1:1", "not a YUV4MPEG2 header"},
      {"YUV4MPEG2 W4  H2 F1:1", "empty header parameter"},
      {"YUV4MPEG2 W4 H2 F1:1 Q9", "unknown header parameter 'Q9'"},
      {"YUV4MPEG2 W0 H2 F1:1", "bad value in header parameter 'W0'"},
      {"YUV4MPEG2 W4x H2 F1:1", "bad value in header parameter 'W4x'"},
      {"YUV4MPEG2 W99999999999 H2 F1:1", "bad value in header parameter 'W99999999999'"},
      {"YUV4MPEG2 W4 H2 F1", "bad value in header parameter 'F1'"},
      {"YUV4MPEG2 W4 H2 F0:1", "bad value in header parameter 'F0:1'"},
      {"YUV4MPEG2 W4 H2 F1:1 Ix", "bad value in header parameter 'Ix'"},
      {"YUV4MPEG2 W4 H2 F1:1 C420p10", "colour space '420p10' is not supported"},
      {"YUV4MPEG2 W4 F1:1", "header lacks W, H or F"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Header h;
    std::string error;
    EXPECT_FALSE(parse_header(c.line, &h, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
