// Encoding profiles from discovered ffmpeg-made files: equal formats give
// equal profiles, another rate or stream count another profile.
#include <glib.h>
#include <gtest/gtest.h>
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/pbutils/probe.h>
#include <tlx/tlx.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Makes small Matroska files with ffmpeg, runs discovery on each, and compares the encoding
// profiles derived from the results. Each step feeds the next: make returns a URI, profile_of
// turns it into a profile, and the test checks structure and equality. The environment is set
// before the library is initialized so that it is in place when initialization runs. Without
// ffmpeg the tests are skipped.
class EncodingProfileProbeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  void SetUp() override {
    g_autofree gchar *ffmpeg = g_find_program_in_path("ffmpeg");
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed: nothing to make the files";
    ffmpeg_ = ffmpeg;
  }

  // A Matroska file of 16x16 raw video and, at a rate > 0, raw audio.
  std::string make(const std::string &name, int rate) {
    const std::string path = (dir_.path() / name).string();
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=16x16:rate=5"};
    // A rate of 0 adds no second input, so the file has a video stream only and the audio codec
    // option below has nothing to act on.
    if (rate > 0) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=r=" + std::to_string(rate)});
    // ffmpeg applies options to the next file named, so these come after the inputs and just
    // before the output path. One second at 5 frames per second makes 5 frames.
    args.insert(args.end(), {"-t", "1", "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", path});
    tlx::test::RunResult r = tlx::test::run_program(ffmpeg_, args);
    // ASSERT macros work only in functions returning void, so the helpers use EXPECT and carry on
    // or return NULL.
    EXPECT_EQ(r.status, 0) << r.err;
    g_autofree gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    return uri;
  }

  TlxEncodingProfile *profile_of(const std::string &uri) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(TlxProbe) probe = tlx_probe_new(5 * TLX_SECOND, &error);
    EXPECT_NE(probe, nullptr);
    // Leaving here also keeps an error that is already set from being passed to the discovery
    // call.
    if (!probe) return nullptr;
    g_autoptr(TlxProbeInfo) info = tlx_probe_discover_uri(probe, uri.c_str(), &error);
    EXPECT_NE(info, nullptr) << (error ? error->message : "");
    return info ? tlx_encoding_profile_from_discoverer(info) : nullptr;
  }

  std::string ffmpeg_;
  tlx::test::TempDir dir_;
};

// The first two files differ in name and so in URI, which shows that equality rests on the formats
// and not on where a file lies.
TEST_F(EncodingProfileProbeTest, EqualFormatsGiveEqualProfiles) {
  g_autoptr(TlxEncodingProfile) a = profile_of(make("a.mkv", 8000));
  g_autoptr(TlxEncodingProfile) b = profile_of(make("b.mkv", 8000));
  g_autoptr(TlxEncodingProfile) other_rate = profile_of(make("c.mkv", 16000));
  g_autoptr(TlxEncodingProfile) video_only = profile_of(make("d.mkv", 0));
  // Checked first, because the lines below dereference the profiles.
  ASSERT_TRUE(a && b && other_rate && video_only);
  ASSERT_TRUE(TLX_IS_ENCODING_CONTAINER_PROFILE(a));
  const GList *streams = tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(a));
  ASSERT_EQ(g_list_length(const_cast<GList *>(streams)), 2u);
  // The profiles are expected in stream order: video is the first ffmpeg input, audio the second.
  EXPECT_TRUE(TLX_IS_ENCODING_VIDEO_PROFILE(streams->data));
  EXPECT_TRUE(TLX_IS_ENCODING_AUDIO_PROFILE(streams->next->data));
  g_autoptr(TlxCaps) container = tlx_encoding_profile_get_format(a);
  EXPECT_STREQ(tlx_structure_get_name(tlx_caps_get_structure(container, 0)), "video/x-matroska");

  EXPECT_TRUE(tlx_encoding_profile_is_equal(a, b));
  EXPECT_FALSE(tlx_encoding_profile_is_equal(a, other_rate));
  EXPECT_FALSE(tlx_encoding_profile_is_equal(a, video_only));
  // The profile is a text like any other: it reads back equal.
  g_autofree gchar *text = tlx_encoding_profile_to_string(a);
  g_autoptr(TlxEncodingProfile) again = tlx_encoding_profile_from_string(text);
  ASSERT_NE(again, nullptr) << text;
  EXPECT_TRUE(tlx_encoding_profile_is_equal(a, again)) << text;
}

}  // namespace
