/*
 * Sets the plug-in environment before initialising the framework, then plays a pipeline and
 * gathers its bus messages in a RunOutcome. run_to_end reads until the pipeline's own end of
 * stream, an error or the deadline, and find_message searches what was gathered. The outcome owns
 * those references, so a found message is borrowed and must not outlive it.
 */
#include "framework_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tlx::test {

void init_framework() {
  std::string path = std::string(TLX_BINARY_DIR) + "/plugins:" + TLX_BINARY_DIR + "/test-plugins";
  setenv("TLX_PLUGIN_PATH", path.c_str(), 1);
  setenv("TLX_REGISTRY_FORK", "no", 1);
  ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
}

RunOutcome::~RunOutcome() {
  for (TlxMessage *m : messages) tlx_message_unref(m);
}

void run_to_end(TlxElement *pipeline, RunOutcome *outcome, int timeout_seconds) {
  TlxBus *bus = tlx_element_get_bus(pipeline);
  ASSERT_NE(bus, nullptr);
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  gint64 deadline = g_get_monotonic_time() + timeout_seconds * G_USEC_PER_SEC;
  while (!outcome->eos && !outcome->error) {
    gint64 left = deadline - g_get_monotonic_time();
    // Monotonic time is in microseconds, so the factor 1000 gives nanoseconds.
    TlxMessage *m = left > 0 ? tlx_bus_timed_pop_filtered(bus, left * 1000, TLX_MESSAGE_ANY) : nullptr;
    if (!m) {
      ADD_FAILURE() << "no end of stream or error before the time-out";
      break;
    }
    // An end of stream from another source is stored but does not stop the loop.
    outcome->eos = TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_EOS && TLX_MESSAGE_SRC(m) == TLX_OBJECT(pipeline);
    outcome->error = TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_ERROR;
    outcome->messages.push_back(m);
  }
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(bus);
}

TlxMessage *find_message(const RunOutcome &outcome, TlxMessageType type) {
  for (TlxMessage *m : outcome.messages) {
    if (TLX_MESSAGE_TYPE(m) == type) return m;
  }
  return nullptr;
}

}  // namespace tlx::test
