#include "quick_markup.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace prefs {
namespace {

// What each byte may be, looked up in one table: names are most of what the
// reader scans, a byte at a time.
// kValueEnd: what ends or refuses an attribute value (either quote, '<',
// tab, line feed).
enum ByteClass : guint8 { kSpace = 1, kNameStart = 2, kNameChar = 4, kValueEnd = 8 };

constexpr auto kByteClasses = [] {
  std::array<guint8, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (c == ' ' || c == '\t' || c == '\n') classes[c] |= kSpace;
    if (alpha || c == '_') classes[c] |= kNameStart;
    if (alpha || digit || c == '_' || c == '-' || c == '.') classes[c] |= kNameChar;
    if (c == '\'' || c == '"' || c == '<' || c == '\t' || c == '\n') classes[c] |= kValueEnd;
  }
  return classes;
}();

bool has_class(char c, ByteClass wanted) { return (kByteClasses[static_cast<guchar>(c)] & wanted) != 0; }
bool is_space(char c) { return has_class(c, kSpace); }
bool is_name_start(char c) { return has_class(c, kNameStart); }
bool is_name_char(char c) { return has_class(c, kNameChar); }

// Whether the whole document is valid UTF-8 without the bytes that would
// make GLib's parser do something of its own: '&' starts a reference, and
// control characters other than tab and line feed (carriage returns, zero
// bytes) are left to it.
bool plain_byte(guchar c) { return c != '&' && (c >= 0x20 || c == '\t' || c == '\n'); }

// Eight bytes at a time: a word in which no byte is '&' or below 0x20 is
// plain, and the few others (mostly those holding a line feed) are looked
// at byte by byte.
bool plain_bytes(const char *data, gsize length) {
  constexpr guint64 kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  guint64 high = 0;
  gsize i = 0;
  for (; i + 8 <= length; i += 8) {
    guint64 word;
    std::memcpy(&word, data + i, 8);
    high |= word;
    const guint64 ampersands = word ^ (kOnes * '&');
    const guint64 suspect = ((ampersands - kOnes) & ~ampersands) | ((word - kOnes * 0x20) & ~word);
    if ((suspect & kHigh) == 0) continue;
    for (gsize j = i; j < i + 8; ++j)
      if (!plain_byte(static_cast<guchar>(data[j]))) return false;
  }
  for (; i < length; ++i) {
    if (!plain_byte(static_cast<guchar>(data[i]))) return false;
    high |= static_cast<guchar>(data[i]);
  }
  return (high & kHigh) == 0 || g_utf8_validate(data, static_cast<gssize>(length), nullptr);
}

class Reader {
 public:
  Reader(char *data, gsize length, QuickMarkupHandler &handler)
      : at_(data), end_(data + length), handler_(handler) {}

  bool read();

 private:
  bool starts(std::string_view prefix) const {
    return static_cast<gsize>(end_ - at_) >= prefix.size() && std::memcmp(at_, prefix.data(), prefix.size()) == 0;
  }
  // Moves past the first close after from; false when there is none.
  bool skip_past(const char *from, std::string_view close);
  char *name_end(char *from) const {
    if (from >= end_ || !is_name_start(*from)) return nullptr;
    while (from < end_ && is_name_char(*from)) ++from;
    return from < end_ ? from : nullptr;
  }
  static void terminate(char *place) { *place = '\0'; }
  bool text();
  bool tag();
  bool end_tag();
  bool start_tag();

  static constexpr int kMaxAttributes = 15;

  char *at_;
  char *const end_;
  QuickMarkupHandler &handler_;
  std::vector<const char *> open_;  // the open elements, innermost last
  bool seen_element_ = false;
};

bool Reader::read() {
  while (at_ < end_) {
    if (!(*at_ == '<' ? tag() : text())) return false;
  }
  return seen_element_ && open_.empty();
}

bool Reader::skip_past(const char *from, std::string_view close) {
  const std::string_view rest(from, static_cast<gsize>(end_ - from));
  const gsize found = rest.find(close);
  if (found == std::string_view::npos) return false;
  at_ = const_cast<char *>(from) + found + close.size();
  return true;
}

// Outside every element only white space may stand.
bool Reader::text() {
  char *start = at_;
  auto *next = static_cast<char *>(std::memchr(at_, '<', static_cast<gsize>(end_ - at_)));
  at_ = next != nullptr ? next : end_;
  if (open_.empty()) {
    for (const char *c = start; c < at_; ++c)
      if (!is_space(*c)) return false;
    return true;
  }
  return handler_.text(open_.back(), start, static_cast<gsize>(at_ - start));
}

bool Reader::tag() {
  switch (at_ + 1 < end_ ? at_[1] : '\0') {
    case '/': return end_tag();
    case '?': return skip_past(at_ + 2, "?>");
    case '!': return starts("<!--") && skip_past(at_ + 4, "-->");
    default: return start_tag();
  }
}

bool Reader::end_tag() {
  char *name = at_ + 2;
  char *end = name_end(name);
  if (end == nullptr || *end != '>' || open_.empty()) return false;
  const char *element = open_.back();
  const auto size = static_cast<gsize>(end - name);
  if (std::strncmp(element, name, size) != 0 || element[size] != '\0') return false;
  at_ = end + 1;
  open_.pop_back();
  return handler_.end(element);
}

bool Reader::start_tag() {
  char *name = at_ + 1;
  char *end = name_end(name);
  if (end == nullptr) return false;
  const char *names[kMaxAttributes + 1];
  const char *values[kMaxAttributes + 1];
  int count = 0;
  bool empty = false;
  char *at = end;
  for (;;) {
    const char *before = at;
    while (at < end_ && is_space(*at)) ++at;
    if (at >= end_) return false;
    if (*at == '>') {
      ++at;
      break;
    }
    if (*at == '/') {
      if (at + 1 >= end_ || at[1] != '>') return false;
      at += 2;
      empty = true;
      break;
    }
    // name = 'value', apart from what comes before; values with tabs or
    // line feeds are left to GLib's parser, which turns them into spaces.
    if (at == before || count == kMaxAttributes) return false;
    char *attribute = at;
    char *attribute_end = name_end(attribute);
    if (attribute_end == nullptr) return false;
    at = attribute_end;
    while (at < end_ && is_space(*at)) ++at;
    if (at >= end_ || *at != '=') return false;
    ++at;
    while (at < end_ && is_space(*at)) ++at;
    if (at >= end_ || (*at != '\'' && *at != '"')) return false;
    const char quote = *at++;
    char *value = at;
    for (;;) {
      while (at < end_ && !has_class(*at, kValueEnd)) ++at;
      if (at >= end_) return false;
      if (*at == quote) break;
      if (*at == '<' || *at == '\t' || *at == '\n') return false;
      ++at;  // the other quote
    }
    terminate(attribute_end);
    terminate(at);
    ++at;
    names[count] = attribute;
    values[count] = value;
    ++count;
  }
  names[count] = nullptr;
  values[count] = nullptr;
  terminate(end);
  at_ = at;
  seen_element_ = true;
  const char *container = open_.empty() ? nullptr : open_.back();
  if (!handler_.start(name, container, names, values)) return false;
  if (empty) return handler_.end(name);
  open_.push_back(name);
  return true;
}

}  // namespace

bool quick_markup_parse(char *data, gsize length, QuickMarkupHandler &handler) {
  if (!plain_bytes(data, length)) return false;
  return Reader(data, length, handler).read();
}

}  // namespace prefs
