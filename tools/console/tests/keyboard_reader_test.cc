// The keyboard reader in both read styles, driven through a pseudo-terminal:
// the keys the probe program is handed, standard input that is not a
// terminal, and no spinning while input waits for a busy main loop.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The probe on a pseudo-terminal of its own: its standard input, output and
// controlling terminal.
class ProbeOnTerminal {
 public:
  ProbeOnTerminal(const std::string &style, const std::filesystem::path &registry) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("TLX_REGISTRY", registry.c_str(), 1);
      unsetenv("TLX_DEBUG");
      execl(PROGRAM_KEYBOARD_PROBE, PROGRAM_KEYBOARD_PROBE, style.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~ProbeOnTerminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string &output() const { return output_; }

  void type(const std::string &bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads what the probe prints until text shows up; false after the time-out
  // or once the probe has closed the terminal.
  bool read_until(const std::string &text, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd descriptor{master_, POLLIN, 0};
      if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[1024];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  termios settings() const {
    termios now{};
    tcgetattr(master_, &now);
    return now;
  }

  // The processor time the probe has used so far.
  std::chrono::milliseconds cpu_time() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses: state is field 3,
    // user time 14 and system time 15, in clock ticks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    const long ticks = std::stol(words.at(11)) + std::stol(words.at(12));
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string output_;
};

class KeyboardReader : public ::testing::TestWithParam<const char *> {
 protected:
  tlx::test::TempDir temp_;
};

TEST_P(KeyboardReader, HandsEachKeyToTheMainLoopAsItsText) {
  ProbeOnTerminal probe(GetParam(), temp_.path() / "registry.bin");
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(probe.read_until("ready\r\n")) << probe.output();
  // All at once, as a paste or a fast typist delivers them: each is still one key.
  probe.type("k\x1b[C\x1b[1;5AK\xc3\xa9 \x1bOB");
  ASSERT_TRUE(probe.read_until("key \\x1b[B\r\n")) << probe.output();
  probe.type("\x1b");
  ASSERT_TRUE(probe.read_until("bye\r\n")) << probe.output();
  EXPECT_EQ(probe.output(),
            "ready\r\n"
            "key k\r\n"
            "key \\x1b[C\r\n"
            "key \\x1b[A\r\n"
            "key K\r\n"
            "key (no character)\r\n"
            "key \\x20\r\n"
            "key \\x1b[B\r\n"
            "key \\x1b\r\n"
            "bye\r\n");
  EXPECT_EQ(probe.wait_exit(), 0);
  const termios after = probe.settings();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST_P(KeyboardReader, DoesNotSpinWhileInputWaitsForABusyMainLoop) {
  ProbeOnTerminal probe(GetParam(), temp_.path() / "registry.bin");
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(probe.read_until("ready\r\n")) << probe.output();
  const auto before = probe.cpu_time();
  // "s" keeps the main loop busy for half a second while "k" waits.
  probe.type("sk");
  ASSERT_TRUE(probe.read_until("key k\r\n")) << probe.output();
  EXPECT_LT(probe.cpu_time() - before, 250ms);
  probe.type("q");
  ASSERT_TRUE(probe.read_until("bye\r\n")) << probe.output();
  EXPECT_EQ(probe.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothStyles, KeyboardReader, ::testing::Values("thread", "main-loop"),
                         [](const auto &info) { return std::string(info.param) == "thread" ? "ReadInThread" : "ReadInMainLoop"; });

TEST(KeyboardReaderWithoutTerminal, IsNotAvailable) {
  tlx::test::TempDir temp;
  tlx::test::RunOptions options;
  options.stdin_data = "kq";
  options.env["TLX_REGISTRY"] = (temp.path() / "registry.bin").string();
  const auto result = tlx::test::run_program(PROGRAM_KEYBOARD_PROBE, {"thread"}, options);
  EXPECT_EQ(result.out, "not available\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
