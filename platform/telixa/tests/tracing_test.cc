// Tracers hooked into the framework's work see each point as it happens.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

#include "framework_env.h"

namespace {

// Counts per hook point; written from streaming threads as well.
struct Counts {
  std::atomic<int> element_new{0};
  std::atomic<int> bin_add{0};
  std::atomic<int> state_change{0};
  std::atomic<int> pad_push{0};
  std::atomic<int> message_post{0};
  std::atomic<int> buffers_with_data{0};
};

Counts counts;

void on_element_new(TlxTracer *, guint64, TlxElement *element) {
  if (TLX_IS_ELEMENT(element)) ++counts.element_new;
}
void on_bin_add(TlxTracer *, guint64, TlxBin *bin, TlxElement *element, gboolean added) {
  if (TLX_IS_BIN(bin) && TLX_IS_ELEMENT(element) && added) ++counts.bin_add;
}
void on_state_change(TlxTracer *, guint64, TlxElement *element, TlxStateChange, TlxStateChangeReturn) {
  if (TLX_IS_ELEMENT(element)) ++counts.state_change;
}
void on_pad_push(TlxTracer *, guint64 timestamp, TlxPad *pad, TlxBuffer *buffer) {
  if (TLX_IS_PAD(pad) && buffer != nullptr && timestamp > 0) ++counts.pad_push;
}
void on_message_post(TlxTracer *, guint64, TlxElement *element, TlxMessage *message) {
  if (TLX_IS_ELEMENT(element) && message != nullptr) ++counts.message_post;
}

// The tracer base is abstract: a plain subclass of it.
GType counting_tracer_type() {
  static GType type = g_type_register_static_simple(
      TLX_TYPE_TRACER, "TlxTestCountingTracer", sizeof(TlxTracerClass), nullptr, sizeof(TlxTracer),
      nullptr, static_cast<GTypeFlags>(0));
  return type;
}

TEST(Tracing, HooksSeeElementsBinsStatesPushesAndMessages) {
  tlx::test::init_framework();
  // Dropped at the end, with its hooks: a repeated run counts afresh.
  g_autoptr(TlxTracer) tracer = TLX_TRACER(tlx_object_ref_sink(g_object_new(counting_tracer_type(), nullptr)));
  for (auto *count : {&counts.element_new, &counts.bin_add, &counts.state_change, &counts.pad_push, &counts.message_post})
    *count = 0;
  tlx_tracing_register_hook(tracer, "element-new", G_CALLBACK(on_element_new));
  tlx_tracing_register_hook(tracer, "bin-add-post", G_CALLBACK(on_bin_add));
  tlx_tracing_register_hook(tracer, "element-change-state-post", G_CALLBACK(on_state_change));
  tlx_tracing_register_hook(tracer, "pad-push-pre", G_CALLBACK(on_pad_push));
  tlx_tracing_register_hook(tracer, "message-post-pre", G_CALLBACK(on_message_post));

  GError *error = nullptr;
  TlxElement *pipeline = tlx_parse_launch("testsrc num-buffers=5 ! passthrough ! nullsink", &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  // The three elements were made by their factories and added.
  EXPECT_GE(counts.element_new.load(), 3);
  EXPECT_EQ(counts.bin_add.load(), 3);

  tlx::test::RunOutcome outcome;
  tlx::test::run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  // Five buffers, each pushed from the source and from the pass-through.
  EXPECT_EQ(counts.pad_push.load(), 10);
  EXPECT_GT(counts.state_change.load(), 0);
  EXPECT_GT(counts.message_post.load(), 0);
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  tlx_object_unref(pipeline);
}

}  // namespace
