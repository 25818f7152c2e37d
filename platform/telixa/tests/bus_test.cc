// The four ways of receiving bus messages, each on the thread it must run on.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "framework_env.h"

namespace {

// Checks how messages posted on a bus, often from another thread, reach a sync handler, a main
// loop watch, signal handlers or a polling caller, and what flushing does to them. The fixture
// gives each test its own bus and releases it afterwards, so a test that gives up that reference
// itself must leave a new bus behind. Watches and signals need the default main context to be run
// by the test, while sync handlers run inside the post.
struct Bus : testing::Test {
  static void SetUpTestSuite() { tlx::test::init_framework(); }
  void SetUp() override { bus = tlx_bus_new(); }
  void TearDown() override { tlx_object_unref(bus); }
  TlxBus *bus = nullptr;
};

// Joining before returning makes the post complete, so two calls in a row queue their messages in
// call order, and the captured references stay valid.
void post_from_thread(TlxBus *bus, TlxMessage *message) {
  std::thread poster([&] { tlx_bus_post(bus, message); });
  poster.join();
}

TEST_F(Bus, SyncHandlerRunsOnThePostingThreadAndDecides) {
  struct Seen {
    GThread *thread = nullptr;
    int calls = 0;
  } seen;
  tlx_bus_set_sync_handler(
      bus,
      [](TlxBus *, TlxMessage *m, gpointer data) {
        auto *s = static_cast<Seen *>(data);
        s->thread = g_thread_self();
        s->calls++;
        // EOS is dropped and everything else passed, so of the two posts below one reaches the
        // queue.
        return TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_EOS ? TLX_BUS_DROP : TLX_BUS_PASS;
      },
      &seen, nullptr);
  GThread *poster_thread = nullptr;
  std::thread poster([&] {
    poster_thread = g_thread_self();
    tlx_bus_post(bus, tlx_message_new_eos(nullptr));
    tlx_bus_post(bus, tlx_message_new_latency(nullptr));
  });
  // The join also makes seen and poster_thread readable here without locks or atomics.
  poster.join();
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.thread, poster_thread);
  EXPECT_NE(seen.thread, g_thread_self());
  // The dropped message never reaches the queue.
  TlxMessage *m = tlx_bus_pop(bus);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(TLX_MESSAGE_TYPE(m), TLX_MESSAGE_LATENCY);
  tlx_message_unref(m);
  EXPECT_EQ(tlx_bus_pop(bus), nullptr);
}

TEST_F(Bus, WatchDispatchesOnTheMainLoopAndHoldsTheBus) {
  struct Seen {
    GMainLoop *loop;
    GThread *thread = nullptr;
    std::vector<TlxMessageType> types;
  } seen{g_main_loop_new(nullptr, FALSE), nullptr, {}};
  guint id = tlx_bus_add_watch(
      bus,
      [](TlxBus *, TlxMessage *m, gpointer data) -> gboolean {
        auto *s = static_cast<Seen *>(data);
        s->thread = g_thread_self();
        s->types.push_back(TLX_MESSAGE_TYPE(m));
        // EOS is posted last, so quitting on it means the latency message has been handled
        // already.
        if (TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_EOS) g_main_loop_quit(s->loop);
        // TRUE keeps the watch installed, which leaves its id valid for g_source_remove below.
        return TRUE;
      },
      &seen);
  ASSERT_NE(id, 0u);
  post_from_thread(bus, tlx_message_new_latency(nullptr));
  post_from_thread(bus, tlx_message_new_eos(nullptr));
  g_main_loop_run(seen.loop);
  EXPECT_EQ(seen.thread, g_thread_self());
  EXPECT_EQ(seen.types, (std::vector<TlxMessageType>{TLX_MESSAGE_LATENCY, TLX_MESSAGE_EOS}));
  // The watch keeps the bus alive until its id is removed.
  GWeakRef weak;
  // The weak reference observes the bus without keeping it alive.
  g_weak_ref_init(&weak, bus);
  // Gives up the fixture's own reference, which leaves the watch as the holder.
  tlx_object_unref(bus);
  auto *alive = static_cast<TlxBus *>(g_weak_ref_get(&weak));
  ASSERT_NE(alive, nullptr);
  // g_weak_ref_get returned a strong reference; unless it is dropped, the bus would outlive the
  // removal of the watch.
  tlx_object_unref(alive);
  EXPECT_TRUE(g_source_remove(id));
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);
  bus = tlx_bus_new();  // for TearDown
  g_main_loop_unref(seen.loop);
}

TEST_F(Bus, WatchReturningFalseRemovesItself) {
  int calls = 0;
  // The first call raises the counter to 1, and 1 < 0 is false, so the watch goes away with the
  // second EOS undelivered.
  tlx_bus_add_watch(
      bus, [](TlxBus *, TlxMessage *, gpointer data) -> gboolean { return ++*static_cast<int *>(data) < 0; }, &calls);
  tlx_bus_post(bus, tlx_message_new_eos(nullptr));
  tlx_bus_post(bus, tlx_message_new_eos(nullptr));
  // Iterates without blocking until no source is ready, so the test cannot hang when nothing is
  // dispatched.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(calls, 1);
  // A new watch may be added once the old one is gone.
  EXPECT_NE(tlx_bus_add_watch(bus, [](TlxBus *, TlxMessage *, gpointer) -> gboolean { return TRUE; }, nullptr), 0u);
  EXPECT_TRUE(tlx_bus_remove_watch(bus));
}

TEST_F(Bus, SignalWatchEmitsDetailedMessageSignal) {
  int eos = 0, any = 0;
  tlx_bus_add_signal_watch(bus);
  // The detail limits this handler to EOS, while the plain connection below gets both messages:
  // hence 1 and 2. The plus sign turns the lambda into a function pointer that G_CALLBACK can
  // cast.
  g_signal_connect(bus, "message::eos", G_CALLBACK(+[](TlxBus *, TlxMessage *, int *n) { ++*n; }), &eos);
  g_signal_connect(bus, "message", G_CALLBACK(+[](TlxBus *, TlxMessage *, int *n) { ++*n; }), &any);
  post_from_thread(bus, tlx_message_new_eos(nullptr));
  post_from_thread(bus, tlx_message_new_latency(nullptr));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(eos, 1);
  EXPECT_EQ(any, 2);
  tlx_bus_remove_signal_watch(bus);
}

TEST_F(Bus, PollWaitsForTheWantedTypeOrTimesOut) {
  std::thread poster([this] {
    tlx_bus_post(bus, tlx_message_new_latency(nullptr));
    tlx_bus_post(bus, tlx_message_new_buffering(nullptr, 10));
  });
  // The wait has no limit, so it does not matter whether the poster runs before or after the poll
  // begins. The latency message in front must be passed over.
  TlxMessage *m = tlx_bus_poll(bus, TLX_MESSAGE_BUFFERING, TLX_CLOCK_TIME_NONE);
  poster.join();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(TLX_MESSAGE_TYPE(m), TLX_MESSAGE_BUFFERING);
  tlx_message_unref(m);
  // No EOS was posted, so this poll ends by its 10 ms timeout.
  EXPECT_EQ(tlx_bus_poll(bus, TLX_MESSAGE_EOS, 10 * TLX_MSECOND), nullptr);
}

TEST_F(Bus, PollWithoutTimeLooksAtEveryQueuedMessage) {
  tlx_bus_post(bus, tlx_message_new_eos(nullptr));
  tlx_bus_post(bus, tlx_message_new_latency(nullptr));
  tlx_bus_post(bus, tlx_message_new_buffering(nullptr, 10));
  // A timeout of 0 must not stop at the first message that does not match: two unwanted ones lie
  // ahead of the buffering message.
  TlxMessage *m = tlx_bus_poll(bus, TLX_MESSAGE_BUFFERING, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(TLX_MESSAGE_TYPE(m), TLX_MESSAGE_BUFFERING);
  tlx_message_unref(m);
  // The skipped messages are gone from the queue, not put back.
  EXPECT_FALSE(tlx_bus_have_pending(bus));
  EXPECT_EQ(tlx_bus_poll(bus, TLX_MESSAGE_ANY, 0), nullptr);
}

TEST_F(Bus, PostingFromManyThreadsLosesNothing) {
  constexpr int kThreads = 8, kPerThread = 500;
  // Atomic because the handler runs on eight posting threads at once.
  std::atomic<int> handled{0};
  tlx_bus_set_sync_handler(
      bus,
      [](TlxBus *, TlxMessage *, gpointer data) {
        static_cast<std::atomic<int> *>(data)->fetch_add(1);
        return TLX_BUS_PASS;
      },
      &handled, nullptr);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([this] {
      for (int i = 0; i < kPerThread; ++i) tlx_bus_post(bus, tlx_message_new_latency(nullptr));
    });
  }
  // A set drops duplicates, so a size of 8 * 500 = 4000 at the end shows that no message came
  // twice and that each had its own number.
  std::set<guint32> seqnums;
  int received = 0;
  while (received < kThreads * kPerThread) {
    // The 10 seconds apply to each message and turn a lost one into a failure instead of a hang.
    TlxMessage *m = tlx_bus_timed_pop_filtered(bus, 10 * TLX_SECOND, TLX_MESSAGE_ANY);
    ASSERT_NE(m, nullptr);
    seqnums.insert(tlx_message_get_seqnum(m));
    tlx_message_unref(m);
    ++received;
  }
  for (auto &p : posters) p.join();
  EXPECT_EQ(handled.load(), kThreads * kPerThread);
  EXPECT_EQ(seqnums.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST_F(Bus, FlushingDropsMessages) {
  tlx_bus_post(bus, tlx_message_new_eos(nullptr));
  // Flushing empties the queue as well as refusing new posts, so the EOS from before is gone.
  tlx_bus_set_flushing(bus, TRUE);
  EXPECT_FALSE(tlx_bus_post(bus, tlx_message_new_eos(nullptr)));
  EXPECT_FALSE(tlx_bus_have_pending(bus));
  tlx_bus_set_flushing(bus, FALSE);
  EXPECT_TRUE(tlx_bus_post(bus, tlx_message_new_eos(nullptr)));
  EXPECT_TRUE(tlx_bus_have_pending(bus));
}

}  // namespace
