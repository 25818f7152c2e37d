// srt-parse in a pipeline, in this process: a SubRip file read by filesrc
// (a regular file, which seeks in bytes, or a FIFO, which does not) through
// type finding into srt-parse and a sink that records the cues and events
// that reach it. Seeks in time land on the cues of the new segment, the one
// showing at its start clipped to it; the segment carries the seek's
// number; backwards play pushes the cues last first; a seek the element
// cannot do is refused and the stream goes on.
#include <gtest/gtest.h>
#include <tlx/basesink.h>
#include <tlx/tlx.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "subtitle_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace tlx::srt::test;

class SrtParseSeek : public PipelineTest {
 protected:
  static void SetUpTestSuite() { use_plugins({PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXTYPEFIND, PROGRAM_TLXSUBTITLE}); }


  // filesrc ! typefind ! srt-parse ! sink on path. Type finding waits for
  // more bytes than a stream may have sent yet: it can be left out.
  void build(const fs::path &path, bool find_type = true) {
    pipeline_ = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("subtitles")));
    TlxElement *src = tlx_element_factory_make("filesrc", nullptr);
    parse_ = tlx_element_factory_make("srt-parse", nullptr);
    ASSERT_TRUE(src && parse_);
    // Small blocks, so that cues are cut between them.
    g_object_set(src, "location", path.c_str(), "blocksize", 7u, nullptr);
    TlxElement *sink = make_cue_sink(&record_);
    tlx_bin_add_many(TLX_BIN(pipeline_), src, parse_, sink, nullptr);
    if (find_type) {
      TlxElement *typefind = tlx_element_factory_make("typefind", nullptr);
      ASSERT_NE(typefind, nullptr);
      tlx_bin_add(TLX_BIN(pipeline_), typefind);
      ASSERT_TRUE(tlx_element_link_many(src, typefind, parse_, nullptr));
    } else {
      ASSERT_TRUE(tlx_element_link(src, parse_));
    }
    ASSERT_TRUE(tlx_element_link(parse_, sink));
  }

  void build_paused(const fs::path &path) {
    build(path);
    pause();
  }

  // Sends a seek to the pipeline, to stop (TLX_CLOCK_TIME_NONE: to the end)
  // or keeping the stop of the segment before; its number in *seqnum.
  bool seek(double rate, guint flags, TlxClockTime start, TlxClockTime stop = TLX_CLOCK_TIME_NONE,
            bool keep_stop = false, guint32 *seqnum = nullptr) {
    TlxEvent *event = tlx_event_new_seek(rate, TLX_FORMAT_TIME, static_cast<TlxSeekFlags>(flags), TLX_SEEK_TYPE_SET,
                                         static_cast<gint64>(start), keep_stop ? TLX_SEEK_TYPE_NONE : TLX_SEEK_TYPE_SET,
                                         static_cast<gint64>(stop));
    if (seqnum) *seqnum = tlx_event_get_seqnum(event);
    return tlx_element_send_event(pipeline_, event);
  }

  // Seeks and plays to the end; the cues shown after the seek.
  std::vector<Shown> seek_and_play(double rate, TlxClockTime start, TlxClockTime stop = TLX_CLOCK_TIME_NONE,
                                   bool keep_stop = false) {
    const int before = record_.ends_now();
    guint32 seqnum = 0;
    EXPECT_TRUE(seek(rate, TLX_SEEK_FLAG_FLUSH, start, stop, keep_stop, &seqnum));
    play_to_end(before);
    std::lock_guard<std::mutex> hold(record_.lock);
    EXPECT_FALSE(record_.segments.empty());
    if (!record_.segment_seqnums.empty()) {
      EXPECT_EQ(record_.segment_seqnums.back(), seqnum);
    }
    return record_.shown;
  }

  TlxSegment last_segment() {
    std::lock_guard<std::mutex> hold(record_.lock);
    return record_.segments.empty() ? TlxSegment{} : record_.segments.back();
  }

  std::vector<std::string> log() {
    std::lock_guard<std::mutex> hold(record_.lock);
    return record_.log;
  }

  bool seekable() {
    g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_TIME);
    gboolean seekable = FALSE;
    g_autoptr(TlxPad) src = tlx_element_get_static_pad(parse_, "src");
    EXPECT_TRUE(tlx_pad_query(src, query));
    tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    return seekable;
  }

  TlxElement *parse_ = nullptr;  // borrowed
};

TEST_F(SrtParseSeek, SeeksForwardsAndBackwardsLandOnTheCuesOfTheSegment) {
  tlx::test::write_file(temp_ / "s.srt", kThreeCues);
  build_paused(temp_ / "s.srt");
  EXPECT_TRUE(seekable());
  play_to_end(0);
  {
    std::lock_guard<std::mutex> hold(record_.lock);
    EXPECT_EQ(record_.shown, (std::vector<Shown>{kOne, kTwo, kThree}));
  }
  struct Case {
    const char *what;
    TlxClockTime start, stop;
    std::vector<Shown> shown;
    bool keep_stop = false;  // the seek leaves the stop as it was
    double rate = 1.0;
  };
  // In this order: each seek starts from where the one before left off.
  const Case cases[] = {
      {"into the second cue", 4000 * kMs, TLX_CLOCK_TIME_NONE, {from(4000 * kMs, kTwo), kThree}},
      {"back into the first", 1500 * kMs, TLX_CLOCK_TIME_NONE, {from(1500 * kMs, kOne), kTwo, kThree}},
      {"between cues", 2500 * kMs, TLX_CLOCK_TIME_NONE, {kTwo, kThree}},
      {"where a cue ends", 2000 * kMs, TLX_CLOCK_TIME_NONE, {kTwo, kThree}},
      {"where a cue starts", 6000 * kMs, TLX_CLOCK_TIME_NONE, {kThree}},
      {"past the end", 10000 * kMs, TLX_CLOCK_TIME_NONE, {}},
      {"to the start", 0, TLX_CLOCK_TIME_NONE, {kOne, kTwo, kThree}},
      {"to a stop inside a cue", 500 * kMs, 3500 * kMs, {kOne, until(3500 * kMs, kTwo)}},
      {"keeping that stop", 1000 * kMs, 3500 * kMs, {kOne, until(3500 * kMs, kTwo)}, true},
      {"to the end again", 1000 * kMs, TLX_CLOCK_TIME_NONE, {kOne, kTwo, kThree}},
      {"at twice the rate", 4000 * kMs, TLX_CLOCK_TIME_NONE, {from(4000 * kMs, kTwo), kThree}, false, 2.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(seek_and_play(c.rate, c.start, c.keep_stop ? 0 : c.stop, c.keep_stop), c.shown);
    const TlxSegment segment = last_segment();
    EXPECT_EQ(segment.start, c.start);
    EXPECT_EQ(segment.time, c.start);
    EXPECT_EQ(segment.stop, c.stop);
    EXPECT_EQ(segment.rate, c.rate);
  }
}

TEST_F(SrtParseSeek, TheStreamStartsWithItsStickyEventsAndEachFlushWithASegment) {
  tlx::test::write_file(temp_ / "s.srt", kThreeCues);
  build_paused(temp_ / "s.srt");
  play_to_end(0);
  const std::vector<std::string> first = log();
  const std::vector<std::string> played = {"stream-start", "caps", "segment", "buffer", "buffer", "buffer", "eos"};
  EXPECT_EQ(first, played);
  seek_and_play(1.0, 4000 * kMs);
  std::vector<std::string> after = log();
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(first.size()));
  // The stream start and caps stay with the pads through the flush.
  EXPECT_EQ(after, (std::vector<std::string>{"flush-start", "flush-stop", "segment", "buffer", "buffer", "eos"}));
}

TEST_F(SrtParseSeek, BackwardsTheCuesComeLastFirst) {
  tlx::test::write_file(temp_ / "s.srt", kThreeCues);
  build_paused(temp_ / "s.srt");
  play_to_end(0);
  EXPECT_EQ(seek_and_play(-1.0, 1500 * kMs, 4000 * kMs),
            (std::vector<Shown>{until(4000 * kMs, kTwo), from(1500 * kMs, kOne)}));
  TlxSegment segment = last_segment();
  EXPECT_EQ(segment.rate, -1.0);
  EXPECT_EQ(segment.start, 1500 * kMs);
  EXPECT_EQ(segment.stop, 4000 * kMs);
  EXPECT_EQ(seek_and_play(-1.0, 0), (std::vector<Shown>{kThree, kTwo, kOne}));
  // Without a stop asked for, the segment ends where the last cue does.
  segment = last_segment();
  EXPECT_EQ(segment.start, 0u);
  EXPECT_EQ(segment.stop, 6500 * kMs);
  EXPECT_EQ(segment.position, 6500 * kMs);
  // Forwards again, keeping the stop: the one taken from the file was not
  // asked for, and is not kept.
  EXPECT_EQ(seek_and_play(1.0, 4000 * kMs, 0, true), (std::vector<Shown>{from(4000 * kMs, kTwo), kThree}));
  EXPECT_EQ(last_segment().stop, TLX_CLOCK_TIME_NONE);
}

TEST_F(SrtParseSeek, RefusesSeeksItCannotDoAndPlaysOn) {
  tlx::test::write_file(temp_ / "s.srt", kThreeCues);
  build_paused(temp_ / "s.srt");
  EXPECT_FALSE(seek(1.0, TLX_SEEK_FLAG_NONE, 4000 * kMs)) << "without a flush";
  TlxEvent *bytes = tlx_event_new_seek(1.0, TLX_FORMAT_BYTES, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 10,
                                       TLX_SEEK_TYPE_NONE, -1);
  g_autoptr(TlxPad) src = tlx_element_get_static_pad(parse_, "src");
  EXPECT_FALSE(tlx_pad_send_event(src, bytes)) << "in bytes";
  play_to_end(0);
  std::lock_guard<std::mutex> hold(record_.lock);
  EXPECT_EQ(record_.shown, (std::vector<Shown>{kOne, kTwo, kThree}));
}

// A FIFO is read as a stream: the seek is refused while the cues read so
// far wait at the sink, and the rest still comes.
TEST_F(SrtParseSeek, AStreamRefusesTheSeekAndGoesOn) {
  const fs::path fifo = temp_ / "s.srt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  build(fifo, false);
  // An end open for both lets filesrc open its end at once; the writer's
  // end, opened then, is the only one left whose close ends the stream.
  const int both = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(both, 0);
  tlx_element_set_state(pipeline_, TLX_STATE_PAUSED);
  const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  close(both);
  ASSERT_GE(writer, 0);
  const std::string text = kThreeCues;
  const std::size_t half = text.find("2\n");
  ASSERT_EQ(write(writer, text.data(), half), static_cast<ssize_t>(half));
  ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_FALSE(seekable());
  EXPECT_FALSE(seek(1.0, TLX_SEEK_FLAG_FLUSH, 4000 * kMs));
  ASSERT_EQ(write(writer, text.data() + half, text.size() - half), static_cast<ssize_t>(text.size() - half));
  close(writer);
  play_to_end(0);
  std::lock_guard<std::mutex> hold(record_.lock);
  EXPECT_EQ(record_.shown, (std::vector<Shown>{kOne, kTwo, kThree}));
  EXPECT_EQ(record_.segments.size(), 1u);
}

}  // namespace
