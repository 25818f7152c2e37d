// Negotiation in running pipelines: the source proposes, downstream
// narrows, the result is fixed and announced before the first buffer;
// refusals end in a not-negotiated error on the bus.
#include <gtest/gtest.h>

#include <thread>

#include "framework_env.h"
#include "test_elements.h"

namespace {

using tlx::test::caps_text;
using tlx::test::find_message;
using tlx::test::RunOutcome;
using tlx::test::run_to_end;
using tlx::test::SinkRecord;
using tlx::test::SourceSetup;

struct Negotiation : testing::Test {
  static void SetUpTestSuite() { tlx::test::init_framework(); }

  // A pipeline of the elements (taken), linked in order.
  TlxElement *chain(std::initializer_list<TlxElement *> elements) {
    TlxElement *pipeline = tlx_pipeline_new(nullptr);
    tlx_object_ref_sink(pipeline);
    TlxElement *previous = nullptr;
    for (TlxElement *e : elements) {
      tlx_bin_add(TLX_BIN(pipeline), e);
      if (previous) {
        EXPECT_TRUE(tlx_element_link(previous, e));
      }
      previous = e;
    }
    return pipeline;
  }

  // A test sink that renders at once (owned reference).
  static TlxElement *unsynced_sink(SinkRecord *record) {
    TlxElement *sink = tlx::test::make_test_sink("ANY", false, record);
    tlx_object_ref_sink(sink);
    tlx_base_sink_set_sync(TLX_BASE_SINK(sink), FALSE);
    return sink;
  }

  // A source pad of no element, pushed by hand (owned reference).
  static TlxPad *active_src_pad() {
    TlxPad *pad = tlx_pad_new("src", TLX_PAD_SRC);
    tlx_object_ref_sink(pad);
    tlx_pad_set_active(pad, TRUE);
    return pad;
  }

  static TlxElement *make(const char *factory, const char *caps = nullptr) {
    TlxElement *e = tlx_element_factory_make(factory, nullptr);
    if (caps) {
      TlxCaps *c = tlx_caps_from_string(caps);
      g_object_set(e, "caps", c, nullptr);
      tlx_caps_unref(c);
    }
    return e;
  }
};

TEST_F(Negotiation, SourceProposesDownstreamNarrowsAndTheFixedCapsComeFirst) {
  struct Case {
    const char *offer;
    int want_n;
    const char *restriction;
    const char *expected;
  } cases[] = {
      {"test/a, n=(int)[ 1, 100 ], mode=(string){ x, y }", 0, "test/a, n=(int)[ 10, 20 ], mode=(string)y",
       "test/a, n=(int)10, mode=(string)y"},
      // The source fixes n from its own setting, within what is allowed.
      {"test/a, n=(int)[ 1, 100 ]", 15, "test/a, n=(int)[ 10, 20 ]", "test/a, n=(int)15"},
      {"test/a, n=(int)[ 1, 100 ]", 50, "test/a, n=(int)[ 10, 20 ]", "test/a, n=(int)20"},
      // The source's own order of preference wins over the filter's.
      {"test/a, n=(int)3; test/a, n=(int)4", 0, "test/a, n=(int)4; test/a, n=(int)3", "test/a, n=(int)3"},
  };
  for (const Case &c : cases) {
    SinkRecord record;
    SourceSetup setup;
    setup.offer = c.offer;
    setup.want_n = c.want_n;
    // The queue passes caps questions through: the sink's answer reaches the source.
    TlxElement *pipeline = chain({tlx::test::make_test_source(setup), make("queue"), make("capsfilter", c.restriction),
                                  tlx::test::make_test_sink("test/a", false, &record)});
    RunOutcome outcome;
    run_to_end(pipeline, &outcome);
    EXPECT_TRUE(outcome.eos) << c.offer;
    ASSERT_EQ(record.caps.size(), 1u) << c.offer;
    EXPECT_EQ(record.caps[0], c.expected);
    ASSERT_EQ(record.caps_at_buffer.size(), 4u);
    for (const std::string &at : record.caps_at_buffer) EXPECT_EQ(at, c.expected);
    tlx_object_unref(pipeline);
  }
}

TEST_F(Negotiation, NoCommonFormatIsANotNegotiatedError) {
  struct Case {
    const char *what;
    const char *offer;
    const char *restriction;
    bool sink_refuses;
  } cases[] = {
      {"the filter allows none of the source's caps", "test/a, n=(int)[ 1, 5 ]", "test/a, n=(int)[ 10, 20 ]", false},
      {"another media type", "test/a, n=(int)[ 1, 5 ]", "test/c", false},
      {"the sink refuses the caps it is told", "test/a, n=(int)[ 1, 5 ]", "ANY", true},
  };
  for (const Case &c : cases) {
    SinkRecord record;
    SourceSetup setup;
    setup.offer = c.offer;
    TlxElement *pipeline = chain({tlx::test::make_test_source(setup), make("capsfilter", c.restriction),
                                  tlx::test::make_test_sink("ANY", c.sink_refuses, &record)});
    RunOutcome outcome;
    run_to_end(pipeline, &outcome);
    EXPECT_TRUE(outcome.error) << c.what;
    TlxMessage *m = find_message(outcome, TLX_MESSAGE_ERROR);
    ASSERT_NE(m, nullptr) << c.what;
    GError *error = nullptr;
    gchar *debug = nullptr;
    tlx_message_parse_error(m, &error, &debug);
    EXPECT_TRUE(g_error_matches(error, TLX_CORE_ERROR, TLX_CORE_ERROR_NEGOTIATION)) << c.what << ": " << error->message;
    EXPECT_STREQ(error->message, "No format could be agreed with the downstream elements.");
    EXPECT_NE(strstr(debug, "not-negotiated"), nullptr) << debug;
    EXPECT_TRUE(record.data.empty()) << c.what;
    g_error_free(error);
    g_free(debug);
    tlx_object_unref(pipeline);
  }
}

TEST_F(Negotiation, ConverterAnswersThroughItsTransformAndConverts) {
  SinkRecord record;
  SourceSetup setup;
  setup.want_n = 30;
  TlxElement *pipeline = chain({tlx::test::make_test_source(setup), tlx::test::make_doubler(),
                                make("capsfilter", "test/b, n=(int)7"), tlx::test::make_test_sink("ANY", false, &record)});
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  ASSERT_EQ(record.caps.size(), 1u);
  EXPECT_EQ(record.caps[0], "test/b, n=(int)7");
  ASSERT_EQ(record.data.size(), 4u);
  for (size_t k = 0; k < record.data.size(); ++k) {
    ASSERT_EQ(record.data[k].size(), 32u);
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(record.data[k][i], static_cast<guint8>(k * 16 + i / 2));
  }
  tlx_object_unref(pipeline);
}

// Without a restriction the converter keeps the input's n (its default
// fixation prefers the input's values).
TEST_F(Negotiation, ConverterKeepsWhatItNeedNotChange) {
  SinkRecord record;
  SourceSetup setup;
  setup.want_n = 30;
  setup.num_buffers = 1;
  TlxElement *pipeline =
      chain({tlx::test::make_test_source(setup), tlx::test::make_doubler(), tlx::test::make_test_sink("ANY", false, &record)});
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  ASSERT_EQ(record.caps.size(), 1u);
  EXPECT_EQ(record.caps[0], "test/b, n=(int)30");
  tlx_object_unref(pipeline);
}

// Runs the elements to their end: the first error is to be a negotiation
// one, and no buffer is to reach the sink.
void expect_negotiation_error(Negotiation *test, std::initializer_list<TlxElement *> elements, SinkRecord *record) {
  TlxElement *pipeline = test->chain(elements);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.error);
  TlxMessage *m = find_message(outcome, TLX_MESSAGE_ERROR);
  ASSERT_NE(m, nullptr);
  GError *error = nullptr;
  tlx_message_parse_error(m, &error, nullptr);
  EXPECT_TRUE(g_error_matches(error, TLX_CORE_ERROR, TLX_CORE_ERROR_NEGOTIATION)) << error->message;
  EXPECT_TRUE(record->data.empty()) << "never a short buffer";
  g_error_free(error);
  tlx_object_unref(pipeline);
}

TEST_F(Negotiation, AnOutputSizeThatOverflowsIsANegotiationError) {
  SinkRecord record;
  expect_negotiation_error(this,
                           {tlx::test::make_test_source(SourceSetup{}), tlx::test::make_doubler(G_MAXSIZE / 4),
                            tlx::test::make_test_sink("ANY", false, &record)},
                           &record);
}

// Data without caps cannot enter a converter: it does not know the format.
TEST_F(Negotiation, DataWithoutCapsIsNotNegotiatedAtAConverter) {
  SinkRecord record;
  expect_negotiation_error(
      this, {make("testsrc"), tlx::test::make_doubler(), tlx::test::make_test_sink("ANY", false, &record)}, &record);
}

// A new restriction while playing: the converter negotiates again at its
// next buffer, the stream goes on.
TEST_F(Negotiation, RestrictionChangeWhilePlayingIsAbsorbedByTheConverter) {
  SinkRecord record;
  SourceSetup setup;
  setup.num_buffers = 40;
  setup.buffer_duration = 5 * TLX_MSECOND;
  TlxElement *filter = make("capsfilter", "test/b, n=(int)7");
  TlxElement *pipeline = chain({tlx::test::make_test_source(setup), tlx::test::make_doubler(), filter,
                                tlx::test::make_test_sink("ANY", false, &record)});
  std::thread changer([&] {
    // After the first buffers have been rendered.
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard<std::mutex> hold(record.lock);
        if (record.data.size() >= 3) break;
      }
      g_usleep(1000);
    }
    TlxCaps *caps = tlx_caps_from_string("test/b, n=(int)9");
    g_object_set(filter, "caps", caps, nullptr);
    tlx_caps_unref(caps);
  });
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  changer.join();
  EXPECT_TRUE(outcome.eos);
  EXPECT_EQ(record.data.size(), 40u);
  ASSERT_EQ(record.caps.size(), 2u);
  EXPECT_EQ(record.caps[0], "test/b, n=(int)7");
  EXPECT_EQ(record.caps[1], "test/b, n=(int)9");
  EXPECT_EQ(record.caps_at_buffer.back(), "test/b, n=(int)9");
  tlx_object_unref(pipeline);
}

TEST_F(Negotiation, LinksNeedTemplatesWithAFormatInCommon) {
  TlxCaps *audio = tlx_caps_from_string("audio/x-raw"), *video = tlx_caps_from_string("video/x-raw"),
          *any = tlx_caps_new_any();
  struct Case {
    TlxCaps *src, *sink;
    TlxPadLinkReturn expected;
  } cases[] = {{audio, video, TLX_PAD_LINK_NOFORMAT}, {audio, audio, TLX_PAD_LINK_OK}, {any, video, TLX_PAD_LINK_OK}};
  for (const Case &c : cases) {
    TlxPadTemplate *src_templ = tlx_pad_template_new("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, c.src);
    TlxPadTemplate *sink_templ = tlx_pad_template_new("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, c.sink);
    tlx_object_ref_sink(src_templ);
    tlx_object_ref_sink(sink_templ);
    TlxPad *srcpad = tlx_pad_new_from_template(src_templ, "src");
    TlxPad *sinkpad = tlx_pad_new_from_template(sink_templ, "sink");
    tlx_object_ref_sink(srcpad);
    tlx_object_ref_sink(sinkpad);
    EXPECT_EQ(tlx_pad_can_link(srcpad, sinkpad), c.expected == TLX_PAD_LINK_OK);
    EXPECT_EQ(tlx_pad_link(srcpad, sinkpad), c.expected);
    EXPECT_EQ(tlx_pad_is_linked(srcpad), c.expected == TLX_PAD_LINK_OK);
    tlx_object_unref(srcpad);
    tlx_object_unref(sinkpad);
    tlx_object_unref(src_templ);
    tlx_object_unref(sink_templ);
  }
  tlx_caps_unref(audio);
  tlx_caps_unref(video);
  tlx_caps_unref(any);
}

// Stream start, caps and segment pushed before the pads were linked reach
// the peer, in their order, before the first buffer (caps pushed after the
// link still take the old caps' place).
TEST_F(Negotiation, StickyEventsReachAPadLinkedLater) {
  SinkRecord record;
  TlxElement *sink = unsynced_sink(&record);
  TlxPad *srcpad = active_src_pad();
  // Playing: the sink renders at once (no clock, no waiting).
  ASSERT_EQ(tlx_element_set_state(sink, TLX_STATE_PLAYING), TLX_STATE_CHANGE_ASYNC);
  TlxCaps *caps = tlx_caps_from_string("test/a, n=(int)3");
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_TIME);
  EXPECT_FALSE(tlx_pad_push_event(srcpad, tlx_event_new_stream_start("s")));
  EXPECT_FALSE(tlx_pad_push_event(srcpad, tlx_event_new_caps(caps)));
  EXPECT_FALSE(tlx_pad_push_event(srcpad, tlx_event_new_segment(&segment)));
  TlxPad *sinkpad = tlx_element_get_static_pad(sink, "sink");
  ASSERT_EQ(tlx_pad_link(srcpad, sinkpad), TLX_PAD_LINK_OK);
  // New caps take the old ones' place, before the segment.
  TlxCaps *newer = tlx_caps_from_string("test/a, n=(int)4");
  EXPECT_TRUE(tlx_pad_push_event(srcpad, tlx_event_new_caps(newer)));
  tlx_caps_unref(newer);
  EXPECT_EQ(tlx_pad_push(srcpad, tlx_buffer_new_allocate(4)), TLX_FLOW_OK);
  {
    std::lock_guard<std::mutex> hold(record.lock);
    std::vector<std::string> expected = {"stream-start", "caps", "segment", "buffer"};
    EXPECT_EQ(record.events, expected);
    EXPECT_EQ(record.caps_at_buffer.at(0), "test/a, n=(int)4");
  }
  TlxEvent *kept = tlx_pad_get_sticky_event(sinkpad, TLX_EVENT_CAPS, 0);
  ASSERT_NE(kept, nullptr);
  tlx_event_unref(kept);
  EXPECT_EQ(tlx_element_set_state(sink, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_caps_unref(caps);
  tlx_object_unref(sinkpad);
  tlx_object_unref(srcpad);
  tlx_object_unref(sink);
}

// Caps that a flushing peer dropped unseen (a source starting while a seek
// flushes downstream) reach it once the flush is over, before the next
// buffer; the segment that follows the flush comes after them.
TEST_F(Negotiation, StickyEventsAFlushingPeerDroppedReachItAfterTheFlush) {
  SinkRecord record;
  TlxElement *sink = unsynced_sink(&record);
  TlxPad *srcpad = active_src_pad();
  TlxPad *sinkpad = tlx_element_get_static_pad(sink, "sink");
  ASSERT_EQ(tlx_pad_link(srcpad, sinkpad), TLX_PAD_LINK_OK);
  ASSERT_EQ(tlx_element_set_state(sink, TLX_STATE_PLAYING), TLX_STATE_CHANGE_ASYNC);
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_TIME);
  EXPECT_TRUE(tlx_pad_push_event(srcpad, tlx_event_new_stream_start("s")));
  // The flush start comes from another thread, just before the caps.
  EXPECT_TRUE(tlx_pad_push_event(srcpad, tlx_event_new_flush_start()));
  TlxCaps *caps = tlx_caps_from_string("test/a, n=(int)3");
  EXPECT_FALSE(tlx_pad_push_event(srcpad, tlx_event_new_caps(caps)));
  tlx_caps_unref(caps);
  EXPECT_EQ(tlx_pad_push(srcpad, tlx_buffer_new_allocate(4)), TLX_FLOW_FLUSHING);
  EXPECT_TRUE(tlx_pad_push_event(srcpad, tlx_event_new_flush_stop(TRUE)));
  EXPECT_TRUE(tlx_pad_push_event(srcpad, tlx_event_new_segment(&segment)));
  EXPECT_EQ(tlx_pad_push(srcpad, tlx_buffer_new_allocate(4)), TLX_FLOW_OK);
  // Once seen, they are not sent again.
  EXPECT_EQ(tlx_pad_push(srcpad, tlx_buffer_new_allocate(4)), TLX_FLOW_OK);
  {
    std::lock_guard<std::mutex> hold(record.lock);
    std::vector<std::string> expected = {"stream-start", "flush-start", "flush-stop", "stream-start",
                                         "caps",         "segment",     "buffer",     "buffer"};
    EXPECT_EQ(record.events, expected);
    ASSERT_EQ(record.caps_at_buffer.size(), 2u);
    EXPECT_EQ(record.caps_at_buffer[0], "test/a, n=(int)3");
  }
  EXPECT_EQ(tlx_element_set_state(sink, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(sinkpad);
  tlx_object_unref(srcpad);
  tlx_object_unref(sink);
}

// Caps questions through elements that do not change caps.
TEST_F(Negotiation, CapsQueriesPassThroughQueueAndTee) {
  SinkRecord record;
  TlxElement *source = tlx::test::make_test_source(SourceSetup{});
  TlxElement *pipeline = chain({source, make("queue"), make("tee"), tlx::test::make_test_sink("test/a, n=(int)[ 5, 9 ]", false, &record)});
  TlxPad *srcpad = tlx_element_get_static_pad(source, "src");
  TlxCaps *peer = tlx_pad_peer_query_caps(srcpad, nullptr);
  EXPECT_EQ(caps_text(peer), "test/a, n=(int)[ 5, 9 ]");
  TlxCaps *fits = tlx_caps_from_string("test/a, n=(int)6"), *outside = tlx_caps_from_string("test/a, n=(int)4");
  EXPECT_TRUE(tlx_pad_peer_query_accept_caps(srcpad, fits));
  EXPECT_FALSE(tlx_pad_peer_query_accept_caps(srcpad, outside));
  tlx_caps_unref(fits);
  tlx_caps_unref(outside);
  tlx_caps_unref(peer);
  tlx_object_unref(srcpad);
  tlx_object_unref(pipeline);
}

}  // namespace
