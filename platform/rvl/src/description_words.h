// The words of a timeline description and the time and value forms they use.
//
// A description is words separated by blanks. A double quote starts a
// quoted part that runs to the next unescaped double quote; inside it a
// backslash takes the next character as it is. Quotes only group: the
// word "a b" and the word a" "b are the same three characters. A word
// whose first "=" comes before any quote is a key=value pair.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

namespace rvl {

struct DescriptionWord {
  std::string text;         // the word with its quotes removed
  std::string raw;          // the word as written, for messages
  std::size_t key_length;   // length of the key of a key=value word, std::string::npos otherwise
  bool starts_quoted;       // a quoted word is never a command ("+..." or "set-...")
  std::string_view key() const { return std::string_view(text).substr(0, key_length); }
  std::string_view value() const { return std::string_view(text).substr(key_length + 1); }
  bool is_pair() const { return key_length != std::string::npos; }
};

// FALSE with a message naming the fault (an unterminated quote).
bool split_description(std::string_view description, std::vector<DescriptionWord> &words, std::string &error);

// value as a description word: unchanged when it holds only letters,
// digits and + - . / : _ (and does not look like a command), else in double
// quotes with \ before every " and \.
std::string quote_value(std::string_view value);

// A time in seconds ("2", "2.5", at most 9 decimals) or clock form
// ("h:mm:ss" with an optional fraction); FALSE when malformed or beyond
// the largest nanosecond count.
bool parse_time(std::string_view text, guint64 &nanoseconds);
// The clock form "h:mm:ss.nnnnnnnnn", which parse_time reads back exactly.
std::string format_time(guint64 nanoseconds);

// A whole unsigned decimal number no larger than max.
bool parse_uint(std::string_view text, guint64 max, guint64 &value);

}  // namespace rvl
