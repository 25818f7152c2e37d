// Console input over a pseudo-terminal on standard input: key records from
// its bytes, the handle signalled while bytes wait, raw mode while reading,
// and the terminal put back at release, at exit and before a signal ends
// the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "console_input.h"
#include "windows.h"

namespace {

// A pseudo-terminal put on descriptor 0 for the test, the original put back after.
class ConsoleInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    saved_stdin_ = dup(0);
    ASSERT_GE(saved_stdin_, 0) << "the test needs a standard input to stand in for";
    ASSERT_EQ(dup2(slave_, 0), 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    console_ = GetStdHandle(STD_INPUT_HANDLE);
    ASSERT_NE(console_, nullptr);
  }
  void TearDown() override {
    tlx_win32_console_input_release(console_);
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    close(slave_);
    close(master_);
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  bool cooked() const {
    const termios now = settings();
    return (now.c_lflag & ICANON) && (now.c_lflag & ECHO) && (now.c_iflag & ICRNL);
  }
  // One record of what the test typed.
  KEY_EVENT_RECORD read_key() {
    INPUT_RECORD record{};
    DWORD count = 0;
    EXPECT_TRUE(ReadConsoleInputA(console_, &record, 1, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(record.EventType, KEY_EVENT);
    return record.Event.KeyEvent;
  }
  bool signalled() const { return WaitForSingleObject(console_, 0) == WAIT_OBJECT_0; }
  // Waits (boundedly) for the typed bytes to reach the terminal's input.
  bool signalled_soon() const { return WaitForSingleObject(console_, 5000) == WAIT_OBJECT_0; }

  int master_ = -1;
  int slave_ = -1;
  int saved_stdin_ = -1;
  termios original_{};
  HANDLE console_ = nullptr;
};

TEST_F(ConsoleInput, PeeksAndReadsKeyRecordsFromTheTerminal) {
  ASSERT_TRUE(tlx_win32_console_input_acquire(console_));
  EXPECT_FALSE(signalled());
  type("k\x1b[C");
  ASSERT_TRUE(signalled_soon());

  INPUT_RECORD record{};
  DWORD count = 99;
  ASSERT_TRUE(PeekConsoleInputA(console_, &record, 1, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(record.EventType, KEY_EVENT);
  EXPECT_TRUE(record.Event.KeyEvent.bKeyDown);
  EXPECT_EQ(record.Event.KeyEvent.uChar.AsciiChar, 'k');
  // A peek leaves the record for the read; the arrow's bytes still wait.
  EXPECT_TRUE(signalled());
  ASSERT_TRUE(PeekConsoleInputA(console_, &record, 1, &count));
  EXPECT_EQ(record.Event.KeyEvent.uChar.AsciiChar, 'k');

  INPUT_RECORD two[2] = {};
  ASSERT_TRUE(ReadConsoleInputA(console_, two, 2, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(two[0].Event.KeyEvent.uChar.AsciiChar, 'k');
  EXPECT_EQ(two[1].Event.KeyEvent.wVirtualKeyCode, VK_RIGHT);
  EXPECT_EQ(two[1].Event.KeyEvent.uChar.AsciiChar, 0);

  EXPECT_FALSE(signalled());
  ASSERT_TRUE(PeekConsoleInputA(console_, &record, 1, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(ConsoleInput, EscapeAloneIsCharacter27) {
  ASSERT_TRUE(tlx_win32_console_input_acquire(console_));
  type("\x1b");
  ASSERT_TRUE(signalled_soon());
  EXPECT_EQ(read_key().uChar.AsciiChar, 27);
}

TEST_F(ConsoleInput, RawWhileReadingAndPutBackExactlyOnRelease) {
  ASSERT_TRUE(cooked()) << "a new pseudo-terminal starts in line mode";
  ASSERT_TRUE(tlx_win32_console_input_acquire(console_));
  const termios raw = settings();
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_FALSE(raw.c_iflag & ICRNL);
  EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl-C still interrupts";
  EXPECT_TRUE(raw.c_oflag & OPOST) << "output is left alone";
  EXPECT_EQ(raw.c_cc[VMIN], 1);

  type("\r");
  ASSERT_TRUE(signalled_soon());
  EXPECT_EQ(read_key().uChar.AsciiChar, '\r') << "Enter is not turned into a line feed";

  tlx_win32_console_input_release(console_);
  const termios back = settings();
  EXPECT_EQ(back.c_lflag, original_.c_lflag);
  EXPECT_EQ(back.c_iflag, original_.c_iflag);
  EXPECT_EQ(back.c_cc[VMIN], original_.c_cc[VMIN]);
}

TEST_F(ConsoleInput, AHungUpTerminalFailsTheCalls) {
  ASSERT_TRUE(tlx_win32_console_input_acquire(console_));
  close(master_);
  master_ = -1;
  INPUT_RECORD record{};
  DWORD count = 5;
  EXPECT_FALSE(PeekConsoleInputA(console_, &record, 1, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(ReadConsoleInputA(console_, &record, 1, &count));
}

TEST(ConsoleInputWithoutTerminal, FailsForAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  dup2(fds[0], 0);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  INPUT_RECORD record{};
  DWORD count = 0;
  EXPECT_FALSE(tlx_win32_console_input_acquire(console));
  EXPECT_FALSE(PeekConsoleInputA(console, &record, 1, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReadConsoleInputA(console, &record, 1, &count));
  dup2(saved_stdin, 0);
  close(saved_stdin);
  close(fds[0]);
  close(fds[1]);
}

// In a child: raw mode on the pseudo-terminal, then what ends the child.
template <class Ending>
int run_child(Ending ending) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (!tlx_win32_console_input_acquire(GetStdHandle(STD_INPUT_HANDLE))) _exit(90);
    ending();
    _exit(91);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST_F(ConsoleInput, PutBackBeforeASignalEndsTheProcess) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signo));
    const int status = run_child([signo] { raise(signo); });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signo);
    EXPECT_TRUE(cooked());
  }
}

TEST_F(ConsoleInput, PutBackAtExit) {
  const int status = run_child([] { exit(3); });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(cooked());
}

volatile sig_atomic_t handled_signal = 0;
void note_signal(int signo) { handled_signal = signo; }

TEST_F(ConsoleInput, ASignalTheProgramHandlesIsLeftToIt) {
  const int status = run_child([] {
    signal(SIGTERM, SIG_DFL);
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigaction(SIGTERM, &action, nullptr);
    tlx_win32_console_input_release(GetStdHandle(STD_INPUT_HANDLE));
    tlx_win32_console_input_acquire(GetStdHandle(STD_INPUT_HANDLE));
    raise(SIGTERM);
    exit(handled_signal == SIGTERM ? 4 : 5);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_TRUE(cooked());
}

}  // namespace
