// The raw video elements end to end: tlx-run writes YUV4MPEG2 streams
// through patternsrc, the converters and y4m-mux; ffprobe and ffmpeg read
// them back, and the pixels are checked against what the pattern and the
// conversions must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_pipeline.h"

namespace {

using tlx::test::MediaPipelineTest;
using VideoPipelineTest = MediaPipelineTest;

TEST_F(VideoPipelineTest, FormatSizeAndRateAsAsked) {
  TLX_REQUIRE_MEDIA_READERS();
  struct Case {
    const char *caps;
    const char *pix_fmt;
    const char *width, *height, *rate;
    const char *frames;  // 30 frames at 30/1 last one second
  };
  const Case cases[] = {
      {"format=I420,width=16,height=16,framerate=10/1", "yuv420p", "16", "16", "10/1", "10"},
      {"format=Y42B,width=15,height=9,framerate=30/1", "yuv422p", "15", "9", "30/1", "30"},
      {"format=Y444,width=7,height=5,framerate=60/1", "yuv444p", "7", "5", "60/1", "60"},
      {"format=GRAY8,width=32,height=24,framerate=25/2", "gray", "32", "24", "25/2", "13"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caps);
    play(std::string("patternsrc num-buffers=30 ! video/x-raw,framerate=30/1 ! videoformat ! videosize ! framerate ! "
                     "video/x-raw,") +
         c.caps + " ! y4m-mux ! filesink location=v.y4m");
    auto stream = probe_stream(file("v.y4m"), "codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames", true);
    EXPECT_EQ(stream["codec_name"], "rawvideo");
    EXPECT_EQ(stream["pix_fmt"], c.pix_fmt);
    EXPECT_EQ(stream["width"], c.width);
    EXPECT_EQ(stream["height"], c.height);
    EXPECT_EQ(stream["r_frame_rate"], c.rate);
    EXPECT_EQ(stream["nb_read_frames"], c.frames);
  }
}

// The counter pattern's luma is the frame number, so the frames read back
// show which input frame each output slot got: the nearest one.
TEST_F(VideoPipelineTest, FrameRateDropsAndRepeatsTheNearestFrames) {
  TLX_REQUIRE_MEDIA_READERS();
  struct Case {
    const char *from, *to;
    int frames;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"30/1", "10/1", 12, {0, 3, 6, 9}},
      {"10/1", "25/1", 5, {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 4}},
      {"24/1", "24/1", 3, {0, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    play("patternsrc pattern=counter num-buffers=" + std::to_string(c.frames) +
         " ! video/x-raw,format=GRAY8,width=4,height=2,framerate=" + c.from +
         " ! framerate ! video/x-raw,framerate=" + c.to + " ! y4m-mux ! filesink location=r.y4m");
    const std::string pixels = decode_video(file("r.y4m"), "gray");
    ASSERT_EQ(pixels.size(), c.shown.size() * 8);
    for (std::size_t k = 0; k < c.shown.size(); ++k) {
      EXPECT_EQ(std::string(pixels, k * 8, 8), std::string(8, static_cast<char>(c.shown[k]))) << "frame " << k;
    }
  }
}

// The same bars as 4:2:0 and as 4:4:4 made from it: the luma is the same,
// and every chroma sample of 4:4:4 is the 4:2:0 one of its 2x2 block.
TEST_F(VideoPipelineTest, FormatConversionKeepsLumaAndRepeatsChroma) {
  TLX_REQUIRE_MEDIA_READERS();
  const int w = 16, h = 6;
  const std::string size = "width=" + std::to_string(w) + ",height=" + std::to_string(h);
  play("patternsrc num-buffers=1 ! video/x-raw,format=I420," + size + " ! y4m-mux ! filesink location=a.y4m");
  play("patternsrc num-buffers=1 ! video/x-raw,format=I420," + size +
       " ! videoformat ! video/x-raw,format=Y444 ! y4m-mux ! filesink location=b.y4m");
  const std::string i420 = decode_video(file("a.y4m"), "yuv420p");
  const std::string y444 = decode_video(file("b.y4m"), "yuv444p");
  ASSERT_EQ(i420.size(), static_cast<std::size_t>(w * h * 3 / 2));
  ASSERT_EQ(y444.size(), static_cast<std::size_t>(w * h * 3));
  EXPECT_EQ(i420.substr(0, w * h), y444.substr(0, w * h));
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const char full = y444[plane * w * h + y * w + x];
        const char half = i420[w * h + (plane - 1) * (w / 2) * (h / 2) + (y / 2) * (w / 2) + x / 2];
        ASSERT_EQ(full, half) << "plane " << plane << " at " << x << "," << y;
      }
    }
  }
  // Eight bars of two columns each: white first, black last, in studio range.
  EXPECT_EQ(static_cast<unsigned char>(i420[0]), 235);
  EXPECT_EQ(static_cast<unsigned char>(i420[w - 1]), 16);
}

// Flat patterns stay flat through scaling, at their colour in limited-range
// BT.601 (the counter's first frame is luma 0 on neutral chroma).
TEST_F(VideoPipelineTest, FlatPatternsStayFlatWhenScaled) {
  TLX_REQUIRE_MEDIA_READERS();
  struct Case {
    const char *pattern;
    unsigned char yuv[3];
  };
  const Case cases[] = {
      {"pattern=solid color=0x3366cc", {100, 180, 98}},
      {"pattern=solid", {235, 128, 128}},
      {"pattern=black", {16, 128, 128}},
      {"pattern=counter", {0, 128, 128}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    play(std::string("patternsrc ") + c.pattern +
         " num-buffers=1 ! video/x-raw,format=Y444,width=64,height=48 ! videosize ! video/x-raw,width=20,height=14 ! "
         "y4m-mux ! filesink location=s.y4m");
    const std::string pixels = decode_video(file("s.y4m"), "yuv444p");
    ASSERT_EQ(pixels.size(), 20u * 14 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(static_cast<unsigned char>(pixels[i]), c.yuv[i / (20 * 14)]) << i;
    }
  }
}

// Caps whose frame would pass the size bound (or wrap its arithmetic) fail
// negotiation before anything is allocated, wherever they are met.
TEST_F(VideoPipelineTest, FramesBeyondTheSizeBoundFailNegotiation) {
  const char *descriptions[] = {
      "patternsrc num-buffers=1 ! video/x-raw,format=Y444,width=65536,height=65536 ! fakesink",
      "patternsrc num-buffers=1 ! video/x-raw,format=I420,width=16,height=16 ! videosize ! "
      "video/x-raw,width=2147483647,height=2147483647 ! fakesink",
  };
  for (const char *description : descriptions) {
    SCOPED_TRACE(description);
    tlx::test::RunResult r = launch(description);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.find("not-negotiated") != std::string::npos ||
                r.err.find("Could not read the video format.") != std::string::npos)
        << r.err;
  }
}

}  // namespace
