// Pixel format conversion: worked bytes and round trips through every
// pair of formats.
#include <gtest/gtest.h>
#include <tlx/video/video_convert.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using tlx::video::convert_frame;

constexpr TlxVideoFormat kFormats[] = {TLX_VIDEO_FORMAT_I420, TLX_VIDEO_FORMAT_Y42B, TLX_VIDEO_FORMAT_Y444,
                                       TLX_VIDEO_FORMAT_GRAY8, TLX_VIDEO_FORMAT_UYVY};

TlxVideoInfo info_of(TlxVideoFormat format, int width, int height) {
  TlxVideoInfo info;
  EXPECT_TRUE(tlx_video_info_set_format(&info, format, width, height));
  return info;
}

Bytes convert(TlxVideoFormat from, const Bytes &in, TlxVideoFormat to, int width, int height) {
  TlxVideoInfo a = info_of(from, width, height), b = info_of(to, width, height);
  Bytes out(b.size, 0xee);
  EXPECT_TRUE(convert_frame(a, in, b, out));
  return out;
}

TEST(ConvertFrame, WorkedBytes) {
  struct Case {
    const char *name;
    TlxVideoFormat from, to;
    int width, height;
    Bytes in, out;
  };
  const Case cases[] = {
      {"4:4:4 to packed 4:2:2 averages pairs",
       TLX_VIDEO_FORMAT_Y444,
       TLX_VIDEO_FORMAT_UYVY,
       2,
       1,
       {1, 2, 10, 21, 30, 40},
       {16, 1, 35, 2}},
      {"packed 4:2:2 to 4:4:4 repeats chroma",
       TLX_VIDEO_FORMAT_UYVY,
       TLX_VIDEO_FORMAT_Y444,
       2,
       1,
       {16, 1, 35, 2},
       {1, 2, 16, 16, 35, 35}},
      {"4:4:4 to 4:2:0 averages rows, then pairs",
       TLX_VIDEO_FORMAT_Y444,
       TLX_VIDEO_FORMAT_I420,
       2,
       2,
       {1, 2, 3, 4, 10, 11, 12, 14, 20, 20, 20, 20},
       {1, 2, 3, 4, 12, 20}},
      {"grey gains neutral chroma",
       TLX_VIDEO_FORMAT_GRAY8,
       TLX_VIDEO_FORMAT_I420,
       3,
       1,
       {7, 8, 9},
       {7, 8, 9, 128, 128, 128, 128}},
      {"4:2:0 to grey keeps luma",
       TLX_VIDEO_FORMAT_I420,
       TLX_VIDEO_FORMAT_GRAY8,
       2,
       2,
       {1, 2, 3, 4, 50, 60},
       {1, 2, 3, 4}},
      {"odd width: the last chroma sample stands alone",
       TLX_VIDEO_FORMAT_Y444,
       TLX_VIDEO_FORMAT_Y42B,
       3,
       1,
       {1, 2, 3, 10, 20, 31, 5, 5, 5},
       {1, 2, 3, 15, 31, 5, 5}},
      {"odd width packed: the spare luma byte repeats",
       TLX_VIDEO_FORMAT_GRAY8,
       TLX_VIDEO_FORMAT_UYVY,
       3,
       1,
       {1, 2, 3},
       {128, 1, 128, 2, 128, 3, 128, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert(c.from, c.in, c.to, c.width, c.height), c.out);
  }
}

// A picture whose chroma is constant over each 2 x 2 block loses nothing in
// any format that has chroma, so every path that keeps chroma comes back whole.
TEST(ConvertFrame, BlockFlatPicturesSurviveEveryPair) {
  const int width = 6, height = 4;
  TlxVideoInfo full = info_of(TLX_VIDEO_FORMAT_Y444, width, height);
  Bytes picture(full.size);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture[y * width + x] = static_cast<std::uint8_t>(16 + 9 * x + 31 * y);
      picture[width * height + y * width + x] = static_cast<std::uint8_t>(40 + 50 * (x / 2) + 7 * (y / 2));
      picture[2 * width * height + y * width + x] = static_cast<std::uint8_t>(200 - 30 * (x / 2) - 11 * (y / 2));
    }
  }
  for (TlxVideoFormat a : kFormats) {
    if (a == TLX_VIDEO_FORMAT_GRAY8) continue;
    Bytes in_a = convert(TLX_VIDEO_FORMAT_Y444, picture, a, width, height);
    for (TlxVideoFormat b : kFormats) {
      SCOPED_TRACE(std::string(tlx_video_format_to_string(a)) + " to " + tlx_video_format_to_string(b));
      Bytes in_b = convert(a, in_a, b, width, height);
      Bytes back = convert(b, in_b, TLX_VIDEO_FORMAT_Y444, width, height);
      if (b == TLX_VIDEO_FORMAT_GRAY8) {
        EXPECT_EQ(Bytes(back.begin(), back.begin() + width * height),
                  Bytes(picture.begin(), picture.begin() + width * height));
        EXPECT_EQ(Bytes(back.begin() + width * height, back.end()), Bytes(2 * width * height, 128));
      } else {
        EXPECT_EQ(back, picture);
      }
    }
  }
}

TEST(ConvertFrame, RefusesMismatchedSizesAndShortBuffers) {
  TlxVideoInfo a = info_of(TLX_VIDEO_FORMAT_I420, 4, 4), b = info_of(TLX_VIDEO_FORMAT_Y444, 4, 2);
  Bytes in(a.size), out(48);
  EXPECT_FALSE(convert_frame(a, in, b, out));
  TlxVideoInfo c = info_of(TLX_VIDEO_FORMAT_Y444, 4, 4);
  Bytes short_out(c.size - 1);
  EXPECT_FALSE(convert_frame(a, in, c, short_out));
  Bytes short_in(a.size - 1), enough(c.size);
  EXPECT_FALSE(convert_frame(a, short_in, c, enough));
}

}  // namespace
