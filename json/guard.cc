/*
 * Scans JSON text byte by byte, before a parser reads it or after a generator writes it. One
 * scanner holds the text to the strict grammar, tracking what may come next and which containers
 * are open. The other walks lenient input, where it counts nesting and, on request, refuses values
 * that reading would change. Both stop at the first fault and report it through one function,
 * which turns a byte offset into a line and column. Two further functions mend generated text: one
 * shortens number tokens in place, the other builds a copy with control characters escaped.
 */
#include "guard.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tlx::json {

GQuark guard_error_quark() { return g_quark_from_static_string("tlx-json-guard-error-quark"); }

namespace {

// These compare plain ASCII ranges, so the result does not depend on the locale, and a byte of
// 0x80 or more is neither digit nor letter, even where char is signed.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at text[at..at+4) as a number, or -1.
int hex4(std::string_view text, std::size_t at) {
  if (text.size() - at < 4) return -1;
  int value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int digit = hex_value(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Length of the well-formed UTF-8 sequence starting at text[at] (a byte of
// 0x80 or more), or 0 when it is not one: overlong forms, encoded surrogates
// and code points beyond U+10FFFF are refused.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  // Past the end this yields 0, which lies in no continuation range, so a sequence cut off by the
  // end of the text is refused without a separate length check.
  auto byte = [&](std::size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  unsigned lead = byte(0);
  // Leads 0xC0 and 0xC1 could only encode code points below 0x80, so they match no case and fall
  // through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  // After 0xE0 the second byte starts at 0xA0, because E0 80..9F would encode values below U+0800,
  // which fit in two bytes.
  if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
  // ED A0 80 would be U+D800, the first surrogate, so the second byte stops at 0x9F. This test
  // must come before the E1..EF range below, which also contains 0xED.
  if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
  if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  // F4 8F BF BF is U+10FFFF, the last code point, hence the upper bound 0x8F.
  if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
  return 0;
}

// Reports a fault at byte offset at, naming its line and column.
bool fail(GError **error, std::string_view text, std::size_t at, GuardError code,
          const std::string &what) {
  // Lines are counted only once a fault is known, so a clean scan never pays for it. For "{\n  x"
  // with at = 4, the newline at 1 sets line to 2 and line_start to 2, giving column 4 - 2 + 1 = 3.
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  g_set_error(error, guard_error_quark(), static_cast<int>(code), "line %zu, column %zu: %s", line,
              at - line_start + 1, what.c_str());
  // The constant false lets callers report and fail in a single return statement.
  return false;
}

std::string depth_message() {
  return "arrays and objects nested deeper than " + std::to_string(kMaxDepth) + " levels";
}

// The strict grammar, driven by what may come next and a stack of the open
// containers ('[' or '{').
class StrictScanner {
 public:
  StrictScanner(std::string_view text, GError **error) : text_(text), error_(error) {}

  bool run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") return syntax(0, "byte order mark before the text");
    Next next = Next::kValue;
    while (true) {
      skip_white_space();
      if (pos_ == text_.size()) {
        // syntax() returns false, so the expression is true only when a complete value has been
        // read. Empty text fails here too, because next is still kValue.
        return next == Next::kEnd || syntax(pos_, "unexpected end of text");
      }
      if (!step(next)) return false;
    }
  }

 private:
  enum class Next { kValue, kValueOrClose, kKey, kKeyOrClose, kColon, kCommaOrClose, kEnd };

  // Handles one token at pos_, which must be inside the text, and stores in next what may follow
  // it. A true result means that at least one byte was consumed, so the loop in run() ends.
  bool step(Next &next) {
    char c = text_[pos_];
    switch (next) {
      case Next::kEnd:
        return syntax(pos_, "unexpected text after the value");
      case Next::kColon:
        if (c != ':') return syntax(pos_, "expected ':' after an object key");
        ++pos_;
        next = Next::kValue;
        return true;
      case Next::kKeyOrClose:
      case Next::kKey:
        // Only kKeyOrClose, set right after '{', allows the closing brace. After a comma the state
        // is kKey, so {"a":1,} is refused at the brace.
        if (c == '}' && next == Next::kKeyOrClose) return close(next);
        if (c != '"') return syntax(pos_, "expected a string as object key");
        next = Next::kColon;
        return scan_string();
      case Next::kCommaOrClose:
        if (c == ',') {
          ++pos_;
          // The stack cannot be empty here, since after_value() gives kCommaOrClose only while a
          // container is open.
          next = stack_.back() == '{' ? Next::kKey : Next::kValue;
          return true;
        }
        if (c == closer(stack_.back())) return close(next);
        return syntax(pos_, stack_.back() == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
      case Next::kValue:
      case Next::kValueOrClose:
        // kValueOrClose is set only right after '[', so the innermost container is known to be an
        // array. In [1,] the comma leads to kValue instead, and the bracket is refused.
        if (c == ']' && next == Next::kValueOrClose) return close(next);
        return value(next);
    }
    return false;
  }

  static char closer(char opener) { return opener == '{' ? '}' : ']'; }

  Next after_value() const { return stack_.empty() ? Next::kEnd : Next::kCommaOrClose; }

  // Pops without comparing brackets, so the caller must have matched the closing character to the
  // innermost container.
  bool close(Next &next) {
    ++pos_;
    stack_.pop_back();
    next = after_value();
    return true;
  }

  bool value(Next &next) {
    char c = text_[pos_];
    if (c == '[' || c == '{') {
      // Tested before the push, so kMaxDepth open containers are accepted and the next opener is
      // refused.
      if (stack_.size() == kMaxDepth) return fail(error_, text_, pos_, GuardError::kDepth, depth_message());
      stack_.push_back(c);
      ++pos_;
      next = c == '[' ? Next::kValueOrClose : Next::kKeyOrClose;
      return true;
    }
    // A scalar leaves the stack alone, so the following state can be set before it is scanned. If
    // the scan fails, run() stops and next is not used again.
    next = after_value();
    if (c == '"') return scan_string();
    if (c == '-' || is_digit(c)) return scan_number();
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        // The byte after the word must not extend it: "null," passes, while "nullx" is an invalid
        // literal.
        return pos_ == text_.size() || !is_alnum(text_[pos_]) || syntax(pos_, "invalid literal");
      }
    }
    return syntax(pos_, "expected a value");
  }

  void skip_white_space() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Starts at the opening quote and ends past the closing one. The start is kept so that an
  // unterminated string is reported where it opened, not at the end of the text.
  bool scan_string() {
    std::size_t start = pos_++;
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!scan_escape()) return false;
      } else if (c < 0x20) {
        return syntax(pos_, "control character in a string");
      } else if (c >= 0x80) {
        std::size_t length = utf8_sequence_length(text_, pos_);
        if (length == 0) return syntax(pos_, "invalid UTF-8");
        pos_ += length;
      } else {
        ++pos_;
      }
    }
    return syntax(start, "unterminated string");
  }

  bool scan_escape() {
    std::size_t at = pos_++;
    if (pos_ == text_.size()) return syntax(at, "unterminated string");
    char c = text_[pos_++];
    if (c == 'u') {
      if (hex4(text_, pos_) < 0) return syntax(at, "\\u not followed by four hexadecimal digits");
      pos_ += 4;
      return true;
    }
    if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) {
      return syntax(at, "invalid escape");
    }
    return true;
  }

  bool digits() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool scan_number() {
    std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    // A leading 0 ends the integer part. In "01" the 1 is left over and the check after the
    // exponent refuses it.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return syntax(start, "invalid number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return syntax(start, "invalid number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return syntax(start, "invalid number");
    }
    // Catches whatever the grammar left attached to the number, such as the second point in 1.2.3
    // or the letter in 12a.
    if (pos_ < text_.size() && (is_alnum(text_[pos_]) || text_[pos_] == '.')) {
      return syntax(start, "invalid number");
    }
    return true;
  }

  bool syntax(std::size_t at, const char *what) {
    return fail(error_, text_, at, GuardError::kSyntax, what);
  }

  std::string_view text_;
  GError **error_;
  std::size_t pos_ = 0;
  // Openers of the containers not yet closed, innermost last; its size is the current nesting
  // depth.
  std::vector<char> stack_;
};

// Whether the decimal digits (no sign, no leading zero) exceed the largest
// signed 64-bit magnitude: 2^63 - 1, or 2^63 for a negative number.
bool exceeds_int64(std::string_view digits, bool negative) {
  std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  // Without leading zeros, a longer number is a larger one, and numbers of equal length compare as
  // text just as they do by value. 9223372036854775808 therefore exceeds the limit when positive
  // but not when negative.
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// What json-glib's reading of one number token would change, or "".
std::string number_change(std::string_view token) {
  bool negative = token.front() == '-';
  std::string_view magnitude = negative ? token.substr(1) : token;
  // Hexadecimal comes first because its digits may include e, which the test for a floating-point
  // number below would take for an exponent.
  if (magnitude.size() > 1 && magnitude[0] == '0' && (magnitude[1] == 'x' || magnitude[1] == 'X')) {
    std::string_view hex = magnitude.substr(2);
    while (!hex.empty() && hex.front() == '0') hex.remove_prefix(1);
    // Sixteen significant digits fill 64 bits, and a first digit of 8 or more sets the top bit:
    // 0x7FFFFFFFFFFFFFFF passes, 0x8000000000000000 does not.
    if (hex.size() > 16 || (hex.size() == 16 && hex_value(hex[0]) >= 8)) {
      return "integer " + std::string(token) + " beyond the 64-bit range";
    }
    return "";
  }
  if (magnitude.find_first_of(".eE") != std::string_view::npos) {
    // g_ascii_strtod needs a terminated string, which a view into the text is not. It also reads
    // '.' as the decimal point in every locale.
    std::string copy(token);
    double value = g_ascii_strtod(copy.c_str(), nullptr);
    if (std::isinf(value)) return "number " + copy + " beyond the range of a double";
    // Rounding to the nearest double keeps the value as well as a double
    // can; only a number that is not zero and yet reads as zero is lost.
    std::string_view mantissa = magnitude.substr(0, magnitude.find_first_of("eE"));
    // 1e-400 reads as 0 although its mantissa has a 1, so it is refused. 0.0e5 has only zeros
    // there and passes.
    if (value == 0 && mantissa.find_first_of("123456789") != std::string_view::npos) {
      return "number " + copy + " too small for a double";
    }
    return "";
  }
  for (char c : magnitude) {
    if (!is_digit(c)) return "";
  }
  if (magnitude.size() > 1 && magnitude[0] == '0') {
    return "integer " + std::string(token) + " with a leading zero";
  }
  if (exceeds_int64(magnitude, negative)) {
    return "integer " + std::string(token) + " beyond the 64-bit range";
  }
  return "";
}

// json-glib's lenient reading: strings in either quote, comments, and
// numbers, identifiers and punctuation in between.
class LenientScanner {
 public:
  LenientScanner(std::string_view text, bool check_values, GError **error)
      : text_(text), check_values_(check_values), error_(error) {}

  // Judges no syntax: bytes that start nothing of interest are stepped over. Strings and comments
  // are skipped whole so that brackets inside them do not count, and identifiers so that the
  // digits in a1 are not taken for a number.
  bool run() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '"' || c == '\'') {
        if (!skip_string(c)) return false;
      } else if (c == '/' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*')) {
        skip_comment();
      } else if (c == '[' || c == '{') {
        if (++depth_ > kMaxDepth) return fail(error_, text_, pos_, GuardError::kDepth, depth_message());
        ++pos_;
      } else if (c == ']' || c == '}') {
        // A stray closer must not take the unsigned depth below zero, where it would wrap and make
        // the next opener look too deep.
        if (depth_ > 0) --depth_;
        ++pos_;
      } else if (is_digit(c) || (c == '-' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1]))) {
        if (!number()) return false;
      } else if (is_alpha(c) || c == '_') {
        while (pos_ < text_.size() && (is_alnum(text_[pos_]) || text_[pos_] == '_')) ++pos_;
      } else {
        ++pos_;
      }
    }
    return true;
  }

 private:
  bool skip_string(char quote) {
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != quote) {
      if (text_[pos_] != '\\') {
        ++pos_;
      } else if (!escape()) {
        return false;
      }
    }
    ++pos_;  // past the closing quote; an unterminated string is json-glib's to report
    return true;
  }

  // At a backslash inside a string.
  bool escape() {
    std::size_t at = pos_;
    // Steps over the backslash and the byte after it, so an escaped quote does not end the string.
    // With a backslash as the last byte, pos_ passes the end, which the loops allow for by testing
    // with <.
    pos_ += 2;
    if (at + 1 >= text_.size() || text_[at + 1] != 'u' || !check_values_) return true;
    int unit = hex4(text_, pos_);
    if (unit < 0) return true;
    pos_ += 4;
    if (unit == 0) return change(at, "\"\\u0000\" in a string");
    if (is_low_surrogate(unit)) return change(at, "lone UTF-16 surrogate in a string");
    if (!is_high_surrogate(unit)) return true;
    bool paired = text_.substr(pos_, 2) == "\\u" && is_low_surrogate(hex4(text_, pos_ + 2));
    if (!paired) return change(at, "lone UTF-16 surrogate in a string");
    pos_ += 6;
    return true;
  }

  void skip_comment() {
    if (text_[pos_ + 1] == '/') {
      std::size_t end = text_.find('\n', pos_);
      // Stops on the newline itself, which run() then steps over. An unclosed comment runs to the
      // end of the text.
      pos_ = end == std::string_view::npos ? text_.size() : end;
    } else {
      std::size_t end = text_.find("*/", pos_ + 2);
      pos_ = end == std::string_view::npos ? text_.size() : end + 2;
    }
  }

  bool number() {
    std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      char previous = pos_ > start ? text_[pos_ - 1] : '\0';
      // A sign belongs to the token only after an exponent letter: 1e+5 is one token, while 1+5
      // ends before the plus.
      bool sign_of_exponent = (c == '+' || c == '-') && (previous == 'e' || previous == 'E');
      if (!is_alnum(c) && c != '.' && !sign_of_exponent) break;
      ++pos_;
    }
    if (!check_values_) return true;
    std::string what = number_change(text_.substr(start, pos_ - start));
    return what.empty() || change(start, what);
  }

  bool change(std::size_t at, const std::string &what) {
    return fail(error_, text_, at, GuardError::kValue, what + " cannot be kept");
  }

  std::string_view text_;
  bool check_values_;
  GError **error_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

bool check_strict(std::string_view text, GError **error) { return StrictScanner(text, error).run(); }

bool check_lenient(std::string_view text, bool check_values, GError **error) {
  return LenientScanner(text, check_values, error).run();
}

// Reads at in and writes at out within one buffer. Since out never passes in, no unread byte is
// overwritten.
std::size_t repair_generated_numbers(char *text, std::size_t length) {
  std::size_t out = 0;
  std::size_t in = 0;
  while (in < length) {
    char c = text[in];
    if (c == '"') {
      // Copy the string whole, escapes included.
      text[out++] = text[in++];
      while (in < length && text[in] != '"') {
        // Copies the backslash here and the byte after it below, so that \" does not end the
        // string.
        if (text[in] == '\\' && in + 1 < length) text[out++] = text[in++];
        text[out++] = text[in++];
      }
      if (in < length) text[out++] = text[in++];
    } else if (c == '-' || is_digit(c)) {
      std::size_t start = in;
      bool exponent = false;
      while (in < length && (is_digit(text[in]) || std::string_view("+-.eE").find(text[in]) != std::string_view::npos)) {
        if (text[in] == 'e' || text[in] == 'E') exponent = true;
        ++in;
      }
      std::size_t end = in;
      // 1e+17.0 has an exponent and ends in ".0", so five of its seven bytes are kept. 1.0 has no
      // exponent and stays as it is.
      if (exponent && end - start >= 2 && text[end - 2] == '.' && text[end - 1] == '0') end -= 2;
      for (std::size_t i = start; i < end; ++i) text[out++] = text[i];
    } else {
      text[out++] = text[in++];
    }
  }
  return out;
}

std::optional<std::string> escape_raw_control_characters(std::string_view text) {
  // Line ends and tabs are the generator's own layout; any other control
  // character can only stand inside a string.
  const bool any = std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes of multibyte UTF-8 are negative; without the cast they would
    // count as control characters.
    return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t';
  });
  if (!any) return std::nullopt;
  std::string out;
  out.reserve(text.size() + 16);
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape is copied as a pair, so the quote in \" does not switch in_string.
    if (in_string && c == '\\' && i + 1 < text.size()) {
      out += c;
      out += text[++i];
      continue;
    }
    if (c == '"') in_string = !in_string;
    if (in_string && static_cast<unsigned char>(c) < 0x20) {
      char escape[7];
      g_snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace tlx::json
