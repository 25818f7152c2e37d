// Dispatch to tracer hooks: each call site finds its point once, yet sees
// hooks registered later and stops seeing those of tracers that are gone,
// also while other threads dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework_env.h"

namespace {

std::atomic<int> calls{0};

// Never looks at the tracer: a dispatcher that read a hook array just
// before its tracer went may still call it.
void count_call(TlxTracer *, guint64 timestamp, TlxElement *) {
  if (timestamp > 0) ++calls;
}
using ElementHook = void (*)(TlxTracer *, guint64, TlxElement *);

GType dispatch_tracer_type() {
  static GType type = g_type_register_static_simple(
      TLX_TYPE_TRACER, "TlxTestDispatchTracer", sizeof(TlxTracerClass), nullptr, sizeof(TlxTracer), nullptr,
      static_cast<GTypeFlags>(0));
  return type;
}

TlxTracer *new_tracer() { return TLX_TRACER(tlx_object_ref_sink(g_object_new(dispatch_tracer_type(), nullptr))); }

// One call site, run again and again.
void dispatch_element_new() { TLX_TRACER_DISPATCH("element-new", ElementHook, nullptr); }

TEST(TracerDispatch, ACallSiteSeesHooksAddedAndDroppedAfterItsFirstRun) {
  tlx::test::init_framework();
  g_autoptr(TlxTracer) other = new_tracer();  // makes tracing active before any hook of the point
  tlx_tracing_register_hook(other, "pad-push-pre", G_CALLBACK(count_call));
  calls = 0;
  dispatch_element_new();
  EXPECT_EQ(calls.load(), 0);

  TlxTracer *first = new_tracer();
  tlx_tracing_register_hook(first, "element-new", G_CALLBACK(count_call));
  g_autoptr(TlxTracer) second = new_tracer();
  tlx_tracing_register_hook(second, "element-new", G_CALLBACK(count_call));
  dispatch_element_new();
  EXPECT_EQ(calls.load(), 2);

  tlx_object_unref(first);
  calls = 0;
  dispatch_element_new();
  EXPECT_EQ(calls.load(), 1);
}

// Threads keep dispatching while tracers come and go; every array they
// read stays valid (the sanitizer builds check it) and, once the churn
// ends, only the hook of the tracer left is called.
TEST(TracerDispatch, TracersComeAndGoWhileOtherThreadsDispatch) {
  tlx::test::init_framework();
  g_autoptr(TlxTracer) kept = new_tracer();
  tlx_tracing_register_hook(kept, "element-new", G_CALLBACK(count_call));
  std::atomic<bool> stop{false};
  std::vector<std::thread> dispatchers;
  for (int i = 0; i < 4; ++i)
    dispatchers.emplace_back([&stop] {
      while (!stop.load()) dispatch_element_new();
    });
  for (int i = 0; i < 200; ++i) {
    TlxTracer *passing = new_tracer();
    tlx_tracing_register_hook(passing, "element-new", G_CALLBACK(count_call));
    tlx_tracing_register_hook(passing, "bin-add-post", G_CALLBACK(count_call));
    tlx_object_unref(passing);
  }
  stop = true;
  for (auto &thread : dispatchers) thread.join();

  calls = 0;
  dispatch_element_new();
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
