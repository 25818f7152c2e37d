/*
 * Turns SubRip text, arriving in pieces of any size, into timed cues. Parser::feed joins the
 * pieces into whole lines and hands each to Parser::line, which waits for a timing line, gathers
 * text or skips a broken cue up to the next blank line. The reading helpers take what they match
 * off the front of the view, so parse_timing is a chain of them. finish has to follow the last
 * feed, or an unended line and the open cue are never delivered.
 */
#include "srt_format.h"

#include <cctype>

namespace tlx::srt {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kArrow = "-->";
constexpr std::uint64_t kMillisecond = 1000000;

void skip_blanks(std::string_view *text) {
  while (!text->empty() && (text->front() == ' ' || text->front() == '\t')) text->remove_prefix(1);
}

// Reads digits (at most max_digits of them); false without one.
bool number(std::string_view *text, std::size_t max_digits, std::uint64_t *value, std::size_t *digits = nullptr) {
  std::size_t n = 0;
  std::uint64_t v = 0;
  while (n < text->size() && n < max_digits && std::isdigit(static_cast<unsigned char>((*text)[n]))) {
    v = v * 10 + static_cast<std::uint64_t>((*text)[n] - '0');
    ++n;
  }
  if (n == 0) return false;
  text->remove_prefix(n);
  *value = v;
  if (digits) *digits = n;
  return true;
}

bool expect(std::string_view *text, char c) {
  if (text->empty() || text->front() != c) return false;
  text->remove_prefix(1);
  return true;
}

// HH:MM:SS,mmm in ns.
bool timestamp(std::string_view *text, std::uint64_t *ns) {
  std::uint64_t h, m, s, ms = 0;
  std::size_t digits = 0;
  skip_blanks(text);
  // Six digits of hours keep the sum within 64 bits: 999999 hours are about 3.6e18 ns.
  if (!number(text, 6, &h) || !expect(text, ':') || !number(text, 2, &m) || !expect(text, ':') || !number(text, 2, &s)) {
    return false;
  }
  if (m > 59 || s > 59) return false;
  if (!text->empty() && (text->front() == ',' || text->front() == '.')) {
    text->remove_prefix(1);
    if (!number(text, 3, &ms, &digits)) return false;
    // The digits are a decimal fraction: "4" becomes 400 ms and "45" becomes 450.
    for (; digits < 3; ++digits) ms *= 10;
  }
  *ns = ((h * 60 + m) * 60 + s) * 1000 * kMillisecond + ms * kMillisecond;
  return true;
}

bool blank(std::string_view line) {
  skip_blanks(&line);
  return line.empty();
}

}  // namespace

// *start may already be written when this returns false, so use the results only on success.
bool parse_timing(std::string_view line, std::uint64_t *start, std::uint64_t *end) {
  if (!timestamp(&line, start)) return false;
  skip_blanks(&line);
  if (line.substr(0, kArrow.size()) != kArrow) return false;
  line.remove_prefix(kArrow.size());
  if (!timestamp(&line, end)) return false;
  return *end >= *start;
}

void Parser::reset() { *this = Parser(); }

void Parser::feed(std::string_view bytes, std::vector<Cue> *cues, std::vector<std::string> *skipped) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    partial_.append(bytes.substr(0, newline));
    bytes.remove_prefix(newline + 1);
    std::string text;
    text.swap(partial_);
    line(text, cues, skipped);
  }
}

void Parser::finish(std::vector<Cue> *cues, std::vector<std::string> *skipped) {
  if (!partial_.empty()) {
    std::string text;
    text.swap(partial_);
    line(text, cues, skipped);
  }
  // end_cue looks at state_, so the state changes only after it.
  end_cue(cues);
  state_ = State::kTiming;
}

void Parser::end_cue(std::vector<Cue> *cues) {
  // A timing line with no text under it yields no cue.
  if (state_ == State::kText && have_text_) cues->push_back(std::move(cue_));
  cue_ = Cue();
  have_text_ = false;
}

void Parser::line(std::string_view text, std::vector<Cue> *cues, std::vector<std::string> *skipped) {
  if (at_start_ && text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  at_start_ = false;
  // Must come before the blank tests: blank() does not count '\r', so a CRLF file's cues would
  // never end.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  switch (state_) {
    case State::kTiming: {
      if (blank(text)) return;
      // Works on a copy, because a timing line also begins with digits and parse_timing needs them
      // all.
      std::string_view counter = text;
      std::uint64_t ignored;
      // The counter line: a number alone.
      if (number(&counter, 20, &ignored) && blank(counter)) return;
      if (parse_timing(text, &cue_.start, &cue_.end)) {
        state_ = State::kText;
        return;
      }
      skipped->emplace_back(text);
      // Keeps the broken cue's text lines from being reported as bad timing lines too.
      state_ = State::kSkipping;
      return;
    }
    case State::kText:
      if (blank(text)) {
        end_cue(cues);
        state_ = State::kTiming;
        return;
      }
      if (have_text_) cue_.text += '\n';
      cue_.text.append(text);
      have_text_ = true;
      return;
    case State::kSkipping:
      if (blank(text)) state_ = State::kTiming;
      return;
  }
}

}  // namespace tlx::srt
