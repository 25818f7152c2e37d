// The keyboard reader in a real terminal, under tmux: keys as tmux sends
// them, and the terminal's modes after the program ends, after it is
// killed and while it is stopped with Ctrl-Z.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "tmux_session.h"

namespace {

using tlx::test::TmuxSession;

// Each test gets its own temporary directory and tmux session. The session is a local of the test
// body, so its server is gone before temp_ removes the directory the pane runs in.
class KeyboardReaderInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }

  // The result is shell text, not a list of words: the leading assignment sets the variable for
  // the probe alone, and the paths go in unquoted. Without pid_file the probe gets only its style
  // and writes no process id.
  std::string probe(const std::string &style, const std::string &pid_file = "") const {
    std::string command = "TLX_REGISTRY=" + (temp_ / "registry.bin").string() + " " PROGRAM_KEYBOARD_PROBE " " + style;
    if (!pid_file.empty()) command += " " + (temp_ / pid_file).string();
    return command;
  }
  // The probe, then its exit status and the terminal's modes, in one pane.
  std::string probe_then_modes(const std::string &style, const std::string &pid_file = "") const {
    // The echo must come directly after the probe, or $? would belong to another command. Its
    // "status " line is also the mark by which up_to_status and expect_line_mode_after_status
    // split the screen.
    return probe(style, pid_file) + "; echo \"status $?\"; stty -a";
  }

  tlx::test::TempDir temp_;
};

TEST_F(KeyboardReaderInTmux, KeysInEitherStyleAndLineModeAfterwards) {
  for (const char *style : {"thread", "main-loop"}) {
    SCOPED_TRACE(style);
    TmuxSession session(probe_then_modes(style), temp_.path());
    ASSERT_TRUE(session.wait_for("ready")) << session.screen();
    // Keys arrive in order, so once "key A" shows, the lines of the earlier ones are there too.
    for (const char *key : {"k", "Right", "Up", "Left", "Down", "Space", "A"}) session.send_keys({key});
    ASSERT_TRUE(session.wait_for("key A")) << session.screen();
    // Escape makes the probe quit, so it has to be the last key.
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_until_ended()) << session.screen();
    const std::string screen = session.screen();
    // The whole text is compared, so a key echoed by the terminal would fail the test as well.
    // Space reads \x20 because the probe prints only bytes above 0x20 as they are.
    EXPECT_EQ(tlx::test::up_to_status(screen),
              "ready\n"
              "key k\n"
              "key \\x1b[C\n"
              "key \\x1b[A\n"
              "key \\x1b[D\n"
              "key \\x1b[B\n"
              "key \\x20\n"
              "key A\n"
              "key \\x1b\n"
              "bye\n"
              "status 0\n");
    tlx::test::expect_line_mode_after_status(screen);
  }
}

TEST_F(KeyboardReaderInTmux, LineModeBackAfterTheProgramIsKilled) {
  TmuxSession session(probe_then_modes("thread", "pid"), temp_.path());
  ASSERT_TRUE(session.wait_for("ready")) << session.screen();
  // The probe writes this file before it prints "ready", so the id is complete by now.
  std::ifstream pid_file(temp_ / "pid");
  pid_t pid = 0;
  ASSERT_TRUE(pid_file >> pid);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  const std::string screen = session.screen();
  // There is no "bye": the signal ended the probe, not its main loop. The shell reports 128 + 15
  // (SIGTERM) = 143.
  EXPECT_EQ(tlx::test::up_to_status(screen), "ready\nTerminated\nstatus 143\n");
  tlx::test::expect_line_mode_after_status(screen);
}

TEST_F(KeyboardReaderInTmux, LineModeWhileStoppedAndRawAgainInTheForeground) {
  if (system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  // An interactive shell gives the job control that Ctrl-Z and fg need, and without its startup
  // files the prompt is the one set here. The 250 columns keep the long command line from
  // wrapping, which would put a line break into the text searched for at the end.
  TmuxSession session("env PS1='$ ' bash --norc --noprofile -i", temp_.path(), 250);
  ASSERT_TRUE(session.wait_for("$")) << session.screen();
  session.send_keys({probe("thread"), "Enter"});
  ASSERT_TRUE(session.wait_for("ready")) << session.screen();
  session.send_keys({"C-z"});
  ASSERT_TRUE(session.wait_for("Stopped")) << session.screen();
  // Typed with the quotes, so that only the output reads "status stopped".
  session.send_keys({"stty -a; echo status' 'stopped", "Enter"});
  ASSERT_TRUE(session.wait_for("\nstatus stopped\n")) << session.screen();
  const std::string stopped = session.screen();
  const size_t listing = stopped.rfind("stty -a;");
  const std::string modes = stopped.substr(listing, stopped.rfind("status stopped") - listing);
  for (const char *mode : {"icanon", "echo", "icrnl"}) EXPECT_TRUE(tlx::test::stty_mode_set(modes, mode)) << modes;

  session.send_keys({"clear; fg", "Enter"});
  // The probe prints nothing when it is back in the foreground, so the terminal itself is polled.
  // A key sent while line mode is still on would be echoed and held until Enter.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!tlx::test::stty_mode_set(session.terminal_modes(), "-icanon") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The loop also ends at its deadline, so the mode is checked once more.
  ASSERT_TRUE(tlx::test::stty_mode_set(session.terminal_modes(), "-icanon")) << session.terminal_modes();
  // Raw again: the key is read at once and not echoed.
  session.send_keys({"k"});
  ASSERT_TRUE(session.wait_for("key k")) << session.screen();
  session.send_keys({"q"});
  ASSERT_TRUE(session.wait_for("bye")) << session.screen();
  // fg prints the job's command line, and the keys must follow it directly. An echoed k would give
  // "kkey k" and break the match.
  EXPECT_NE(session.screen().find("keyboard-probe thread\nkey k\nkey q\nbye\n"), std::string::npos) << session.screen();
}

}  // namespace
