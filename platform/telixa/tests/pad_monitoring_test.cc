// What a pad offers monitoring tools on the data path without its lock: a
// cookie that moves when the sticky events or caps change, the end-of-stream
// flag, and a slot for one monitor object.
#include <gtest/gtest.h>

#include <functional>

#include "framework_env.h"

namespace {

// A linked source and sink pad; the sink takes every buffer and event.
class PadMonitoring : public testing::Test {
 protected:
  void SetUp() override {
    tlx::test::init_framework();
    src_ = TLX_PAD(tlx_object_ref_sink(tlx_pad_new("src", TLX_PAD_SRC)));
    sink_ = TLX_PAD(tlx_object_ref_sink(tlx_pad_new("sink", TLX_PAD_SINK)));
    tlx_pad_set_chain_function(sink_, [](TlxPad *, TlxObject *, TlxBuffer *buffer) {
      tlx_buffer_unref(buffer);
      return TLX_FLOW_OK;
    });
    tlx_pad_set_event_function(sink_, [](TlxPad *, TlxObject *, TlxEvent *event) -> gboolean {
      tlx_event_unref(event);
      return TRUE;
    });
    tlx_pad_set_active(src_, TRUE);
    tlx_pad_set_active(sink_, TRUE);
    ASSERT_EQ(tlx_pad_link(src_, sink_), TLX_PAD_LINK_OK);
  }
  void TearDown() override {
    tlx_object_unref(src_);
    tlx_object_unref(sink_);
  }
  TlxPad *src_ = nullptr;
  TlxPad *sink_ = nullptr;
};

TlxEvent *segment_event() {
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_TIME);
  return tlx_event_new_segment(&segment);
}

TlxEvent *caps_event(const char *text) {
  g_autoptr(TlxCaps) caps = tlx_caps_from_string(text);
  return tlx_event_new_caps(caps);
}

// Each step either changes what the pads keep of the stream or not; the
// cookie of both pads must move exactly when it does.
TEST_F(PadMonitoring, TheStickyEventsCookieMovesWhenTheyChange) {
  struct Step {
    const char *what;
    std::function<void(TlxPad *src)> run;
    bool changes;
  };
  const Step steps[] = {
      {"stream start", [](TlxPad *src) { tlx_pad_push_event(src, tlx_event_new_stream_start("s")); }, true},
      {"caps", [](TlxPad *src) { tlx_pad_push_event(src, caps_event("audio/x-raw")); }, true},
      {"segment", [](TlxPad *src) { tlx_pad_push_event(src, segment_event()); }, true},
      {"a buffer", [](TlxPad *src) { tlx_pad_push(src, tlx_buffer_new()); }, false},
      {"a segment again", [](TlxPad *src) { tlx_pad_push_event(src, segment_event()); }, true},
      {"new caps", [](TlxPad *src) { tlx_pad_push_event(src, caps_event("audio/x-raw, rate=(int)8000")); }, true},
      {"flush start", [](TlxPad *src) { tlx_pad_push_event(src, tlx_event_new_flush_start()); }, false},
      {"flush stop", [](TlxPad *src) { tlx_pad_push_event(src, tlx_event_new_flush_stop(TRUE)); }, true},
  };
  for (const Step &step : steps) {
    guint src_before = tlx_pad_get_sticky_events_cookie(src_);
    guint sink_before = tlx_pad_get_sticky_events_cookie(sink_);
    step.run(src_);
    EXPECT_EQ(tlx_pad_get_sticky_events_cookie(src_) != src_before, step.changes) << step.what << " (source)";
    EXPECT_EQ(tlx_pad_get_sticky_events_cookie(sink_) != sink_before, step.changes) << step.what << " (sink)";
  }
}

// The lock-free read agrees with the flag: set by an end of stream on a
// sink pad, cleared by a flush.
TEST_F(PadMonitoring, TheEndOfStreamFlagReadsWithoutTheLock) {
  tlx_pad_push_event(src_, tlx_event_new_stream_start("s"));
  tlx_pad_push_event(src_, segment_event());
  EXPECT_FALSE(tlx_pad_is_eos(sink_));
  tlx_pad_push_event(src_, tlx_event_new_eos());
  EXPECT_TRUE(tlx_pad_is_eos(sink_));
  EXPECT_TRUE(TLX_OBJECT_FLAG_IS_SET(sink_, TLX_PAD_FLAG_EOS));
  tlx_pad_push_event(src_, tlx_event_new_flush_start());
  tlx_pad_push_event(src_, tlx_event_new_flush_stop(TRUE));
  EXPECT_FALSE(tlx_pad_is_eos(sink_));
}

// The first monitor set stays; the pad holds it until the pad goes.
TEST(PadMonitorSlot, KeepsTheFirstMonitorUntilThePadGoes) {
  tlx::test::init_framework();
  TlxPad *pad = TLX_PAD(tlx_object_ref_sink(tlx_pad_new("src", TLX_PAD_SRC)));
  EXPECT_EQ(tlx_pad_peek_monitor(pad), nullptr);
  GObject *first = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_autoptr(GObject) second = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  EXPECT_TRUE(tlx_pad_set_monitor(pad, first));
  EXPECT_FALSE(tlx_pad_set_monitor(pad, second));
  EXPECT_EQ(tlx_pad_peek_monitor(pad), first);
  EXPECT_EQ(second->ref_count, 1u);

  GWeakRef weak;
  g_weak_ref_init(&weak, first);
  g_object_unref(first);
  g_autoptr(GObject) alive = static_cast<GObject *>(g_weak_ref_get(&weak));
  EXPECT_EQ(alive, first);
  g_clear_object(&alive);
  tlx_object_unref(pad);
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);
}

}  // namespace
