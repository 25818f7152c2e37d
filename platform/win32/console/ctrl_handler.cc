// Console control handlers on POSIX. SIGINT is the console interrupt. The
// signal handler does the one thing that is safe there, writing the signal
// number into a pipe; a dispatcher thread reads it and calls the registered
// handlers, as the system's own thread does on Windows.
#include "consoleapi.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <type_traits>

namespace {

constexpr int kInterruptSignal = SIGINT;

constexpr size_t kMaxHandlers = 64;

// Trivially destructible, so that it outlives the exit of the main thread
// while the dispatcher may still be calling a handler.
struct HandlerTable {
  std::mutex mutex;
  std::array<PHANDLER_ROUTINE, kMaxHandlers> handlers;  // [0, count) in registration order; called newest first
  size_t count = 0;
  bool ignoring = false;         // SetConsoleCtrlHandler(NULL, TRUE) is in force
  bool disposition_saved = false;
  struct sigaction original {};  // SIGINT's disposition before the first change
};
static_assert(std::is_trivially_destructible_v<HandlerTable>);

HandlerTable table;
std::once_flag dispatcher_once;
std::atomic<int> signal_pipe_write{-1};  // lock-free, so the signal handler may read it
int signal_pipe_read = -1;

void record_signal(int signo) {
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // A full pipe already holds an undelivered interrupt; dropping this one
  // loses nothing the handlers could tell apart.
  [[maybe_unused]] ssize_t written = write(signal_pipe_write.load(), &byte, 1);
  errno = saved_errno;
}

// The disposition that matches the table: ignored, caught for the
// dispatcher, or the one the process had before any handler was added.
// Called with the table locked.
void apply_disposition() {
  struct sigaction action {};
  if (!table.disposition_saved) {
    sigaction(kInterruptSignal, nullptr, &table.original);
    table.disposition_saved = true;
  }
  if (table.ignoring) {
    action.sa_handler = SIG_IGN;
  } else if (table.count > 0) {
    action.sa_handler = record_signal;
    action.sa_flags = SA_RESTART;
  } else {
    action = table.original;
  }
  sigemptyset(&action.sa_mask);
  sigaction(kInterruptSignal, &action, nullptr);
}

// No handler took the interrupt: it gets the disposition the process had
// before any handler was added, which for a default disposition ends the
// process by the signal, as an interrupt does to a program without handlers.
void take_default_action(int signo) {
  std::lock_guard lock(table.mutex);
  sigaction(signo, &table.original, nullptr);
  raise(signo);
  // Still running: the original disposition ignores or handles the signal.
  apply_disposition();
}

void deliver(int signo) {
  std::array<PHANDLER_ROUTINE, kMaxHandlers> snapshot;
  size_t count;
  {
    std::lock_guard lock(table.mutex);
    if (table.ignoring) return;
    snapshot = table.handlers;
    count = table.count;
  }
  // Handlers run unlocked so that they may add or remove handlers.
  while (count > 0) {
    if (snapshot[--count](CTRL_C_EVENT)) return;
  }
  take_default_action(signo);
}

void dispatch_signals() {
  // The default action must be able to reach this thread.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, kInterruptSignal);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = read(signal_pipe_read, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    deliver(byte);
  }
}

bool start_dispatcher() {
  bool started = false;
  std::call_once(dispatcher_once, [&started] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    signal_pipe_read = fds[0];
    signal_pipe_write.store(fds[1]);
    std::thread(dispatch_signals).detach();
    started = true;
  });
  return started || signal_pipe_write.load() >= 0;
}

}  // namespace

extern "C" BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (add && handler != nullptr && !start_dispatcher()) return FALSE;
  std::lock_guard lock(table.mutex);
  if (handler == nullptr) {
    table.ignoring = add != FALSE;
  } else if (add) {
    if (table.count == kMaxHandlers) return FALSE;
    table.handlers[table.count++] = handler;
  } else {
    const auto begin = table.handlers.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(table.count);
    const auto latest = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(begin), handler);
    if (latest == std::make_reverse_iterator(begin)) return FALSE;
    std::copy(latest.base(), end, std::prev(latest.base()));
    --table.count;
  }
  apply_disposition();
  return TRUE;
}
