// SubRip subtitles played beside a sound through the decoding bins, in
// this process: from a file of their own (srt-parse) and embedded in
// Matroska by ffmpeg. A seek of the whole pipeline reaches the subtitles
// too, and their cues come again from the time sought, the one showing
// there included.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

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
                 PROGRAM_TLXMATROSKA});
  }

  // The player: text goes through a queue to the cue sink, anything else
  // through another to a sink that drops it at once. The queues let one
  // reader feed both sinks while each waits for its preroll.
  void SetUp() override {
    tlx::test::write_file(temp_ / "a.au", silent_au());
    tlx::test::write_file(temp_ / "a.srt", kThreeCues);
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

  // A uridecoder of path in the player.
  void decode(const fs::path &path) {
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
  g_autofree gchar *ffmpeg = g_find_program_in_path("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path mkv = temp_ / "a.mkv";
  const tlx::test::RunResult made = tlx::test::run_program(
      ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=8:sample_rate=8000", "-i",
               (temp_ / "a.srt").string(), "-map", "0", "-map", "1", "-c:a", "pcm_s16le", "-c:s", "srt", mkv.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  decode(mkv);
  pause();
  EXPECT_EQ(shown_from(0, play(0)), (std::vector<Shown>{kOne, kTwo, kThree}));
  EXPECT_EQ(shown_from(4000 * kMs, seek_and_play(4000 * kMs)), (std::vector<Shown>{from(4000 * kMs, kTwo), kThree}));
  EXPECT_EQ(shown_from(1500 * kMs, seek_and_play(1500 * kMs)),
            (std::vector<Shown>{from(1500 * kMs, kOne), kTwo, kThree}));
}

}  // namespace
