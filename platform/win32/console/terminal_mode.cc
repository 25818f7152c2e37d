// Raw mode for console input, and the signal handlers that put the
// terminal back: see terminal_mode.h. The handlers call only
// async-signal-safe functions (tcsetattr, tcgetpgrp, getpgrp, sigaction,
// sigprocmask, raise) on settings written before the handlers can see them.
#include "terminal_mode.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace win32::console {

namespace {

enum class Reaction { Restore, Suspend, Resume };

struct HandledSignal {
  int signo;
  Reaction reaction;
  struct sigaction previous;  // the disposition before raw mode
  bool installed;             // ours replaced a default disposition
};

HandledSignal handled[] = {
    {SIGINT, Reaction::Restore, {}, false},  {SIGTERM, Reaction::Restore, {}, false},
    {SIGHUP, Reaction::Restore, {}, false},  {SIGQUIT, Reaction::Restore, {}, false},
    {SIGTSTP, Reaction::Suspend, {}, false}, {SIGCONT, Reaction::Resume, {}, false},
};

// Written only while raw_fd is -1, so a handler that sees the fd also sees them.
termios saved_settings;
termios raw_settings;
std::atomic<int> raw_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");

std::mutex mode_mutex;  // orders enter and leave; never taken in a handler

termios raw_form(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

void restore_settings_now() {
  const int fd = raw_fd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_settings);
}

// Only in the foreground: a job continued in the background leaves the
// terminal to the shell until it is brought back.
void reenter_raw_mode_now() {
  const int fd = raw_fd.load();
  if (fd >= 0 && tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &raw_settings);
}

void set_disposition(int signo, void (*handler)(int));

void on_ending_signal(int signo) {
  const int saved_errno = errno;
  restore_settings_now();
  set_disposition(signo, SIG_DFL);
  raise(signo);  // delivered with its default action once this handler returns
  errno = saved_errno;
}

void on_suspend(int signo) {
  const int saved_errno = errno;
  restore_settings_now();
  set_disposition(signo, SIG_DFL);
  raise(signo);
  sigset_t suspend_only, previous_mask;
  sigemptyset(&suspend_only);
  sigaddset(&suspend_only, signo);
  // The process stops inside this call and goes on here when continued (or
  // at once when its process group is orphaned and the stop is discarded).
  sigprocmask(SIG_UNBLOCK, &suspend_only, &previous_mask);
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  set_disposition(signo, on_suspend);
  reenter_raw_mode_now();
  errno = saved_errno;
}

void on_resume(int) {
  const int saved_errno = errno;
  reenter_raw_mode_now();
  errno = saved_errno;
}

void set_disposition(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A restore from the background must not stop the process.
  sigaddset(&action.sa_mask, SIGTTOU);
  action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
  sigaction(signo, &action, nullptr);
}

void (*handler_for(Reaction reaction))(int) {
  switch (reaction) {
    case Reaction::Restore: return on_ending_signal;
    case Reaction::Suspend: return on_suspend;
    case Reaction::Resume: return on_resume;
  }
  return SIG_DFL;
}

bool is_default(const struct sigaction &action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void install_handlers() {
  for (HandledSignal &signal : handled) {
    sigaction(signal.signo, nullptr, &signal.previous);
    signal.installed = is_default(signal.previous);
    if (signal.installed) set_disposition(signal.signo, handler_for(signal.reaction));
  }
}

// Puts back what ours replaced, unless someone has since put in a handler of
// their own.
void remove_handlers() {
  for (HandledSignal &signal : handled) {
    if (!signal.installed) continue;
    struct sigaction current {};
    sigaction(signal.signo, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == handler_for(signal.reaction)) {
      sigaction(signal.signo, &signal.previous, nullptr);
    }
    signal.installed = false;
  }
}

int set_attributes(int fd, const termios &settings) {
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &settings);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Putting the settings back from a background job must not stop it.
void restore_without_stopping(int fd) {
  sigset_t ttou, previous_mask;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous_mask);
  set_attributes(fd, saved_settings);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

void leave_at_exit() { leave_raw_mode(); }

}  // namespace

bool enter_raw_mode(int fd) {
  std::lock_guard lock(mode_mutex);
  const int current = raw_fd.load();
  if (current >= 0) return current == fd;
  termios settings{};
  if (tcgetattr(fd, &settings) < 0) return false;
  static std::once_flag exit_hook;
  std::call_once(exit_hook, [] { std::atexit(leave_at_exit); });
  saved_settings = settings;
  raw_settings = raw_form(settings);
  raw_fd.store(fd);
  install_handlers();
  // A job in the background is stopped here until it is in the foreground,
  // as any program that takes over the terminal is.
  if (set_attributes(fd, raw_settings) < 0) {
    remove_handlers();
    raw_fd.store(-1);
    return false;
  }
  return true;
}

void leave_raw_mode() {
  std::lock_guard lock(mode_mutex);
  const int fd = raw_fd.load();
  if (fd < 0) return;
  restore_without_stopping(fd);
  raw_fd.store(-1);
  remove_handlers();
}

}  // namespace win32::console
