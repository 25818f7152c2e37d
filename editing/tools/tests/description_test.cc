// The words rvl-run leaves on its command line, as a timeline description:
// quoting of each word and the tracks put in front.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvl-run.h"

namespace {

// The word is copied into the returned string before g_autofree releases the GLib buffer at the
// end of the scope, so no caller has to free anything. quote_argument must give a non-null result
// here, because a std::string cannot be built from null; even the empty argument is expected back
// as "".
std::string quoted(const char *argument, const char *previous) {
  g_autofree gchar *word = quote_argument(argument, previous);
  return word;
}

TEST(QuoteArgument, SplitsAtTheFirstEqualsOnlyAfterAPlainWord) {
  struct Case {
    const char *argument;
    const char *previous;
    const char *word;
  };
  // After the plain word "a.mp4" the name stays bare and just the value is quoted: "title=my clip"
  // becomes title="my clip". A later equals sign belongs to the value and is reason enough for
  // quotes, so "a=b=c" becomes a="b=c", while "duration=2" needs none.
  const Case cases[] = {
      {"a.mp4", "+clip", "a.mp4"},
      {"file:///x/a-b_c.wav", nullptr, "file:///x/a-b_c.wav"},
      {"title=my clip", "a.mp4", "title=\"my clip\""},
      {"a=b=c", "a.mp4", "a=\"b=c\""},
      // No previous word, or one that starts a clip or a property: no split.
      {"title=my clip", nullptr, "\"title=my clip\""},
      {"title=my clip", "+clip", "\"title=my clip\""},
      {"title=my clip", "set-name", "\"title=my clip\""},
      {"set-name=x y", "a.mp4", "\"set-name=x y\""},
      {"+clip=x y", "a.mp4", "\"+clip=x y\""},
      {"my clip", "set-name", "\"my clip\""},
      {"duration=2", "a.mp4", "duration=2"},
      {"say \"hi\"\\", "set-name", "\"say \\\"hi\\\"\\\\\""},
      {"", "a.mp4", ""},
  };
  for (const Case &c : cases) {
    // previous may be null, which must not be streamed as a C string, so the message shows "-"
    // instead.
    EXPECT_EQ(quoted(c.argument, c.previous), c.word) << c.argument << " after " << (c.previous ? c.previous : "-");
  }
}

// Builds an argv-like array: the program's name in front and a null pointer at the end. The words
// are taken by value because both are added to the list. A null result is turned into "(none)", so
// that tests can compare it like any other text.
std::string description(std::vector<const char *> words, int track_types, const char *video_caps = nullptr,
                        const char *audio_caps = nullptr) {
  words.insert(words.begin(), "rvl-run");
  words.push_back(nullptr);
  // Value-initialised, so each option not set below is zero or null.
  RunnerOptions options{};
  options.track_types = track_types;
  options.video_caps = const_cast<gchar *>(video_caps);
  options.audio_caps = const_cast<gchar *>(audio_caps);
  g_autofree gchar *text = sanitize_timeline_description(const_cast<gchar **>(words.data()), &options);
  return text != nullptr ? text : "(none)";
}

TEST(SanitizeTimelineDescription, PutsTheAudioTrackFirstThenTheVideoTrack) {
  // track_types is a bit mask: 2 asks for audio, 4 for video and 6 for both. The comparison is
  // exact down to the runs of spaces between the pieces.
  EXPECT_EQ(description({"+clip", "a.mp4"}, 6), "rvl: +track audio  +track video   +clip a.mp4");
  EXPECT_EQ(description({"+clip", "a.mp4"}, 2), "rvl: +track audio   +clip a.mp4");
  EXPECT_EQ(description({"+clip", "a.mp4"}, 4), "rvl: +track video   +clip a.mp4");
  EXPECT_EQ(description({"+clip", "a.mp4", "title=my clip"}, 0), "rvl:  +clip a.mp4 title=\"my clip\"");
}

TEST(SanitizeTimelineDescription, CarriesTheRestrictionCaps) {
  EXPECT_EQ(description({"+clip", "a.wav"}, 6, "video/x-raw, width=16", "audio/x-raw, rate=8000"),
            "rvl: +track audio  restrictions=[audio/x-raw, rate=8000]  +track video  "
            "restrictions=[video/x-raw, width=16]   +clip a.wav");
}

TEST(SanitizeTimelineDescription, WordsWithTheirOwnTracksGetNoOthers) {
  // The mask 6 would put both tracks in front, but the words already hold a "+track".
  EXPECT_EQ(description({"+track", "audio", "+clip", "a.wav"}, 6), "rvl:  +track audio +clip a.wav");
}

TEST(SanitizeTimelineDescription, NoWordsNoDescription) { EXPECT_EQ(description({}, 6), "(none)"); }

}  // namespace
