// A navigation script: what a person does in front of the video window, as
// text, one action per line:
//
//   <running time in seconds> <action> <argument>...
//
//   0.5 key-press Left
//   0.6 key-release Shift_L
//   0.7 button-press 4            (optionally followed by x and y)
//   0.8 button-release 4 10 20
//   0.9 mouse-move 10 20
//
// Blank lines and lines starting with "#" are skipped. Times are decimal
// seconds of at least 0; key names are single words; buttons are whole
// numbers from 1 to 32. Actions come out in order of their times, lines
// with equal times in the order written.
#pragma once

#include <tlx/event.h>
#include <tlx/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tlx::capture {

struct NavigationAction {
  TlxClockTime running_time = 0;  // ns
  TlxEvent *event = nullptr;      // owned
};

class NavigationScript {
 public:
  NavigationScript() = default;
  ~NavigationScript();
  NavigationScript(const NavigationScript &) = delete;
  NavigationScript &operator=(const NavigationScript &) = delete;

  // Replaces the actions by those of text; false with "line N: reason" in
  // *error (and no actions) on the first line that does not read.
  bool parse(std::string_view text, std::string *error);
  void clear();
  // Takes the events of every action due at running_time or earlier, in
  // order; the caller owns them.
  std::vector<TlxEvent *> take_due(TlxClockTime running_time);
  // Takes every action left.
  std::vector<TlxEvent *> take_rest() { return take_due(G_MAXUINT64); }
  bool empty() const { return next_ >= actions_.size(); }

 private:
  std::vector<NavigationAction> actions_;
  std::size_t next_ = 0;  // the first action not yet taken
};

}  // namespace tlx::capture
