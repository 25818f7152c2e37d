// SubRip subtitles played beside a sound through the decoding bins, in
// this process: from a file of their own (srt-parse) and embedded in
// Matroska by ffmpeg, in a pipeline of the test's and in the playback
// element (its "suburi"). A seek of the whole pipeline reaches the
// subtitles too, and their cues come again from the time sought, the one
// showing there included.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "subtitle_test.h"
#include "support/files.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace tlx::srt::test;

// Eight seconds of 16-bit mono silence at 8000 Hz, as AU (big-endian).
std::string silent_au() {
  constexpr std::uint32_t kData = 8 * 8000 * 2;
  std::string au = ".snd";
  for (std::uint32_t v : {24u, kData, 3u, 8000u, 1u}) {
    for (int i = 3; i >= 0; --i) au.push_back(static_cast<char>(v >> (8 * i)));
  }
  au.append(kData, '\0');
  return au;
}

// What a cue shows from start on, its line ends without carriage returns
// (ffmpeg stores them in Matroska): a cue that began before start may come
// with its own start.
std::vector<Shown> shown_from(TlxClockTime start, std::vector<Shown> shown) {
  for (Shown &cue : shown) {
    if (cue.pts < start) cue = from(start, cue);
    std::erase(cue.text, '\r');
  }
  return shown;
}

std::string uri_of(const fs::path &path) {
  g_autofree gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri;
}

class SubtitlePlayback : public PipelineTest {
 protected:
  static void SetUpTestSuite() {
    use_plugins({PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXTYPEFIND, PROGRAM_TLXSUBTITLE, PROGRAM_TLXAU, PROGRAM_TLXPLAYBACK,
                 PROGRAM_TLXMATROSKA, PROGRAM_TLXPLAYBIN, PROGRAM_TLXRAWAUDIO, PROGRAM_TLXRAWVIDEO, PROGRAM_TLXSINKS});
  }

  void SetUp() override {
    tlx::test::write_file(temp_ / "a.au", silent_au());
    tlx::test::write_file(temp_ / "a.srt", kThreeCues);
  }

  // The player of the test's own: text goes through a queue to the cue
  // sink, anything else through another to a sink that drops it at once.
  // The queues let one reader feed both sinks while each waits for its
  // preroll.
  void make_player() {
    pipeline_ = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("player")));
    TlxElement *other = tlx_element_factory_make("nullsink", nullptr);
    TlxElement *text = make_cue_sink(&record_);
    other_queue_ = tlx_element_factory_make("queue", nullptr);
    text_queue_ = tlx_element_factory_make("queue", nullptr);
    ASSERT_TRUE(other && other_queue_ && text_queue_);
    tlx_bin_add_many(TLX_BIN(pipeline_), other_queue_, other, text_queue_, text, nullptr);
    ASSERT_TRUE(tlx_element_link(other_queue_, other));
    ASSERT_TRUE(tlx_element_link(text_queue_, text));
  }

  static void link_by_kind(TlxElement *, TlxPad *pad, gpointer data) {
    auto *test = static_cast<SubtitlePlayback *>(data);
    g_autoptr(TlxCaps) caps = tlx_pad_query_caps(pad, nullptr);
    const bool text = g_str_has_prefix(tlx_structure_get_name(tlx_caps_get_structure(caps, 0)), "text/");
    g_autoptr(TlxPad) sinkpad = tlx_element_get_static_pad(text ? test->text_queue_ : test->other_queue_, "sink");
    EXPECT_EQ(tlx_pad_link(pad, sinkpad), TLX_PAD_LINK_OK);
  }

  // A uridecoder of path in the player (made with the first).
  void decode(const fs::path &path) {
    if (!pipeline_) make_player();
    TlxElement *decoder = tlx_element_factory_make("uridecoder", nullptr);
    ASSERT_NE(decoder, nullptr);
    g_object_set(decoder, "uri", uri_of(path).c_str(), nullptr);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(link_by_kind), this);
    tlx_bin_add(TLX_BIN(pipeline_), decoder);
  }

  // Plays to the end of the subtitles: the cues that came.
  std::vector<Shown> play(int ends_before) {
    play_to_end(ends_before);
    std::lock_guard<std::mutex> hold(record_.lock);
    return record_.shown;
  }

  // A seek sent to the pipeline, which sends it to every sink.
  std::vector<Shown> seek_and_play(TlxClockTime to) {
    const int before = record_.ends_now();
    EXPECT_TRUE(tlx_element_seek_simple(pipeline_, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, static_cast<gint64>(to)));
    return play(before);
  }

  static std::string ffmpeg() {
    g_autofree gchar *found = g_find_program_in_path("ffmpeg");
    return found ? found : "";
  }

  // The sound and the subtitles in one Matroska file, made by ffmpeg.
  void make_matroska(const fs::path &mkv) {
    const tlx::test::RunResult made = tlx::test::run_program(
        ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=8:sample_rate=8000", "-i",
                   (temp_ / "a.srt").string(), "-map", "0", "-map", "1", "-c:a", "pcm_s16le", "-c:s", "srt",
                   mkv.string()});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // The playback element of uri (and the subtitles of suburi), its text
  // going to the cue sink and the rest to sinks that drop it.
  void make_playbin(const fs::path &uri, const char *suburi = nullptr) {
    pipeline_ = tlx_element_factory_make("playbin", nullptr);
    ASSERT_NE(pipeline_, nullptr);
    tlx_object_ref_sink(pipeline_);
    TlxElement *sound = tlx_element_factory_make("nullsink", nullptr);
    TlxElement *picture = tlx_element_factory_make("nullsink", nullptr);
    ASSERT_TRUE(sound && picture);
    g_object_set(pipeline_, "uri", uri_of(uri).c_str(), "suburi", suburi, "audio-sink", sound, "video-sink", picture,
                 "text-sink", make_cue_sink(&record_), nullptr);
  }

  // The flushes the cue sink has seen.
  long flushes() {
    std::lock_guard<std::mutex> hold(record_.lock);
    return std::count(record_.log.begin(), record_.log.end(), "flush-start");
  }

  // A seek of the playback element: the cue sink is flushed once, whatever
  // the number of outputs the seek went to, and the whole element ends
  // again, once every output has.
  std::vector<Shown> seek_playbin_and_play(TlxClockTime to) {
    const long before = flushes();
    std::vector<Shown> shown = seek_and_play(to);
    EXPECT_EQ(flushes(), before + 1);
    g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
    TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 10 * TLX_SECOND, TLX_MESSAGE_EOS);
    EXPECT_NE(end, nullptr) << "the playback element did not end";
    if (end) tlx_message_unref(end);
    return shown;
  }

  TlxElement *other_queue_ = nullptr;  // borrowed
  TlxElement *text_queue_ = nullptr;   // borrowed
};

// One decoding bin for the sound, one for the subtitles.
TEST_F(SubtitlePlayback, ASubtitleFileSeeksWithTheSound) {
  decode(temp_ / "a.au");
  decode(temp_ / "a.srt");
  pause();
  EXPECT_EQ(play(0), (std::vector<Shown>{kOne, kTwo, kThree}));
  EXPECT_EQ(seek_and_play(4000 * kMs), (std::vector<Shown>{from(4000 * kMs, kTwo), kThree}));
  EXPECT_EQ(seek_and_play(1500 * kMs), (std::vector<Shown>{from(1500 * kMs, kOne), kTwo, kThree}));
  EXPECT_EQ(seek_and_play(7000 * kMs), (std::vector<Shown>{}));
}

TEST_F(SubtitlePlayback, EmbeddedSubtitlesSeekWithTheSound) {
  if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path mkv = temp_ / "a.mkv";
  ASSERT_NO_FATAL_FAILURE(make_matroska(mkv));
  decode(mkv);
  pause();
  EXPECT_EQ(shown_from(0, play(0)), (std::vector<Shown>{kOne, kTwo, kThree}));
  // The pipeline's seek reaches the reader through both of its pads; it
  // flushes once (a second flush could come after the new stream's end).
  for (const auto &[to, cues] : {std::pair{4000 * kMs, std::vector<Shown>{from(4000 * kMs, kTwo), kThree}},
                                 std::pair{1500 * kMs, std::vector<Shown>{from(1500 * kMs, kOne), kTwo, kThree}}}) {
    SCOPED_TRACE(to);
    const long before = flushes();
    EXPECT_EQ(shown_from(to, seek_and_play(to)), cues);
    EXPECT_EQ(flushes(), before + 1);
  }
}

// The playback element with "suburi": its seek reaches the subtitles'
// reader as well as the sound's, and the cues come again from the time
// sought each time, ending each time.
TEST_F(SubtitlePlayback, PlaybinSeeksTheSubtitlesOfSuburi) {
  make_playbin(temp_ / "a.au", uri_of(temp_ / "a.srt").c_str());
  pause();
  EXPECT_EQ(seek_playbin_and_play(4000 * kMs), (std::vector<Shown>{from(4000 * kMs, kTwo), kThree}));
  EXPECT_EQ(seek_playbin_and_play(1500 * kMs), (std::vector<Shown>{from(1500 * kMs, kOne), kTwo, kThree}));
  EXPECT_EQ(seek_playbin_and_play(7000 * kMs), (std::vector<Shown>{}));
  EXPECT_EQ(seek_playbin_and_play(0), (std::vector<Shown>{kOne, kTwo, kThree}));
}

// One reader feeds the sound and the subtitles.
TEST_F(SubtitlePlayback, PlaybinSeeksEmbeddedSubtitles) {
  if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path mkv = temp_ / "a.mkv";
  ASSERT_NO_FATAL_FAILURE(make_matroska(mkv));
  make_playbin(mkv);
  pause();
  const struct {
    TlxClockTime to;
    std::vector<Shown> shown;
  } seeks[] = {{4000 * kMs, {from(4000 * kMs, kTwo), kThree}}, {1500 * kMs, {from(1500 * kMs, kOne), kTwo, kThree}}};
  for (const auto &seek : seeks) EXPECT_EQ(shown_from(seek.to, seek_playbin_and_play(seek.to)), seek.shown);
}

}  // namespace
