// A queue flushed, paused and stopped from the main thread while buffers
// flow through it. Its sink side (the source's streaming thread), its src
// pad's own thread and the thread that flushes or stops it hand items to
// each other only under the queue's lock; under the thread sanitizer any
// access outside it fails the test. This program lists GLib before the
// framework on its link line (see CMakeLists.txt), as tools do, so the
// sanitizer must see GLib's locks whatever the link order.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "framework_env.h"
#include "test_elements.h"

namespace {

using tlx::test::SinkRecord;

std::size_t buffers_seen(SinkRecord *record) {
  std::lock_guard<std::mutex> hold(record->lock);
  return record->data.size();
}

// Waits until the sink has rendered more than `after` buffers; FALSE at the
// time-out (generous: a loaded machine under the sanitizer is slow).
bool wait_for_buffers(SinkRecord *record, std::size_t after) {
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (buffers_seen(record) <= after) {
    if (g_get_monotonic_time() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(QueueStress, FlushesPausesAndStopsWhileBuffersFlow) {
  tlx::test::init_framework();
  TlxElement *src = tlx_element_factory_make("testsrc", nullptr);
  ASSERT_NE(src, nullptr);
  g_object_set(src, "buffer-duration", guint64{1000}, "size", 16u, nullptr);  // endless, unpaced
  TlxElement *queue = tlx_element_factory_make("queue", nullptr);
  ASSERT_NE(queue, nullptr);
  // A short queue: the source's thread often waits for room when a flush or
  // a stop comes.
  g_object_set(queue, "max-size-buffers", 2u, nullptr);
  SinkRecord record;
  TlxElement *sink = tlx::test::make_test_sink("ANY", false, &record);
  TlxElement *pipeline = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new(nullptr)));
  tlx_bin_add_many(TLX_BIN(pipeline), src, queue, sink, nullptr);
  ASSERT_TRUE(tlx_element_link_many(src, queue, sink, nullptr));

  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(wait_for_buffers(&record, 0));
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    switch (round % 3) {
      case 0:
        // The source flushes the queue from its side and starts again.
        EXPECT_TRUE(tlx_element_seek_simple(pipeline, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, round * TLX_MSECOND));
        break;
      case 1:
        tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
        tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
        break;
      default:
        // The queue stops its thread and drops what it holds, then starts anew.
        tlx_element_set_state(pipeline, TLX_STATE_READY);
        tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
        break;
    }
    ASSERT_TRUE(wait_for_buffers(&record, buffers_seen(&record))) << "the stream did not resume";
  }
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);

  // Still a working pipeline: a bounded run reaches its end.
  g_object_set(src, "num-buffers", 20, nullptr);
  tlx::test::RunOutcome outcome;
  tlx::test::run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  tlx_object_unref(pipeline);
}

}  // namespace
