// Synchronised sinks play at the segment's rate, in either direction, wait
// for the end of the last buffer before the end of stream, treat gaps as
// time passing and take instant rate changes without a flush.
//
// Timing checks are lower bounds that waiting on the clock guarantees, and
// upper bounds with a wide margin (a quarter second or more).
#include <gtest/gtest.h>

#include <algorithm>

#include "framework_env.h"
#include "test_elements.h"

namespace {

using tlx::test::SinkRecord;
using tlx::test::SourceSetup;

constexpr TlxClockTime kMs = TLX_MSECOND;

// A pipeline of the test source and the recording sink, prerolled.
struct Rig {
  explicit Rig(const SourceSetup &setup) {
    pipeline = tlx_pipeline_new(nullptr);
    tlx_object_ref_sink(pipeline);
    bus = tlx_element_get_bus(pipeline);
    TlxElement *source = tlx::test::make_test_source(setup);
    TlxElement *sink = tlx::test::make_test_sink("ANY", false, &record);
    tlx_bin_add_many(TLX_BIN(pipeline), source, sink, nullptr);
    EXPECT_TRUE(tlx_element_link(source, sink));
    EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_ASYNC);
    EXPECT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  }
  ~Rig() {
    EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
    tlx_object_unref(bus);
    tlx_object_unref(pipeline);
  }
  Rig(const Rig &) = delete;
  Rig &operator=(const Rig &) = delete;

  void seek(gdouble rate, guint flags, gint64 start, gint64 stop) {
    ASSERT_TRUE(tlx_element_seek(pipeline, rate, TLX_FORMAT_TIME, flags, TLX_SEEK_TYPE_SET, start, TLX_SEEK_TYPE_SET,
                                 stop));
    ASSERT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  }

  void play() { EXPECT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE); }

  // Plays to the end of stream; the running time when it was posted.
  TlxClockTime play_to_end() {
    play();
    TlxMessage *m = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND,
                                               static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    TlxClockTime running = tlx_element_get_current_running_time(pipeline);
    EXPECT_NE(m, nullptr);
    if (m) {
      EXPECT_EQ(TLX_MESSAGE_TYPE(m), TLX_MESSAGE_EOS);
      tlx_message_unref(m);
    }
    return running;
  }

  gint64 position() {
    gint64 value = -1;
    EXPECT_TRUE(tlx_element_query_position(pipeline, TLX_FORMAT_TIME, &value));
    return value;
  }

  TlxElement *pipeline = nullptr;
  TlxBus *bus = nullptr;
  SinkRecord record;
};

SourceSetup six_buffers() {
  SourceSetup setup;
  setup.num_buffers = 6;
  setup.buffer_duration = 100 * kMs;
  return setup;
}

struct Timing : testing::Test {
  static void SetUpTestSuite() { tlx::test::init_framework(); }
};

// Six buffers of 100 ms end after 0.6 s of running time, not at the start
// of the last one, and the position reaches the duration; at rate 2 it
// all takes half as long.
TEST_F(Timing, LastBufferPlaysItsWholeDurationAtTheSegmentRate) {
  for (gdouble rate : {1.0, 2.0}) {
    SCOPED_TRACE(rate);
    Rig rig(six_buffers());
    if (rate != 1.0) rig.seek(rate, TLX_SEEK_FLAG_FLUSH, 0, -1);
    TlxClockTime end = rig.play_to_end();
    auto expected = static_cast<TlxClockTime>(600 * kMs / rate);
    EXPECT_GE(end, expected);
    EXPECT_LT(end, expected + 250 * kMs);
    EXPECT_EQ(rig.position(), static_cast<gint64>(600 * kMs));
    gint64 duration = 0;
    EXPECT_TRUE(tlx_element_query_duration(rig.pipeline, TLX_FORMAT_TIME, &duration));
    EXPECT_EQ(duration, rig.position());
    ASSERT_EQ(rig.record.pts.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
      EXPECT_GE(rig.record.rendered_at[k], static_cast<TlxClockTime>(rig.record.pts[k] / rate));
    }
  }
}

// Backwards: the buffers come from the stop down, each when its end is due.
TEST_F(Timing, NegativeRatesPlayBackwardsFromTheStop) {
  for (gdouble rate : {-1.0, -2.0}) {
    SCOPED_TRACE(rate);
    Rig rig(six_buffers());
    rig.seek(rate, TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE, 0, 600 * kMs);
    TlxClockTime end = rig.play_to_end();
    auto expected = static_cast<TlxClockTime>(600 * kMs / -rate);
    EXPECT_GE(end, expected);
    EXPECT_LT(end, expected + 250 * kMs);
    std::vector<TlxClockTime> order = {500 * kMs, 400 * kMs, 300 * kMs, 200 * kMs, 100 * kMs, 0};
    EXPECT_EQ(rig.record.pts, order);
    for (size_t k = 0; k < rig.record.rendered_at.size(); ++k) {
      auto due = static_cast<TlxClockTime>((600 * kMs - rig.record.pts[k] - 100 * kMs) / -rate);
      EXPECT_GE(rig.record.rendered_at[k], due);
    }
    EXPECT_EQ(rig.position(), 0);
  }
}

// Without audio the source sends gaps: the sink prerolls on one and lets
// the time pass.
TEST_F(Timing, NoAudioTrickModeSendsGapsThatTakeTheirTime) {
  SourceSetup setup = six_buffers();
  setup.offer = "audio/x-raw, rate=(int)8000";
  Rig rig(setup);
  rig.seek(1.0, TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_TRICKMODE | TLX_SEEK_FLAG_TRICKMODE_NO_AUDIO, 0, -1);
  TlxClockTime end = rig.play_to_end();
  EXPECT_GE(end, 600 * kMs);
  EXPECT_LT(end, 850 * kMs);
  EXPECT_TRUE(rig.record.data.empty());
  EXPECT_EQ(std::count(rig.record.events.begin(), rig.record.events.end(), "gap"), 6);
  EXPECT_EQ(rig.position(), static_cast<gint64>(600 * kMs));
}

// An instant rate change reaches the sinks without a flush and speeds the
// rest of the stream up; a change of direction is refused.
TEST_F(Timing, InstantRateChangeAppliesAtTheSinksWithoutFlushing) {
  SourceSetup setup = six_buffers();
  setup.num_buffers = 10;
  Rig rig(setup);
  rig.play();
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard<std::mutex> hold(rig.record.lock);
      if (!rig.record.data.empty()) break;
    }
    g_usleep(1000);
  }
  EXPECT_FALSE(tlx_element_seek(rig.pipeline, -1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_INSTANT_RATE_CHANGE,
                                TLX_SEEK_TYPE_NONE, -1, TLX_SEEK_TYPE_NONE, -1));
  EXPECT_TRUE(tlx_element_seek(rig.pipeline, 2.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_INSTANT_RATE_CHANGE,
                               TLX_SEEK_TYPE_NONE, -1, TLX_SEEK_TYPE_NONE, -1));
  TlxClockTime end = rig.play_to_end();
  // About 0.55 s: the first buffer at rate 1, the other nine at rate 2.
  EXPECT_GE(end, 450 * kMs);
  EXPECT_LT(end, 850 * kMs);
  EXPECT_EQ(rig.record.data.size(), 10u);
  EXPECT_EQ(std::count(rig.record.events.begin(), rig.record.events.end(), "flush-start"), 0);
  EXPECT_EQ(rig.position(), static_cast<gint64>(1000 * kMs));
}

// The seeking query is answered by the source: seekable with its
// duration, unless live.
TEST_F(Timing, SeekingQueryIsAnsweredByTheSource) {
  Rig rig(six_buffers());
  TlxQuery *query = tlx_query_new_seeking(TLX_FORMAT_TIME);
  ASSERT_TRUE(tlx_element_query(rig.pipeline, query));
  gboolean seekable = FALSE;
  gint64 start = -1, end = -1;
  tlx_query_parse_seeking(query, nullptr, &seekable, &start, &end);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, static_cast<gint64>(600 * kMs));
  tlx_query_unref(query);

  TlxElement *live = tlx_parse_launch("testsrc is-live=true buffer-duration=1000000 ! nullsink", nullptr);
  tlx_object_ref_sink(live);
  ASSERT_EQ(tlx_element_set_state(live, TLX_STATE_PAUSED), TLX_STATE_CHANGE_NO_PREROLL);
  query = tlx_query_new_seeking(TLX_FORMAT_TIME);
  ASSERT_TRUE(tlx_element_query(live, query));
  tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  EXPECT_FALSE(seekable);
  tlx_query_unref(query);
  EXPECT_EQ(tlx_element_set_state(live, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(live);
}

}  // namespace
