// Raw video caps read into TlxVideoInfo and back; frame layouts and the
// size bound.
#include <gtest/gtest.h>
#include <tlx/tlx.h>
#include <tlx/video/video.h>

#include <string>

namespace {

// Checks TlxVideoInfo from three sides: the plane layout set from a format and size, the fields
// read from caps and written back, and the caps that must be refused. The layout cases use an odd
// size so that the rounding of subsampled chroma shows in strides, offsets and totals. The refusal
// cases seed the struct before each call, so they also catch a failed read that alters it. The
// tests share no state, and the helper only renders caps for a failure message.
std::string caps_text(const TlxCaps *caps) {
  g_autofree gchar *text = tlx_caps_to_string(caps);
  // The std::string is built before the autofree cleanup runs, so the caller gets its own copy.
  return text;
}

TEST(VideoInfo, LayoutOfEachFormatAtAnOddSize) {
  struct Case {
    TlxVideoFormat format;
    int strides[3];
    gsize offsets[3];
    gsize size;
  };
  // 5 x 3 pixels: chroma of 4:2:0 is 3 x 2, of 4:2:2 3 x 3.
  const Case cases[] = {
      {TLX_VIDEO_FORMAT_I420, {5, 3, 3}, {0, 15, 21}, 27}, {TLX_VIDEO_FORMAT_Y42B, {5, 3, 3}, {0, 15, 24}, 33},
      {TLX_VIDEO_FORMAT_Y444, {5, 5, 5}, {0, 15, 30}, 45}, {TLX_VIDEO_FORMAT_GRAY8, {5, 0, 0}, {0, 0, 0}, 15},
      {TLX_VIDEO_FORMAT_UYVY, {12, 0, 0}, {0, 0, 0}, 36},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(tlx_video_format_to_string(c.format));
    TlxVideoInfo info;
    ASSERT_TRUE(tlx_video_info_set_format(&info, c.format, 5, 3));
    // Only planes the format has are compared; the zeros that fill the table for the others are
    // not checked.
    for (guint p = 0; p < info.finfo->n_planes; ++p) {
      EXPECT_EQ(info.stride[p], c.strides[p]) << p;
      EXPECT_EQ(info.offset[p], c.offsets[p]) << p;
    }
    EXPECT_EQ(info.size, c.size);
  }
}

TEST(VideoInfo, ReadsFixedCaps) {
  g_autoptr(TlxCaps) c = tlx_caps_from_string(
      "video/x-raw, format=(string)Y42B, width=(int)16, height=(int)8, framerate=(fraction)30000/1001, "
      "pixel-aspect-ratio=(fraction)4/3, interlace-mode=(string)interleaved, field-order=bottom-field-first");
  TlxVideoInfo info;
  ASSERT_TRUE(tlx_video_info_from_caps(&info, c));
  EXPECT_EQ(TLX_VIDEO_INFO_FORMAT(&info), TLX_VIDEO_FORMAT_Y42B);
  EXPECT_EQ(info.width, 16);
  EXPECT_EQ(info.height, 8);
  EXPECT_EQ(info.fps_n, 30000);
  EXPECT_EQ(info.fps_d, 1001);
  EXPECT_EQ(info.par_n, 4);
  EXPECT_EQ(info.par_d, 3);
  EXPECT_EQ(info.interlace_mode, TLX_VIDEO_INTERLACE_MODE_INTERLEAVED);
  EXPECT_EQ(info.field_order, TLX_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST);
  // 16 * 8 luma bytes plus two chroma planes of 8 * 8: 128 + 64 + 64.
  EXPECT_EQ(info.size, 256u);
  g_autoptr(TlxCaps) back = tlx_video_info_to_caps(&info);
  EXPECT_TRUE(tlx_caps_is_equal(back, c)) << caps_text(back);

  g_autoptr(TlxCaps) bare = tlx_caps_from_string("video/x-raw, format=GRAY8, width=4, height=2");
  // The info still holds the values of the first caps, so the defaults below must be written by
  // this call, not merely left alone.
  ASSERT_TRUE(tlx_video_info_from_caps(&info, bare));
  EXPECT_EQ(info.fps_n, 0);
  EXPECT_EQ(info.fps_d, 1);
  EXPECT_EQ(info.par_n, 1);
  EXPECT_EQ(info.interlace_mode, TLX_VIDEO_INTERLACE_MODE_PROGRESSIVE);
}

TEST(VideoInfo, RefusesMalformedCapsAndFramesBeyondTheBound) {
  const char *refused[] = {
      "video/x-raw, format=I420, width=(int)[ 1, 10 ], height=8",
      "audio/x-raw, format=I420, width=8, height=8",
      "video/x-raw, format=RGB, width=8, height=8",
      "video/x-raw, width=8, height=8",
      "video/x-raw, format=I420, height=8",
      "video/x-raw, format=I420, width=0, height=8",
      "video/x-raw, format=I420, width=8, height=-8",
      "video/x-raw, format=I420, width=8, height=8, framerate=(fraction)-1/1",
      "video/x-raw, format=I420, width=8, height=8, framerate=(int)30",
      "video/x-raw, format=I420, width=8, height=8, pixel-aspect-ratio=(fraction)0/1",
      "video/x-raw, format=I420, width=8, height=8, interlace-mode=sideways",
      // The sizes of these frames wrap 32 bits, 64 bits, or pass 1 GiB.
      "video/x-raw, format=Y444, width=65536, height=65536",
      "video/x-raw, format=UYVY, width=2147483647, height=2147483647",
      "video/x-raw, format=UYVY, width=1073741824, height=1",
      "video/x-raw, format=GRAY8, width=32768, height=32769",
  };
  for (const char *text : refused) {
    SCOPED_TRACE(text);
    g_autoptr(TlxCaps) caps = tlx_caps_from_string(text);
    // The text itself must parse, so that the refusal below comes from reading the caps and not
    // from a null pointer.
    ASSERT_NE(caps, nullptr);
    TlxVideoInfo info;
    tlx_video_info_init(&info);
    // No case has a width of 77, so a width stored before the refusal would show.
    info.width = 77;
    EXPECT_FALSE(tlx_video_info_from_caps(&info, caps));
    EXPECT_EQ(info.width, 77) << "info changed by a refusal";
  }
  // 32768 * 32768 is exactly 1 GiB: the bound is inclusive, and one more row is refused above.
  g_autoptr(TlxCaps) largest = tlx_caps_from_string("video/x-raw, format=GRAY8, width=32768, height=32768");
  TlxVideoInfo info;
  ASSERT_TRUE(tlx_video_info_from_caps(&info, largest));
  EXPECT_EQ(info.size, TLX_VIDEO_MAX_FRAME_SIZE);
}

}  // namespace
