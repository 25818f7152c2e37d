// The base source's first segment follows the buffer duration known once
// the caps are agreed: a source that learns its duration in set_caps
// streams in time (the sink waits for each buffer's time), one without a
// duration streams in bytes (the sink renders at once).
#include <gtest/gtest.h>

#include "framework_env.h"
#include "test_elements.h"

namespace {

constexpr TlxClockTime kBufferTime = 50 * TLX_MSECOND;

// A source of "test/a" whose buffer duration comes from its caps only.
struct LateSource {
  TlxBaseSrc parent;
  gboolean timed;
};
struct LateSourceClass {
  TlxBaseSrcClass parent_class;
};

TlxStaticPadTemplate late_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("test/a"));

G_DEFINE_TYPE(LateSource, late_source, TLX_TYPE_BASE_SRC)

gboolean late_source_set_caps(TlxBaseSrc *src, TlxCaps *) {
  if (reinterpret_cast<LateSource *>(src)->timed) tlx_base_src_set_buffer_duration(src, kBufferTime);
  tlx_base_src_set_blocksize(src, 8);
  return TRUE;
}

TlxFlowReturn late_source_fill(TlxBaseSrc *, guint64, TlxBuffer *) { return TLX_FLOW_OK; }

void late_source_class_init(LateSourceClass *klass) {
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &late_template);
  klass->parent_class.set_caps = late_source_set_caps;
  klass->parent_class.fill = late_source_fill;
}

void late_source_init(LateSource *) {}

struct BaseSrcSegment : testing::Test {
  static void SetUpTestSuite() { tlx::test::init_framework(); }
};

TEST_F(BaseSrcSegment, FormatIsChosenAfterNegotiation) {
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "duration from set_caps" : "no duration");
    tlx::test::SinkRecord record;
    TlxElement *pipeline = tlx_pipeline_new(nullptr);
    tlx_object_ref_sink(pipeline);
    auto *source = static_cast<LateSource *>(g_object_new(late_source_get_type(), "num-buffers", 4, nullptr));
    source->timed = timed;
    TlxElement *sink = tlx::test::make_test_sink("ANY", false, &record);
    tlx_bin_add_many(TLX_BIN(pipeline), TLX_ELEMENT(source), sink, nullptr);
    ASSERT_TRUE(tlx_element_link(TLX_ELEMENT(source), sink));
    tlx::test::RunOutcome outcome;
    tlx::test::run_to_end(pipeline, &outcome);
    EXPECT_TRUE(outcome.eos);
    std::lock_guard<std::mutex> hold(record.lock);
    ASSERT_EQ(record.rendered_at.size(), 4u);
    if (timed) {
      EXPECT_EQ(record.pts[3], 3 * kBufferTime);
      EXPECT_GE(record.rendered_at[3], 3 * kBufferTime);
    } else {
      EXPECT_FALSE(TLX_CLOCK_TIME_IS_VALID(record.pts[3]));
      EXPECT_LT(record.rendered_at[3], 3 * kBufferTime);
    }
    tlx_object_unref(pipeline);
  }
}

}  // namespace
