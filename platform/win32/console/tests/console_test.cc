// Console control handlers are called off the signal handler, on a thread
// of their own, newest first; an interrupt nobody takes ends the process.
// Timer periods are checked and paired.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "windows.h"

namespace {

// What the handlers saw, filled on the dispatcher thread.
struct Calls {
  // Guards the three vectors, which grow together: the same index in each belongs to the same
  // call.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> order;  // one letter per handler call
  std::vector<std::thread::id> threads;
  std::vector<DWORD> events;

  void record(char who, DWORD event) {
    std::lock_guard lock(mutex);
    order.push_back(who);
    threads.push_back(std::this_thread::get_id());
    events.push_back(event);
    changed.notify_all();
  }
  // The record is shared by the tests, so each test that counts calls in this process clears it
  // before registering handlers.
  void reset() {
    std::lock_guard lock(mutex);
    order.clear();
    threads.clear();
    events.clear();
  }
  // The count is the total since the last reset, not the number of new calls. There is no time
  // limit: a call that never comes blocks the test.
  void wait_for(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return order.size() >= count; });
  }
};

// Global because a handler is a plain function that gets the event and no context pointer.
Calls calls;

// FALSE passes the interrupt on to the next older handler.
BOOL WINAPI declines(DWORD event) {
  calls.record('d', event);
  return FALSE;
}

BOOL WINAPI takes(DWORD event) {
  calls.record('t', event);
  return TRUE;
}

// Can remove itself while running because the dispatcher calls handlers without holding the
// table's lock.
BOOL WINAPI takes_once(DWORD event) {
  calls.record('o', event);
  SetConsoleCtrlHandler(takes_once, FALSE);
  return TRUE;
}

void interrupt_self() { ASSERT_EQ(kill(getpid(), SIGINT), 0); }

TEST(ConsoleCtrlHandler, InterruptReachesHandlersNewestFirstOnAnotherThread) {
  calls.reset();
  ASSERT_TRUE(SetConsoleCtrlHandler(takes, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(declines, TRUE));
  interrupt_self();
  calls.wait_for(2);
  // Sent after both calls for the first interrupt are recorded, since pending signals of the same
  // number are merged into one. The total then grows from 2 to 4.
  interrupt_self();
  calls.wait_for(4);
  EXPECT_TRUE(SetConsoleCtrlHandler(declines, FALSE));
  EXPECT_TRUE(SetConsoleCtrlHandler(takes, FALSE));

  std::lock_guard lock(calls.mutex);
  EXPECT_EQ(std::string(calls.order.begin(), calls.order.end()), "dtdt");
  for (auto id : calls.threads) EXPECT_NE(id, std::this_thread::get_id());
  for (auto event : calls.events) EXPECT_EQ(event, static_cast<DWORD>(CTRL_C_EVENT));
}

TEST(ConsoleCtrlHandler, RemovingTakesOutTheLatestRegistrationOnly) {
  calls.reset();
  EXPECT_FALSE(SetConsoleCtrlHandler(takes, FALSE));
  ASSERT_TRUE(SetConsoleCtrlHandler(takes, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(declines, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(takes, TRUE));
  // The list is takes, declines, takes. Removing the newest takes leaves takes, declines, which is
  // called as "dt"; removing the oldest would give "td".
  EXPECT_TRUE(SetConsoleCtrlHandler(takes, FALSE));
  interrupt_self();
  calls.wait_for(2);
  EXPECT_TRUE(SetConsoleCtrlHandler(declines, FALSE));
  EXPECT_TRUE(SetConsoleCtrlHandler(takes, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(takes, FALSE));
  std::lock_guard lock(calls.mutex);
  EXPECT_EQ(std::string(calls.order.begin(), calls.order.end()), "dt");
}

using ConsoleCtrlHandlerDeathTest = testing::Test;

TEST(ConsoleCtrlHandlerDeathTest, SecondInterruptAfterTheHandlerRemovedItselfEndsTheProcess) {
  // This style runs the test program afresh for the child. A plain fork would not carry over a
  // dispatcher thread started by an earlier test, yet would inherit the flag saying it was
  // started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first call is recorded before the handler removes itself, so the second interrupt may come
  // on either side of the removal. Before it, the dispatcher finds no handler left and takes the
  // default action; after it, the restored disposition ends the process directly.
  EXPECT_EXIT(
      {
        SetConsoleCtrlHandler(takes_once, TRUE);
        kill(getpid(), SIGINT);
        calls.wait_for(1);
        kill(getpid(), SIGINT);
        for (;;) pause();
      },
      testing::KilledBySignal(SIGINT), "");
}

TEST(ConsoleCtrlHandlerDeathTest, InterruptNoHandlerTakesEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetConsoleCtrlHandler(declines, TRUE);
        kill(getpid(), SIGINT);
        for (;;) pause();
      },
      testing::KilledBySignal(SIGINT), "");
}

TEST(ConsoleCtrlHandlerDeathTest, IgnoringInterruptsKeepsTheProcessAlive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ignoring is in force before the signal is sent, so the signal is discarded and _exit is
  // reached. A null handler starts no dispatcher.
  EXPECT_EXIT(
      {
        SetConsoleCtrlHandler(nullptr, TRUE);
        kill(getpid(), SIGINT);
        _exit(7);
      },
      testing::ExitedWithCode(7), "");
}

TEST(TimerPeriod, CapsComeFromTheClockAndRequestsArePaired) {
  TIMECAPS caps{};
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps) - 1), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), static_cast<MMRESULT>(TIMERR_NOCANDO));
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), static_cast<MMRESULT>(TIMERR_NOERROR));
  struct timespec resolution {};
  ASSERT_EQ(clock_getres(CLOCK_MONOTONIC, &resolution), 0);
  // Rounds nanoseconds up to whole milliseconds: 1 ns gives 1, and 4000000 ns gives 4999999 /
  // 1000000 = 4.
  const long long resolution_ms = (resolution.tv_sec * 1000000000ll + resolution.tv_nsec + 999999) / 1000000;
  EXPECT_EQ(caps.wPeriodMin, static_cast<UINT>(resolution_ms < 1 ? 1 : resolution_ms));
  EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);

  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMax + 1), static_cast<MMRESULT>(TIMERR_NOCANDO));
  // The refused request above does not count, so there is nothing to end yet.
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOCANDO));
  // Requests for the same period are counted: two begins allow two ends, and the third end is
  // refused.
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

}  // namespace
