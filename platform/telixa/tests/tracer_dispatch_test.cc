// Dispatch to tracer hooks: each call site finds its point once, yet sees
// hooks registered later and stops seeing those of tracers that are gone,
// also while other threads dispatch; hooks of every point; hooks that take
// no time stamp.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "framework_env.h"

namespace {

std::atomic<int> calls{0};

// A tracer that counts the calls of its hooks in itself.
struct DispatchTracer {
  TlxTracer parent;
  std::atomic<int> own_calls;
};

// Looks at the tracer, as hooks do: a dispatcher that read a hook array
// just before its tracer's last reference went may still call it, and the
// tracer must still be there (the sanitizer builds check it).
void count_call(TlxTracer *tracer, guint64 timestamp, TlxElement *) {
  ++reinterpret_cast<DispatchTracer *>(tracer)->own_calls;
  if (timestamp > 0) ++calls;
}
using ElementHook = void (*)(TlxTracer *, guint64, TlxElement *);
using BinAddHook = void (*)(TlxTracer *, guint64, TlxBin *, TlxElement *, gboolean);

GType dispatch_tracer_type() {
  static GType type = g_type_register_static_simple(
      TLX_TYPE_TRACER, "TlxTestDispatchTracer", sizeof(TlxTracerClass), nullptr, sizeof(DispatchTracer), nullptr,
      static_cast<GTypeFlags>(0));
  return type;
}

TlxTracer *new_tracer() { return TLX_TRACER(tlx_object_ref_sink(g_object_new(dispatch_tracer_type(), nullptr))); }
int own_calls(TlxTracer *tracer) { return reinterpret_cast<DispatchTracer *>(tracer)->own_calls.load(); }

// One call site, run again and again.
void dispatch_element_new() { TLX_TRACER_DISPATCH("element-new", ElementHook, nullptr); }
void dispatch_bin_add() { TLX_TRACER_DISPATCH("bin-add-post", BinAddHook, nullptr, nullptr, TRUE); }
// A point no hook names and no other call site uses.
void dispatch_unnamed_point() { TLX_TRACER_DISPATCH("test-unnamed-point", ElementHook, nullptr); }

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

  // The last reference goes: its hooks go too and its weak references are
  // cleared, as for any object that goes.
  GWeakRef weak;
  g_weak_ref_init(&weak, first);
  tlx_object_unref(first);
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);
  calls = 0;
  dispatch_element_new();
  EXPECT_EQ(calls.load(), 1);
}

// A hook registered for every point runs at points that had call sites
// before it came, at points made after it, and with the hooks of the point
// in the order they were registered; it goes with its tracer.
TEST(TracerDispatch, AHookOfEveryPointRunsAtEachPoint) {
  tlx::test::init_framework();
  g_autoptr(TlxTracer) named = new_tracer();
  tlx_tracing_register_hook(named, "element-new", G_CALLBACK(count_call));
  dispatch_element_new();  // the call site has found its point before the hook below comes
  TlxTracer *every = new_tracer();
  tlx_tracing_register_hook(every, nullptr, G_CALLBACK(count_call));

  dispatch_element_new();
  dispatch_bin_add();
  dispatch_unnamed_point();
  EXPECT_EQ(own_calls(every), 3);
  EXPECT_EQ(own_calls(named), 2);

  // Other tests of the process may have left hooks of their own there.
  std::vector<TlxTracer *> order;
  for (const TlxTracerHook *hook = _tlx_tracing_get_hooks("element-new"); hook && hook->tracer; ++hook)
    if (hook->tracer == named || hook->tracer == every) order.push_back(hook->tracer);
  EXPECT_EQ(order, (std::vector<TlxTracer *>{named, every}));

  tlx_object_unref(every);
  EXPECT_EQ(_tlx_tracing_get_hooks("test-unnamed-point"), nullptr);
  dispatch_element_new();
  EXPECT_EQ(own_calls(named), 3);
}

TlxClockTime timestamp_seen[2];
void note_first_timestamp(TlxTracer *, guint64 timestamp, TlxElement *) { timestamp_seen[0] = timestamp; }
void note_second_timestamp(TlxTracer *, guint64 timestamp, TlxElement *) { timestamp_seen[1] = timestamp; }
void dispatch_timestamp_point() { TLX_TRACER_DISPATCH("test-timestamp-point", ElementHook, nullptr); }

// A hook that takes no time stamp gets none, whichever of the point's hooks
// come before or after it; the others get a real one.
TEST(TracerDispatch, OnlyHooksThatWantATimeStampGetOne) {
  tlx::test::init_framework();
  struct Case {
    TlxTracerHookFlags first, second;
  };
  const TlxTracerHookFlags untimed = TLX_TRACER_HOOK_FLAG_NO_TIMESTAMP, timed = TLX_TRACER_HOOK_FLAG_NONE;
  for (const Case &c : {Case{untimed, timed}, Case{timed, untimed}, Case{untimed, untimed}}) {
    TlxTracer *tracer = new_tracer();
    tlx_tracing_register_hook_full(tracer, "test-timestamp-point", G_CALLBACK(note_first_timestamp), c.first);
    tlx_tracing_register_hook_full(tracer, "test-timestamp-point", G_CALLBACK(note_second_timestamp), c.second);
    timestamp_seen[0] = timestamp_seen[1] = 0;
    dispatch_timestamp_point();
    for (int i = 0; i < 2; ++i) {
      bool wants = (i == 0 ? c.first : c.second) == timed;
      EXPECT_EQ(TLX_CLOCK_TIME_IS_VALID(timestamp_seen[i]), wants) << "hook " << i;
      EXPECT_NE(timestamp_seen[i], 0u) << "hook " << i;
    }
    tlx_object_unref(tracer);
  }
}

// A hook that is running when the last reference to its tracer goes: it
// waits until the reference is dropped, then notes whether its tracer was
// finalized meanwhile.
struct Going {
  std::promise<void> entered, dropped;
  std::atomic<bool> finalized{false};
  bool finalized_in_hook = true;
  int calls = 0;
} *going = nullptr;

void going_tracer_finalize(GObject *object) {
  going->finalized = true;
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType going_tracer_type() {
  static GType type = g_type_register_static_simple(
      TLX_TYPE_TRACER, "TlxTestGoingTracer", sizeof(TlxTracerClass),
      [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = going_tracer_finalize; }, sizeof(DispatchTracer),
      nullptr, static_cast<GTypeFlags>(0));
  return type;
}

void wait_for_the_drop(TlxTracer *tracer, guint64, TlxElement *) {
  going->entered.set_value();
  going->dropped.get_future().wait();
  going->finalized_in_hook = going->finalized.load();
  going->calls = ++reinterpret_cast<DispatchTracer *>(tracer)->own_calls;  // the sanitizer builds check the read
}

void dispatch_going_point() { TLX_TRACER_DISPATCH("test-going-point", ElementHook, nullptr); }

// A dispatcher that is calling a hook when the tracer's last reference goes
// still has a live tracer; the hook is not called again afterwards.
TEST(TracerDispatch, AHookRunningWhenItsTracerGoesStillHasItsTracer) {
  tlx::test::init_framework();
  Going state;
  going = &state;
  auto *tracer = TLX_TRACER(tlx_object_ref_sink(g_object_new(going_tracer_type(), nullptr)));
  tlx_tracing_register_hook(tracer, "test-going-point", G_CALLBACK(wait_for_the_drop));
  std::thread dispatcher(dispatch_going_point);
  state.entered.get_future().wait();
  tlx_object_unref(tracer);
  state.dropped.set_value();
  dispatcher.join();
  EXPECT_FALSE(state.finalized_in_hook);
  EXPECT_EQ(state.calls, 1);
  EXPECT_EQ(_tlx_tracing_get_hooks("test-going-point"), nullptr);
  dispatch_going_point();  // the hook, if still there, would fail: its promise is spent
  going = nullptr;
}

// Threads keep dispatching while tracers come and go; every array they
// read, and every tracer they call, stays valid (the sanitizer builds check
// it) and, once the churn ends, only the hook of the tracer left is called.
TEST(TracerDispatch, TracersComeAndGoWhileOtherThreadsDispatch) {
  tlx::test::init_framework();
  g_autoptr(TlxTracer) kept = new_tracer();
  tlx_tracing_register_hook(kept, "element-new", G_CALLBACK(count_call));
  std::atomic<bool> stop{false};
  std::vector<std::thread> dispatchers;
  for (int i = 0; i < 4; ++i)
    dispatchers.emplace_back([&stop] {
      while (!stop.load()) {
        dispatch_element_new();
        dispatch_bin_add();
      }
    });
  for (int i = 0; i < 200; ++i) {
    TlxTracer *passing = new_tracer();
    tlx_tracing_register_hook(passing, "element-new", G_CALLBACK(count_call));
    tlx_tracing_register_hook(passing, nullptr, G_CALLBACK(count_call));
    tlx_object_unref(passing);
  }
  stop = true;
  for (auto &thread : dispatchers) thread.join();

  calls = 0;
  dispatch_element_new();
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
