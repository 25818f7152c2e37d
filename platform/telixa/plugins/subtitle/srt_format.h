// SubRip text: cues separated by blank lines, each
//
//   1                                  a counter (optional here)
//   00:00:01,500 --> 00:00:03,000      start and end: hours:minutes:seconds,milliseconds
//   Text of the cue,                   one or more lines of UTF-8
//   on two lines
//   (blank line)
//
// Read leniently: a byte-order mark at the start, CRLF line ends, "." for
// ",", fewer than three millisecond digits, text after the end time (a
// position) and a missing blank line after the last cue are all taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlx::srt {

struct Cue {
  std::uint64_t start = 0;  // ns
  std::uint64_t end = 0;    // ns, >= start
  std::string text;         // lines joined by "\n"
};

// Reads "HH:MM:SS,mmm --> HH:MM:SS,mmm"; false when the line is no timing
// line or the end comes before the start.
bool parse_timing(std::string_view line, std::uint64_t *start, std::uint64_t *end);

// Cuts cues out of text as it arrives, line by line.
class Parser {
 public:
  // The next bytes; complete cues are appended to *cues, and a line that
  // should have been a timing line to *skipped.
  void feed(std::string_view bytes, std::vector<Cue> *cues, std::vector<std::string> *skipped);
  // The end of the text: a last cue without its blank line.
  void finish(std::vector<Cue> *cues, std::vector<std::string> *skipped);
  void reset();

 private:
  void line(std::string_view text, std::vector<Cue> *cues, std::vector<std::string> *skipped);
  void end_cue(std::vector<Cue> *cues);

  enum class State { kTiming, kText, kSkipping };
  State state_ = State::kTiming;
  bool at_start_ = true;  // a byte-order mark may come first
  std::string partial_;   // a line not yet ended
  Cue cue_;
  bool have_text_ = false;
};

}  // namespace tlx::srt
