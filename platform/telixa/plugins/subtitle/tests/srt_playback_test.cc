// SubRip subtitles played beside a sound through the decoding bins, in
// this process: a seek of the whole pipeline reaches the subtitles too, and
// their cues come again from the time sought, the one showing there
// clipped to it.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "subtitle_test.h"
#include "support/files.h"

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

std::string uri_of(const fs::path &path) {
  g_autofree gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri;
}

class SubtitlePlayback : public PipelineTest {
 protected:
  static void SetUpTestSuite() {
    use_plugins(
        {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXTYPEFIND, PROGRAM_TLXSUBTITLE, PROGRAM_TLXAU, PROGRAM_TLXPLAYBACK});
  }

  void SetUp() override {
    tlx::test::write_file(temp_ / "a.au", silent_au());
    tlx::test::write_file(temp_ / "a.srt", kThreeCues);
  }

  // Plays to the end of the subtitles: the cues that came.
  std::vector<Shown> play(int ends_before) {
    play_to_end(ends_before);
    std::lock_guard<std::mutex> hold(record_.lock);
    return record_.shown;
  }

  std::vector<Shown> seek_and_play(TlxClockTime to) {
    const int before = record_.ends_now();
    EXPECT_TRUE(tlx_element_seek_simple(pipeline_, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, static_cast<gint64>(to)));
    return play(before);
  }

  static void link_to(TlxElement *, TlxPad *pad, gpointer sink) {
    g_autoptr(TlxPad) sinkpad = tlx_element_get_static_pad(static_cast<TlxElement *>(sink), "sink");
    tlx_pad_link(pad, sinkpad);
  }

  // A uridecoder of path into sink, in the pipeline.
  void decode(const fs::path &path, TlxElement *sink) {
    TlxElement *decoder = tlx_element_factory_make("uridecoder", nullptr);
    ASSERT_NE(decoder, nullptr);
    g_object_set(decoder, "uri", uri_of(path).c_str(), nullptr);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(link_to), sink);
    tlx_bin_add_many(TLX_BIN(pipeline_), decoder, sink, nullptr);
  }

  TlxElement *quiet_sink() {
    TlxElement *sink = tlx_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    return sink;
  }

};

// A player of its own: one decoding bin for the sound, one for the
// subtitles, and a seek sent to the pipeline, which sends it to every sink.
TEST_F(SubtitlePlayback, DecodingBinsSeekTheSubtitlesWithTheSound) {
  pipeline_ = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("player")));
  decode(temp_ / "a.au", quiet_sink());
  decode(temp_ / "a.srt", make_cue_sink(&record_));
  pause();
  EXPECT_EQ(play(0), (std::vector<Shown>{kOne, kTwo, kThree}));
  EXPECT_EQ(seek_and_play(4000 * kMs), (std::vector<Shown>{from(4000 * kMs, kTwo), kThree}));
  EXPECT_EQ(seek_and_play(1500 * kMs), (std::vector<Shown>{from(1500 * kMs, kOne), kTwo, kThree}));
  EXPECT_EQ(seek_and_play(7000 * kMs), (std::vector<Shown>{}));
}

}  // namespace
