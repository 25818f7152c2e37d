// Filling "{}" placeholders in order, and the multi-line, field-named text
// form of records (a name and an opening brace, one "name: value," line per
// field indented four blanks deeper, a closing brace).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace ptp {

inline void append_value(std::string &out, std::string_view value) { out += value; }
inline void append_value(std::string &out, const char *value) { out += value; }
inline void append_value(std::string &out, const std::string &value) { out += value; }
template <std::integral T>
void append_value(std::string &out, T value) {
  if constexpr (sizeof(T) == 1) {
    out += std::to_string(static_cast<int>(value));
  } else {
    out += std::to_string(value);
  }
}

inline void format_into(std::string &out, std::string_view pattern) { out += pattern; }

template <class First, class... Rest>
void format_into(std::string &out, std::string_view pattern, const First &first, const Rest &...rest) {
  size_t slot = pattern.find("{}");
  if (slot == std::string_view::npos) {
    out += pattern;
    return;
  }
  out += pattern.substr(0, slot);
  append_value(out, first);
  format_into(out, pattern.substr(slot + 2), rest...);
}

template <class... Args>
std::string format_text(std::string_view pattern, const Args &...args) {
  std::string out;
  format_into(out, pattern, args...);
  return out;
}

// Builds the field-named form; nested records open with begin_record at the
// place of a value.
class RecordText {
 public:
  // Opens the outermost record.
  explicit RecordText(std::string_view name);

  void field(std::string_view name, std::string_view value);
  template <std::integral T>
  void field(std::string_view name, T value) {
    std::string text;
    append_value(text, value);
    field(name, std::string_view(text));
  }
  void string_field(std::string_view name, std::string_view value);  // quoted and escaped

  // "name: Record {" opens a nested record; end_record closes it.
  void begin_record(std::string_view field_name, std::string_view record_name);
  // "name: [" opens a list of one entry per line; end_list closes it.
  void begin_list(std::string_view field_name);
  void string_entry(std::string_view value);
  void end_list();
  void end_record();

  // Closes the outermost record and gives the text.
  std::string finish();

 private:
  void indent();
  std::string text_;
  int depth_ = 1;
};

// value in double quotes, with backslash, double quote and control
// characters escaped.
std::string quoted(std::string_view value);

}  // namespace ptp
