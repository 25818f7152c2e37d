#include "value.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "serialised_tuple.h"

namespace prefs {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number without sign, leading zeros (which the parser reads as
// octal) or more digits than an int64 always holds, with an optional minus.
std::optional<gint64> simple_integer(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 18 || (text.front() == '0' && (text.size() > 1 || negative))) return {};
  gint64 value = 0;
  for (char c : text) {
    if (!g_ascii_isdigit(c)) return {};
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The text of a quoted string without escapes: printable ASCII other than
// the backslash and its own quote; removed from the front of text.
std::optional<std::string_view> take_simple_string(std::string_view &text) {
  if (text.empty() || (text.front() != '\'' && text.front() != '"')) return {};
  const char quote = text.front();
  for (gsize i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == quote) {
      std::string_view content = text.substr(1, i - 1);
      text.remove_prefix(i + 1);
      return content;
    }
    if (c == '\\' || c < 0x20 || c > 0x7E) return {};
  }
  return {};
}

// Calls visit with each string of a list of simple strings; false when text
// is no such list.
template <typename Visit>
bool each_simple_string(std::string_view text, Visit visit) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  text = trimmed(text.substr(1, text.size() - 2));
  while (!text.empty()) {
    std::optional<std::string_view> item = take_simple_string(text);
    if (!item) return false;
    visit(*item);
    text = trimmed(text);
    if (text.empty()) break;
    if (text.front() != ',') return false;
    text = trimmed(text.substr(1));
    if (text.empty()) return false;  // a trailing comma
  }
  return true;
}

// Read twice, to count and then to write: the strings are few and short,
// and so the array's bytes are written once, without a list of them.
std::optional<std::string> simple_string_array(std::string_view text) {
  gsize count = 0, size = 0;
  if (!each_simple_string(text, [&](std::string_view item) {
        ++count;
        size += item.size() + 1;
      }))
    return {};
  StringArrayWriter array(count, size);
  each_simple_string(text, [&](std::string_view item) { array.add(item); });
  return array.finish();
}

template <typename T>
std::string number_bytes(T number) {
  return std::string(reinterpret_cast<const char *>(&number), sizeof number);
}

// The bytes of the most common default texts, or nothing for any text this
// does not recognise, which the full parser then reads (with its errors).
// Each result is the value the full parser gives for the same text.
std::optional<std::string> simple_value_bytes(const std::string &type, const char *raw) {
  const std::string_view text = trimmed(raw);
  if (type == "as") return simple_string_array(text);
  if (type.size() != 1) return {};
  switch (type[0]) {
    case 'b':
      if (text == "true") return std::string(1, '\1');
      if (text == "false") return std::string(1, '\0');
      return {};
    case 's': {
      std::string_view rest = text;
      std::optional<std::string_view> content = take_simple_string(rest);
      if (!content || !rest.empty()) return {};
      return std::string(*content) + '\0';
    }
    default:
      break;
  }
  const std::optional<gint64> number = simple_integer(text);
  if (!number) return {};
  const gint64 n = *number;
  switch (type[0]) {
    case 'y':
      if (n >= 0 && n <= G_MAXUINT8) return number_bytes(static_cast<guint8>(n));
      return {};
    case 'n':
      if (n >= G_MININT16 && n <= G_MAXINT16) return number_bytes(static_cast<gint16>(n));
      return {};
    case 'q':
      if (n >= 0 && n <= G_MAXUINT16) return number_bytes(static_cast<guint16>(n));
      return {};
    case 'i':
      if (n >= G_MININT32 && n <= G_MAXINT32) return number_bytes(static_cast<gint32>(n));
      return {};
    case 'u':
      if (n >= 0 && n <= G_MAXUINT32) return number_bytes(static_cast<guint32>(n));
      return {};
    case 'x':
      return number_bytes(n);
    case 't':
      if (n >= 0) return number_bytes(static_cast<guint64>(n));
      return {};
    default:
      return {};
  }
}

template <typename T>
T number_of(const Value &value) {
  T number{};
  std::memcpy(&number, value.bytes.data(), std::min(sizeof number, value.bytes.size()));
  return number;
}

template <typename T>
int order(T a, T b) {
  return a == b ? 0 : a > b ? 1 : -1;
}

// Each string of an array of strings in normal form.
template <typename Visit>
bool all_strings(std::string_view bytes, Visit visit) {
  if (bytes.empty()) return true;
  const gsize size = bytes.size();
  const gsize offset_size = size > G_MAXUINT16 ? 4 : size > G_MAXUINT8 ? 2 : 1;
  auto offset = [&](gsize at) {
    gsize value = 0;
    for (gsize byte = 0; byte < offset_size; ++byte) value |= gsize{static_cast<guchar>(bytes[at + byte])} << (8 * byte);
    return value;
  };
  const gsize table = offset(size - offset_size);  // the last string's end
  gsize start = 0;
  for (gsize at = table; at < size; at += offset_size) {
    const gsize end = offset(at);
    if (!visit(bytes.substr(start, end - 1 - start))) return false;  // without its zero byte
    start = end;
  }
  return true;
}

}  // namespace

std::optional<Value> parse_value(const std::string &type, const char *text, GError **error) {
  if (std::optional<std::string> bytes = simple_value_bytes(type, text)) return Value{type, std::move(*bytes)};
  g_autoptr(GVariantType) variant_type = g_variant_type_new(type.c_str());
  VariantPtr parsed(g_variant_parse(variant_type, text, nullptr, nullptr, error));
  if (!parsed) return {};
  VariantPtr normal(g_variant_get_normal_form(parsed.get()));
  return Value{type, std::string(serialised_bytes(normal.get()))};
}

VariantPtr value_variant(const Value &value) {
  // Copied: the variant may outlive the value.
  gpointer data = g_memdup2(value.bytes.data(), std::max<gsize>(value.bytes.size(), 1));
  return VariantPtr(g_variant_ref_sink(g_variant_new_from_data(G_VARIANT_TYPE(value.type.c_str()), data,
                                                               value.bytes.size(), TRUE, g_free, data)));
}

int compare_values(const Value &a, const Value &b) {
  switch (a.type.empty() ? '\0' : a.type[0]) {
    case 'y': return order(number_of<guint8>(a), number_of<guint8>(b));
    case 'n': return order(number_of<gint16>(a), number_of<gint16>(b));
    case 'q': return order(number_of<guint16>(a), number_of<guint16>(b));
    case 'i': return order(number_of<gint32>(a), number_of<gint32>(b));
    case 'u': return order(number_of<guint32>(a), number_of<guint32>(b));
    case 'x': return order(number_of<gint64>(a), number_of<gint64>(b));
    case 't': return order(number_of<guint64>(a), number_of<guint64>(b));
    case 'd': return order(number_of<gdouble>(a), number_of<gdouble>(b));
    default: return g_variant_compare(value_variant(a).get(), value_variant(b).get());
  }
}

bool is_valid_choices(const Value &value, const NickWords &words) {
  auto valid = [&words](std::string_view string) {
    return nick_words_find_string(words, string, NickKind::kValue) >= 0;
  };
  if (value.type == "s") return valid(std::string_view(value.bytes).substr(0, value.bytes.size() - 1));
  if (value.type == "as") return all_strings(value.bytes, valid);
  return is_valid_choices(value_variant(value).get(), words);
}

}  // namespace prefs
