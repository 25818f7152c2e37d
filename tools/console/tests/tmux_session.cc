// A program run under tmux: see tmux_session.h.
#include "tmux_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <fstream>
#include <sstream>
#include <thread>

namespace tlx::test {

namespace {

// Each look at the pane starts a tmux process, so the real period is somewhat longer.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string &word) {
  std::string text = "'";
  for (char c : word) {
    if (c == '\'') {
      text += "'\\''";
    } else {
      text.push_back(c);
    }
  }
  return text + "'";
}

// The exit status is dropped, and a command that could not be started gives the same empty string
// as one that printed nothing. Callers have to judge by the text.
std::string output_of(const std::string &command) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Empty lines are held back until a line with text follows, so gaps inside the text stay while the
// unused rows at the bottom of the pane go: "a  \n\nb\n\n" becomes "a\n\nb\n".
std::string without_trailing_blanks(const std::string &text) {
  std::istringstream lines(text);
  std::string line, result, pending_empty;
  while (std::getline(lines, line)) {
    // On a blank line the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line.empty()) {
      pending_empty += "\n";
      continue;
    }
    result += pending_empty + line + "\n";
    pending_empty.clear();
  }
  return result;
}

// The process id separates test binaries running in parallel, the counter the sessions within one.
// A socket of its own means a server of its own, which the destructor can kill without touching
// another.
std::string unique_socket_name() {
  static std::atomic<int> counter{0};
  const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "tlx-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  if (test != nullptr) name += std::string("-") + test->name();
  return name;
}

}  // namespace

bool TmuxSession::available() { return system("command -v tmux >/dev/null 2>&1") == 0; }

// Everything goes in one tmux call, with ";" words between its commands. The options have to be
// set before new-session, so that they already hold for the first pane even if its command ends at
// once.
TmuxSession::TmuxSession(const std::string &command, const std::filesystem::path &dir, int width, int height)
    : socket_(unique_socket_name()) {
  // No configuration of the user's; the pane stays after its command ends.
  tmux({"-f", "/dev/null", "start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
        "set-option", "-g", "status", "off", ";", "set-option", "-g", "default-size",
        std::to_string(width) + "x" + std::to_string(height), ";", "new-session", "-d", "-s", "t", "-x", std::to_string(width),
        "-y", std::to_string(height), "-c", dir.string(), command});
}

// Ends whatever still runs in the pane too, for instance after a failed assertion left the test
// early.
TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

// TMUX is removed so that tests started from inside a tmux pane do not count as nested. Error
// messages come back as part of the returned text.
std::string TmuxSession::tmux(const std::vector<std::string> &words) const {
  std::string command = "env -u TMUX tmux -L " + shell_quoted(socket_);
  for (const std::string &word : words) command += " " + shell_quoted(word);
  return output_of(command + " 2>&1");
}

// Without literal, tmux looks each word up as a key name ("Enter", "C-z") and types it as
// characters if it is none; -l switches that lookup off.
void TmuxSession::send_keys(const std::vector<std::string> &keys, bool literal) {
  std::vector<std::string> words = {"send-keys", "-t", "t"};
  if (literal) words.push_back("-l");
  words.insert(words.end(), keys.begin(), keys.end());
  tmux(words);
}

std::string TmuxSession::screen() const {
  // From the start of the history: lines that scrolled away still count.
  return without_trailing_blanks(tmux({"capture-pane", "-p", "-S", "-", "-t", "t"}));
}

// The history is searched as well, so text that showed up earlier matches at once. To wait for
// something new, pass text that has not been on the screen yet.
bool TmuxSession::wait_for(const std::string &text, std::chrono::milliseconds timeout) const {
  return wait_until([&text](const std::string &shown) { return shown.find(text) != std::string::npos; }, timeout);
}

bool TmuxSession::wait_until(const std::function<bool(const std::string &screen)> &ready,
                             std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The screen is looked at before the clock, so even a zero time-out gets one look, and there is
  // always one after the last pause.
  while (!ready(screen())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

std::string TmuxSession::terminal_modes() const {
  std::string tty = tmux({"display-message", "-p", "-t", "t", "#{pane_tty}"});
  // The line end would otherwise be quoted as part of the device name.
  tty.erase(tty.find_last_not_of("\n") + 1);
  return output_of("stty -a -F " + shell_quoted(tty) + " 2>&1");
}

// The first child of the process tmux started in the pane, or 0 when it has none or the list
// cannot be read.
int TmuxSession::child_of_pane() const {
  const std::string pane = tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
  const std::string pid = pane.substr(0, pane.find('\n'));
  std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
  int child = 0;
  children >> child;
  return child;
}

bool TmuxSession::wait_until_ended(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // An error message from tmux is not "1\n" either, so a lost server counts as not ended and runs
  // into the time-out.
  while (tmux({"display-message", "-p", "-t", "t", "#{pane_dead}"}) != "1\n") {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// "bye\nstatus 0\nspeed ..." gives "bye\nstatus 0\n"; a screen without a status line comes back
// whole.
std::string up_to_status(const std::string &screen) {
  const size_t status = screen.find("status ");
  return status == std::string::npos ? screen : screen.substr(0, screen.find('\n', status) + 1);
}

// Compares whole words, since stty lists a mode that is off with a dash: "icanon" does not match
// "-icanon".
bool stty_mode_set(const std::string &listing, const std::string &mode) {
  std::istringstream words(listing);
  std::string word;
  while (words >> word) {
    if (word == mode) return true;
  }
  return false;
}

void expect_line_mode_after_status(const std::string &screen) {
  const size_t status = screen.find("status ");
  ASSERT_NE(status, std::string::npos) << screen;
  // Starts at the status line, so words the program printed before it cannot pass for modes.
  const std::string listing = screen.substr(status);
  for (const char *mode : {"icanon", "echo", "icrnl"}) EXPECT_TRUE(stty_mode_set(listing, mode)) << mode << "\n" << screen;
}

}  // namespace tlx::test
