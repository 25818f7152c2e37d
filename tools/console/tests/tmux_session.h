// A program run in a real terminal: a detached tmux session on a server of
// its own (its own socket), driven with send-keys and read with
// capture-pane. The pane stays once its command has ended, so that what it
// printed last can still be read.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tlx::test {

class TmuxSession {
 public:
  // Starts command (run by sh) in a pane of width x height cells, in dir.
  TmuxSession(const std::string &command, const std::filesystem::path &dir, int width = 100, int height = 40);
  ~TmuxSession();
  TmuxSession(const TmuxSession &) = delete;
  TmuxSession &operator=(const TmuxSession &) = delete;

  static bool available();  // tmux is on PATH

  // tmux key names ("k", "Right", "Escape", "Space", "C-z") or, with literal, text as typed.
  void send_keys(const std::vector<std::string> &keys, bool literal = false);
  // The pane's lines, trailing blanks and trailing empty lines removed.
  std::string screen() const;
  // Polls the screen until it contains text; false after the time-out.
  bool wait_for(const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Polls the screen until ready says yes to it; false after the time-out.
  // For what a program rewrites in place (a line ended by a carriage
  // return), whose every state the polling need not see.
  bool wait_until(const std::function<bool(const std::string &screen)> &ready,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // What `stty -a` reports for the pane's terminal, read from outside it.
  std::string terminal_modes() const;
  // The process the pane's shell started (its first child), 0 when there is none.
  int child_of_pane() const;
  // Polls until the pane's command has ended.
  bool wait_until_ended(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  std::string tmux(const std::vector<std::string> &words) const;

  std::string socket_;
};

// The screen up to and with the first line that holds "status ".
std::string up_to_status(const std::string &screen);
// Whether stty's listing names the mode as set (it writes "-mode" when not).
bool stty_mode_set(const std::string &listing, const std::string &mode);
// Expects the line mode (icanon, echo, icrnl) in the listing that follows
// the screen's "status " line.
void expect_line_mode_after_status(const std::string &screen);

}  // namespace tlx::test
