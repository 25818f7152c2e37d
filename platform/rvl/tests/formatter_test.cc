// Timeline descriptions: words accepted and written back, words refused,
// clips of ffmpeg-made files placed by their durations, and the help.
#include <gtest/gtest.h>
#include <rvl/rvl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Shared by the tests of pure text and, through RvlFormatterMedia, by those that need real files.
// The library is started once for each suite, and the tests work on timelines they parse
// themselves.
class RvlFormatter : public testing::Test {
 protected:
  // The variables have to be set before rvl_init, which looks for its elements through the plugin
  // path. The last argument of setenv replaces a value inherited from the caller's environment, so
  // the tests use the plugins of this build.
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(rvl_init());
  }

  // Parses a description and writes the timeline out again. A failure gives an empty string and
  // fills the error; that cannot be mistaken for an empty timeline, which is written as "rvl: ".
  static std::string written_back(const char *description, std::string &error) {
    g_autoptr(GError) err = nullptr;
    g_autoptr(RVLTimeline) timeline = rvl_command_line_formatter_parse(description, &err);
    if (timeline == nullptr) {
      error = err->message;
      return "";
    }
    g_autofree gchar *text = rvl_command_line_formatter_get_timeline_uri(timeline);
    // The text is copied into the returned string before g_autofree releases it.
    return text;
  }
};

constexpr const char *kZero = "0:00:00.000000000";

// Each case is checked twice: the description must give the expected text, and that text, parsed
// again, must give itself. The written form spells out what the input left open. In the third
// group of clips, "b" starts at 0 on layer 1 whatever "a" does on layer 0, and "c" follows it at 3
// s. Track types audio|video are left out again, and set-start and set-name come back as start=
// and name=, while set-volume stays a set- word.
TEST_F(RvlFormatter, AcceptedWordsAreWrittenBackAndReadBackTheSame) {
  const struct {
    const char *description, *written;
  } cases[] = {
      {"", "rvl: "},
      {"rvl:", "rvl: "},
      {"rvl: +track audio +track video",  //
       "rvl: +track audio +track video"},
      // Each clip starts where the one before it on its layer ends; a test clip lasts 1 s.
      {"+test-clip smpte duration=2 +test-clip black",
       "rvl: +test-clip smpte start=0:00:00.000000000 inpoint=0:00:00.000000000 duration=0:00:02.000000000 layer=0"
       " +test-clip black start=0:00:02.000000000 inpoint=0:00:00.000000000 duration=0:00:01.000000000 layer=0"},
      // Seconds with decimals and clock times; another layer starts at 0; set- on the last clip.
      {"+test-clip a start=1.5 duration=0:00:02.25 +test-clip b layer=1 inpoint=0.000000001 duration=3 "
       "set-volume 0.5 set-alpha 0.25 +test-clip c layer=1",
       "rvl: +test-clip a start=0:00:01.500000000 inpoint=0:00:00.000000000 duration=0:00:02.250000000 layer=0"
       " +test-clip b start=0:00:00.000000000 inpoint=0:00:00.000000001 duration=0:00:03.000000000 layer=1"
       " set-volume 0.5 set-alpha 0.25"
       " +test-clip c start=0:00:03.000000000 inpoint=0:00:00.000000000 duration=0:00:01.000000000 layer=1"},
      // Quoted values as the launcher quotes them, with escapes; names written back quoted.
      {"+test-clip smpte name=\"my \\\"first\\\" clip\" track-types=video set-start 1:02:03.5",
       "rvl: +test-clip smpte name=\"my \\\"first\\\" clip\" start=1:02:03.500000000 inpoint=0:00:00.000000000"
       " duration=0:00:01.000000000 layer=0 track-types=video"},
      {"+test-clip \"+odd pattern\" track-types=audio|video set-name plain",
       "rvl: +test-clip \"+odd pattern\" name=plain start=0:00:00.000000000 inpoint=0:00:00.000000000"
       " duration=0:00:01.000000000 layer=0"},
      // Layers below the one named are made empty and stay.
      {"+test-clip x layer=2 duration=0.5",
       "rvl: +test-clip x start=0:00:00.000000000 inpoint=0:00:00.000000000 duration=0:00:00.500000000 layer=2"},
  };
  for (const auto &c : cases) {
    std::string error;
    std::string written = written_back(c.description, error);
    // EXPECT and not ASSERT, so that one bad case does not hide the others; the description in the
    // message tells which one it was.
    EXPECT_EQ(written, c.written) << c.description << ": " << error;
    EXPECT_EQ(written_back(written.c_str(), error), written) << written << ": " << error;
  }
}

TEST_F(RvlFormatter, RestrictionsAreKeptAsCapsAndReadBack) {
  g_autoptr(GError) error = nullptr;
  // The quotes are part of the description: they keep the spaces inside the caps from splitting
  // them into several words.
  g_autoptr(RVLTimeline) timeline =
      rvl_command_line_formatter_parse("+track video restrictions=\"video/x-raw, width=(int)16\" +track audio", &error);
  ASSERT_NE(timeline, nullptr) << error->message;
  ASSERT_EQ(g_list_length(timeline->tracks), 2u);
  // Tracks keep the order in which they are described, so the first is the video one.
  auto *video = RVL_TRACK(timeline->tracks->data);
  EXPECT_EQ(video->type, RVL_TRACK_TYPE_VIDEO);
  TlxCaps *caps = rvl_track_get_restriction_caps(video);
  TlxCaps *expected = tlx_caps_from_string("video/x-raw, width=(int)16");
  // Compared as caps and not as text, so the test does not depend on how caps are spelled when
  // written.
  EXPECT_TRUE(tlx_caps_is_equal(caps, expected));
  tlx_caps_unref(expected);
  tlx_caps_unref(caps);

  // Written, read and written once more: equal texts show that the quoted caps survive the round
  // trip.
  g_autofree gchar *text = rvl_command_line_formatter_get_timeline_uri(timeline);
  g_autoptr(RVLTimeline) again = rvl_command_line_formatter_parse(text, &error);
  ASSERT_NE(again, nullptr) << text << ": " << error->message;
  g_autofree gchar *text_again = rvl_command_line_formatter_get_timeline_uri(again);
  EXPECT_STREQ(text_again, text);
}

// Each description has one fault, and the message must contain the word at fault. The limits are
// those of 64-bit nanoseconds: 18446744073.709551616 s is exactly one more than the largest value.
// A start of 18446744073 s still fits but leaves only 709551615 ns, so a duration of 1 s is what
// gets blamed. Ten decimals are finer than a nanosecond, and a clock time needs minutes below 60
// and two digits for the seconds.
TEST_F(RvlFormatter, RefusedWordsAreNamedInTheError) {
  const struct {
    const char *description, *word;
  } cases[] = {
      {"hello", "'hello'"},
      {"+track", "'+track'"},
      {"+track stereo", "'stereo'"},
      {"+track audio volume=2", "'volume=2'"},
      {"+clip", "'+clip'"},
      {"+test-clip", "'+test-clip'"},
      {"+test-clip a name=x name=y", "'name=y'"},
      {"+test-clip a loose", "'loose'"},
      {"+bogus x", "'+bogus'"},
      {"set-volume 2", "'set-volume'"},
      {"+test-clip a set-colour red", "'set-colour'"},
      {"+test-clip a set-volume 11", "'11'"},
      {"+test-clip a set-volume loud", "'loud'"},
      {"+test-clip a set-volume", "'set-volume'"},
      {"+test-clip a start=2x", "'start=2x'"},
      {"+test-clip a start=-1", "'start=-1'"},
      {"+test-clip a start=1.0000000001", "'start=1.0000000001'"},
      {"+test-clip a start=0:60:00", "'start=0:60:00'"},
      {"+test-clip a start=0:00:5", "'start=0:00:5'"},
      {"+test-clip a start=99999999999999999999", "'start=99999999999999999999'"},
      {"+test-clip a start=18446744073.709551616", "'start=18446744073.709551616'"},
      {"+test-clip a start=18446744073 duration=1", "'duration=1'"},
      {"+test-clip a layer=256", "'layer=256'"},
      {"+test-clip a layer=x", "'layer=x'"},
      {"+test-clip a track-types=text", "'track-types=text'"},
      {"+track video restrictions=\"not caps at all(\"", "restrictions="},
      {"+test-clip a name=\"open", "name=\"open"},
  };
  for (const auto &c : cases) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(RVLTimeline) timeline = rvl_command_line_formatter_parse(c.description, &error);
    EXPECT_EQ(timeline, nullptr) << c.description;
    ASSERT_NE(error, nullptr) << c.description;
    // Either code will do: the table does not say whether a fault counts as one of syntax or of
    // value, only that it belongs to the formatter's domain.
    EXPECT_TRUE(g_error_matches(error, RVL_FORMATTER_ERROR, RVL_FORMATTER_ERROR_SYNTAX) ||
                g_error_matches(error, RVL_FORMATTER_ERROR, RVL_FORMATTER_ERROR_VALUE))
        << c.description;
    EXPECT_NE(std::string(error->message).find(c.word), std::string::npos) << c.description << ": " << error->message;
  }
}

TEST_F(RvlFormatter, HelpGivesTheTopicsAskedForOrAll) {
  // No topics at all means the whole help.
  g_autofree gchar *all = rvl_command_line_formatter_get_help(0, nullptr);
  for (const char *text : {"+track", "+clip", "+test-clip", "set-PROPERTY", "--format", "crossfade"})
    EXPECT_NE(std::string(all).find(text), std::string::npos) << text;

  // An unknown topic next to a known one adds nothing and does not widen the answer to the whole
  // help: only the part on clips comes back.
  const gchar *clip_words[] = {"clip", "nonsense"};
  g_autofree gchar *clip = rvl_command_line_formatter_get_help(2, const_cast<gchar **>(clip_words));
  EXPECT_NE(std::string(clip).find("+clip URI-OR-PATH"), std::string::npos);
  EXPECT_EQ(std::string(clip).find("+track"), std::string::npos);
  EXPECT_EQ(std::string(clip).find("+test-clip PATTERN"), std::string::npos);

  // The name of any one property leads to the general part on set- words, though "volume" is not a
  // topic itself.
  const gchar *set_words[] = {"set-volume"};
  g_autofree gchar *set = rvl_command_line_formatter_get_help(1, const_cast<gchar **>(set_words));
  EXPECT_NE(std::string(set).find("set-PROPERTY"), std::string::npos);
  EXPECT_EQ(std::string(set).find("+clip"), std::string::npos);

  // With only unknown topics the result is an empty string and not NULL.
  const gchar *other[] = {"nothing"};
  g_autofree gchar *none = rvl_command_line_formatter_get_help(1, const_cast<gchar **>(other));
  EXPECT_STREQ(none, "");
}

// Clips of real files: their default durations come from the files.
class RvlFormatterMedia : public RvlFormatter {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests can count on ffmpeg_ being
  // filled in.
  void SetUp() override {
    g_autofree gchar *ffmpeg = g_find_program_in_path("ffmpeg");
    if (ffmpeg == nullptr) GTEST_SKIP() << "ffmpeg is not installed: nothing to make the files";
    ffmpeg_ = ffmpeg;
  }

  // seconds of 8 kHz mono tone as WAV.
  std::string make_wav(const std::string &name, const char *seconds) {
    // The lengths used are whole seconds, at 8000 samples each, so the files last exactly as long
    // as asked and the tests can compare durations to the nanosecond.
    fs::path path = dir_.path() / name;
    auto r = tlx::test::run_program(ffmpeg_, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=r=8000:f=440", "-t",
                                              seconds, "-c:a", "pcm_s16le", "-ac", "1", path.string()});
    // ASSERT cannot be used in a function that returns a value. If ffmpeg fails, the test goes on
    // with a path that may have no file and fails there too, with ffmpeg's own message shown
    // first.
    EXPECT_EQ(r.status, 0) << r.err;
    return path.string();
  }

  std::string ffmpeg_;
  // GoogleTest builds a new fixture for each test, so two tests can both make an "a.wav" without
  // sharing it.
  tlx::test::TempDir dir_;
};

// Seconds to nanoseconds, rounded to the nearest: 1.25 gives 1250000000. The half makes up for
// products that fall just below a whole number.
guint64 ns(double seconds) { return static_cast<guint64>(seconds * 1e9 + 0.5); }

// Covers the three ways to name a file: a plain path, a quoted path with a space in it and a URI.
TEST_F(RvlFormatterMedia, ClipsFollowEachOtherAndLastTheirFilesMinusTheInPoint) {
  std::string a = make_wav("a.wav", "1"), b = make_wav("b b.wav", "2"), c = make_wav("c.wav", "3");
  g_autofree gchar *c_uri = g_filename_to_uri(c.c_str(), nullptr, nullptr);
  std::string description = "+track audio +clip " + a + " name=first +clip \"" + b + "\" inpoint=0.5 +clip " +
                            c_uri + " layer=1 inpoint=1 duration=1.25 +clip " + a + " layer=1";
  g_autoptr(GError) error = nullptr;
  g_autoptr(RVLTimeline) timeline = rvl_command_line_formatter_parse(description.c_str(), &error);
  ASSERT_NE(timeline, nullptr) << error->message;

  // Layer 0: the first clip lasts its file's 1 s, and the second starts there and lasts 2 - 0.5 =
  // 1.5 s. Layer 1 begins again at 0: its first clip has 3 - 1 = 2 s left in its file, but the
  // 1.25 s given takes precedence, so the next one starts at 1.25 s.
  const struct {
    guint layer;
    guint64 start, inpoint, duration;
  } expected[] = {{0, 0, 0, ns(1)}, {0, ns(1), ns(0.5), ns(1.5)}, {1, 0, ns(1), ns(1.25)}, {1, ns(1.25), 0, ns(1)}};
  GList *layers = rvl_timeline_get_layers(timeline);
  ASSERT_EQ(g_list_length(layers), 2u);
  // Counts on across the layers, as the expected clips are listed layer by layer.
  std::size_t n = 0;
  for (GList *l = layers; l; l = l->next) {
    GList *clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    for (GList *cl = clips; cl; cl = cl->next, ++n) {
      // Stops before an extra clip would read past the end of the table; the check after the loops
      // catches clips that are missing.
      ASSERT_LT(n, std::size(expected));
      auto *element = RVL_TIMELINE_ELEMENT(cl->data);
      EXPECT_EQ(rvl_layer_get_priority(RVL_LAYER(l->data)), expected[n].layer) << n;
      EXPECT_EQ(rvl_timeline_element_get_start(element), expected[n].start) << n;
      EXPECT_EQ(rvl_timeline_element_get_inpoint(element), expected[n].inpoint) << n;
      EXPECT_EQ(rvl_timeline_element_get_duration(element), expected[n].duration) << n;
      // The asset is borrowed from the clip and must not be released here.
      RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(cl->data));
      ASSERT_NE(asset, nullptr);
      EXPECT_STREQ(rvl_asset_get_id(asset), rvl_uri_clip_get_uri(RVL_URI_CLIP(cl->data)));
      TlxProbeInfo *info = rvl_uri_clip_asset_get_info(RVL_URI_CLIP_ASSET(asset));
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(tlx_probe_info_get_duration(info), rvl_uri_clip_asset_get_duration(RVL_URI_CLIP_ASSET(asset)));
    }
    g_list_free_full(clips, g_object_unref);
  }
  g_list_free_full(layers, g_object_unref);
  EXPECT_EQ(n, std::size(expected));

  g_autofree gchar *text = rvl_command_line_formatter_get_timeline_uri(timeline);
  // Paths are written back as file URIs, so the space in the second name turns into %20 and the
  // word needs no quotes.
  EXPECT_TRUE(g_str_has_prefix(text, "rvl: +track audio +clip file://")) << text;
  EXPECT_NE(std::string(text).find("b%20b.wav"), std::string::npos) << text;
  g_autoptr(RVLTimeline) again = rvl_command_line_formatter_parse(text, &error);
  ASSERT_NE(again, nullptr) << error->message;
  g_autofree gchar *text_again = rvl_command_line_formatter_get_timeline_uri(again);
  EXPECT_STREQ(text_again, text);
}

// Three different failures: no such file, a file that is there but holds no media, and a good file
// whose in-point leaves nothing to play. The first two are the asset's errors and pass through the
// parser unchanged; the last is the formatter's own, as 1 s into a file of 1 s is already its end.
TEST_F(RvlFormatterMedia, MissingAndTooShortFilesAreRefused) {
  std::string a = make_wav("a.wav", "1");
  fs::path text = dir_.path() / "notes.wav";
  // The length of -1 tells GLib to measure the text up to its terminating zero.
  g_file_set_contents(text.c_str(), "not sound at all, only words\n", -1, nullptr);
  const struct {
    std::string description;
    GQuark domain;
    gint code;
    std::string named;
  } cases[] = {
      {"+clip " + (dir_.path() / "none.wav").string(), RVL_ASSET_ERROR, RVL_ASSET_ERROR_NOT_FOUND, "none.wav"},
      {"+clip " + text.string(), RVL_ASSET_ERROR, RVL_ASSET_ERROR_UNREADABLE, "notes.wav"},
      {"+clip " + a + " inpoint=1", RVL_FORMATTER_ERROR, RVL_FORMATTER_ERROR_VALUE, "'inpoint=1'"},
  };
  for (const auto &c : cases) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(RVLTimeline) timeline = rvl_command_line_formatter_parse(c.description.c_str(), &error);
    EXPECT_EQ(timeline, nullptr) << c.description;
    ASSERT_NE(error, nullptr) << c.description;
    EXPECT_TRUE(g_error_matches(error, c.domain, c.code)) << error->message;
    EXPECT_NE(std::string(error->message).find(c.named), std::string::npos) << error->message;
  }
}

}  // namespace
