/*
 * Turns the text of a script into navigation events and hands them out by time. parse cuts the
 * text into lines and words, lets event_of build one event per action, and sorts the actions by
 * running time. take_due then moves next_ through the sorted list and gives away the events it
 * passes. Events before next_ belong to whoever took them, those from next_ on to the script, and
 * clear and the destructor release by that line.
 */
#include "navigation_script.h"

#include <tlx/video/navigation.h>

#include <algorithm>
#include <cmath>

namespace tlx::capture {

namespace {

// Keeps the time in nanoseconds at 1e15 or less, which fits a 64-bit integer and which a double
// still holds exactly.
constexpr double kMaxSeconds = 1e6;
constexpr gint64 kMaxButton = 32;
constexpr double kMaxCoordinate = 1e6;

// "\r" counts as a separator, so a line ending in "\r\n" leaves no stray character on its last
// word.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", pos);
    if (start == std::string_view::npos) break;
    // The last word of a line has no separator after it: find_first_of gives npos, and min turns
    // that into the line's end.
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.emplace_back(line.substr(start, end - start));
    pos = end;
  }
  return words;
}

// The whole word must be a number, with "." as the decimal point in any locale. strtod also reads
// "nan" and "inf", which isfinite refuses. *value is left alone on failure.
bool read_double(const std::string &word, double min, double max, double *value) {
  char *end = nullptr;
  const double v = g_ascii_strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0' || !std::isfinite(v) || v < min || v > max) return false;
  *value = v;
  return true;
}

bool read_button(const std::string &word, gint *button) {
  gint64 value = 0;
  if (!g_ascii_string_to_signed(word.c_str(), 10, 1, kMaxButton, &value, nullptr)) return false;
  *button = static_cast<gint>(value);
  return true;
}

// The pointer position from words[first] on: none (0, 0), or x and y.
bool read_pointer(const std::vector<std::string> &words, std::size_t first, double *x, double *y) {
  *x = *y = 0;
  if (words.size() == first) return true;
  // An x without a y gives first + 1 words and is refused.
  return words.size() == first + 2 && read_double(words[first], 0, kMaxCoordinate, x) &&
         read_double(words[first + 1], 0, kMaxCoordinate, y);
}

// The event of one line's words after the time, or NULL with *error set.
TlxEvent *event_of(const std::vector<std::string> &words, std::string *error) {
  const std::string &action = words[1];
  double x = 0, y = 0;
  gint button = 0;
  if (action == "key-press" || action == "key-release") {
    if (words.size() != 3) {
      *error = "expected one key name after " + action;
      return nullptr;
    }
    return action == "key-press" ? tlx_navigation_event_new_key_press(words[2].c_str())
                                 : tlx_navigation_event_new_key_release(words[2].c_str());
  }
  if (action == "button-press" || action == "button-release") {
    // The count is tested first because words[2] is read right after it.
    if (words.size() < 3 || !read_button(words[2], &button) || !read_pointer(words, 3, &x, &y)) {
      *error = "expected a button from 1 to 32 and optionally x and y after " + action;
      return nullptr;
    }
    return action == "button-press" ? tlx_navigation_event_new_mouse_button_press(button, x, y)
                                    : tlx_navigation_event_new_mouse_button_release(button, x, y);
  }
  if (action == "mouse-move") {
    // read_pointer would accept a missing position, so the count of 4 is what makes x and y
    // compulsory here.
    if (words.size() != 4 || !read_pointer(words, 2, &x, &y)) {
      *error = "expected x and y after mouse-move";
      return nullptr;
    }
    return tlx_navigation_event_new_mouse_move(x, y);
  }
  *error = "unknown action \"" + action + "\"";
  return nullptr;
}

}  // namespace

NavigationScript::~NavigationScript() { clear(); }

void NavigationScript::clear() {
  // Starts at next_: the events before it were given away by take_due, and a second unref would
  // release them under their new owner.
  for (std::size_t i = next_; i < actions_.size(); ++i) tlx_event_unref(actions_[i].event);
  actions_.clear();
  next_ = 0;
}

bool NavigationScript::parse(std::string_view text, std::string *error) {
  clear();
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // A last line without a newline has end equal to the size; the cap keeps remove_prefix within
    // the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    const std::vector<std::string> words = words_of(line);
    if (words.empty() || words[0][0] == '#') continue;
    double seconds = 0;
    std::string reason;
    TlxEvent *event = nullptr;
    if (words.size() < 2 || !read_double(words[0], 0, kMaxSeconds, &seconds)) {
      reason = "expected a time in seconds and an action";
    } else {
      event = event_of(words, &reason);
    }
    if (!event) {
      *error = "line " + std::to_string(number) + ": " + reason;
      // Releases the events of the lines already read, so a failed parse leaves no actions.
      clear();
      return false;
    }
    actions_.push_back({static_cast<TlxClockTime>(std::llround(seconds * TLX_SECOND)), event});
  }
  // A stable sort keeps lines with equal times in the order written.
  std::stable_sort(actions_.begin(), actions_.end(),
                   [](const NavigationAction &a, const NavigationAction &b) { return a.running_time < b.running_time; });
  return true;
}

std::vector<TlxEvent *> NavigationScript::take_due(TlxClockTime running_time) {
  std::vector<TlxEvent *> due;
  while (next_ < actions_.size() && actions_[next_].running_time <= running_time) {
    due.push_back(actions_[next_++].event);
  }
  return due;
}

}  // namespace tlx::capture
