// Splitting descriptions into words; times and quoted values.
#include "description_words.h"

namespace rvl {

namespace {

bool is_plain_char(char c) {
  return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads one word from description at pos; FALSE on an unterminated quote.
bool read_word(std::string_view description, std::size_t &pos, DescriptionWord &word) {
  std::size_t start = pos;
  bool quoted = false, seen_quote = false;
  word = DescriptionWord{{}, {}, std::string::npos, description[pos] == '"'};
  for (; pos < description.size(); ++pos) {
    char c = description[pos];
    if (!quoted && is_blank(c)) break;
    if (c == '"') {
      quoted = !quoted;
      seen_quote = true;
    } else if (quoted && c == '\\' && pos + 1 < description.size()) {
      word.text += description[++pos];
    } else {
      if (c == '=' && !seen_quote && !word.is_pair()) word.key_length = word.text.size();
      word.text += c;
    }
  }
  word.raw = std::string(description.substr(start, pos - start));
  return !quoted;
}

// Reads up to 9 decimals after a point into nanoseconds.
bool parse_fraction(std::string_view digits, guint64 &nanoseconds) {
  if (digits.empty() || digits.size() > 9) return false;
  guint64 value = 0;
  for (char c : digits) {
    if (!g_ascii_isdigit(c)) return false;
    value = value * 10 + static_cast<guint64>(c - '0');
  }
  for (std::size_t i = digits.size(); i < 9; ++i) value *= 10;
  nanoseconds = value;
  return true;
}

// "whole[.fraction]" with whole seconds at most max_seconds.
bool parse_seconds(std::string_view text, guint64 max_seconds, guint64 &seconds, guint64 &fraction) {
  std::size_t point = text.find('.');
  fraction = 0;
  if (!parse_uint(text.substr(0, point), max_seconds, seconds)) return false;
  return point == std::string_view::npos || parse_fraction(text.substr(point + 1), fraction);
}

constexpr guint64 kSecond = 1000000000;

}  // namespace

bool parse_uint(std::string_view text, guint64 max, guint64 &value) {
  if (text.empty() || text.size() > 20) return false;
  guint64 result = 0;
  for (char c : text) {
    if (!g_ascii_isdigit(c)) return false;
    guint64 digit = static_cast<guint64>(c - '0');
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

bool split_description(std::string_view description, std::vector<DescriptionWord> &words, std::string &error) {
  std::size_t pos = 0;
  while (true) {
    while (pos < description.size() && is_blank(description[pos])) ++pos;
    if (pos == description.size()) return true;
    DescriptionWord word;
    if (!read_word(description, pos, word)) {
      error = "unterminated quote in '" + word.raw + "'";
      return false;
    }
    words.push_back(std::move(word));
  }
}

std::string quote_value(std::string_view value) {
  bool plain = !value.empty() && value[0] != '+' && value.substr(0, 4) != "set-";
  for (char c : value) plain = plain && is_plain_char(c);
  if (plain) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool parse_time(std::string_view text, guint64 &nanoseconds) {
  guint64 hours = 0, minutes = 0, seconds = 0, fraction = 0;
  std::size_t first = text.find(':');
  if (first == std::string_view::npos) {
    if (!parse_seconds(text, G_MAXUINT64 / kSecond, seconds, fraction)) return false;
  } else {
    std::size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos || second - first != 3 || text.size() < second + 3) return false;
    if (!parse_uint(text.substr(0, first), G_MAXUINT64 / (3600 * kSecond), hours) ||
        !parse_uint(text.substr(first + 1, 2), 59, minutes) ||
        (text.size() > second + 3 && text[second + 3] != '.') ||
        !parse_seconds(text.substr(second + 1), 59, seconds, fraction))
      return false;
  }
  // Each part is in range; only the sum can pass the largest count.
  guint64 whole = hours * 3600 + minutes * 60 + seconds;
  if (whole > G_MAXUINT64 / kSecond || whole * kSecond > G_MAXUINT64 - fraction) return false;
  nanoseconds = whole * kSecond + fraction;
  return true;
}

std::string format_time(guint64 nanoseconds) {
  guint64 seconds = nanoseconds / kSecond;
  g_autofree gchar *text = g_strdup_printf("%" G_GUINT64_FORMAT ":%02u:%02u.%09u", seconds / 3600, static_cast<guint>(seconds / 60 % 60),
                         static_cast<guint>(seconds % 60), static_cast<guint>(nanoseconds % kSecond));
  return text;
}

}  // namespace rvl
