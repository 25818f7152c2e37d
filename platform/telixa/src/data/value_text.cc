// Quoting and the field value grammar of the structure text:
//   value  := [ "(" type ")" ] ( list | array | range | quoted | word )
//   list   := "{" value { "," value } "}"     array := "<" value { "," value } ">"
//   range  := "[" value "," value [ "," value ] "]"
// A GError value is written as a quoted structure "GError, domain=...,
// code=..., message=..." (NULL when the value holds none).
#include "data/value_text.h"

#include <tlx/sample.h>
#include <tlx/structure.h>
#include <tlx/taglist.h>
#include <tlx/value.h>

namespace tlx::text {

// Only ASCII letters, digits and six marks count, so spaces, grammar characters such as ',' and
// '}' and the bytes of non-ASCII UTF-8 end a word when parsing and force quotes when writing.
bool is_word_char(char c) {
  return g_ascii_isalnum(c) || c == '_' || c == '-' || c == '+' || c == '/' || c == ':' || c == '.';
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  // The loop reads unsigned bytes because, where char is signed, a UTF-8 byte of 0x80 or more
  // would be negative, pass the c < 0x20 test and be escaped instead of copied.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      // Holds a backslash, three octal digits and the terminating NUL; a tab (9) becomes \011 and
      // 0x7f becomes \177.
      char octal[5];
      g_snprintf(octal, sizeof(octal), "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// A null pointer gives the bare word NULL, so a real string spelled NULL is quoted to stay
// distinct. An empty string is written as two quotes.
std::string quote_if_needed(const char *text) {
  if (!text) return "NULL";
  std::string_view view(text);
  bool word = !view.empty() && view != "NULL";
  for (char c : view) word = word && is_word_char(c);
  return word ? std::string(view) : quote(view);
}

void skip_spaces(std::string_view text, size_t *pos) {
  while (*pos < text.size() && g_ascii_isspace(text[*pos])) ++*pos;
}

// Reverses quote(). The position moves past the closing quote only on success; on failure it stays
// put, though out may already hold part of the text.
bool read_quoted(std::string_view text, size_t *pos, std::string *out) {
  if (*pos >= text.size() || text[*pos] != '"') return false;
  size_t i = *pos + 1;
  out->clear();
  while (i < text.size() && text[i] != '"') {
    char c = text[i++];
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (i >= text.size()) return false;
    // The length test guarantees that three characters can be read. Once a first octal digit is
    // seen here, the next two must be octal as well: \011 gives 0*64 + 1*8 + 1 = 9, while \019
    // fails the whole string.
    if (text[i] >= '0' && text[i] <= '7' && i + 2 < text.size()) {
      int value = 0;
      for (int k = 0; k < 3; ++k) {
        if (text[i] < '0' || text[i] > '7') return false;
        value = value * 8 + (text[i++] - '0');
      }
      *out += static_cast<char>(value);
    } else {
      *out += text[i++];
    }
  }
  if (i >= text.size()) return false;
  *pos = i + 1;
  return true;
}

namespace {

constexpr char kErrorName[] = "GError";

// The quoted structure that stands for a GError, or NULL.
std::string error_text(const GValue *value) {
  const auto *error = static_cast<const GError *>(g_value_get_boxed(value));
  if (error == nullptr) return "NULL";
  TlxStructure *fields = tlx_structure_new_empty(kErrorName);
  tlx_structure_set(fields, "domain", G_TYPE_STRING, g_quark_to_string(error->domain), "code", G_TYPE_INT,
                    error->code, "message", G_TYPE_STRING, error->message, nullptr);
  gchar *text = tlx_structure_to_string(fields);
  tlx_structure_free(fields);
  std::string quoted = quote(text);
  g_free(text);
  return quoted;
}

// Reads what error_text writes into out (of type GError).
bool parse_error_value(std::string_view text, size_t *pos, GValue *out) {
  if (text.substr(*pos, 4) == "NULL") {
    *pos += 4;
    g_value_init(out, G_TYPE_ERROR);
    return true;
  }
  std::string body;
  if (!read_quoted(text, pos, &body)) return false;
  TlxStructure *fields = tlx_structure_from_string(body.c_str(), nullptr);
  if (fields == nullptr) return false;
  const gchar *domain = tlx_structure_get_string(fields, "domain");
  const gchar *message = tlx_structure_get_string(fields, "message");
  gint code = 0;
  const bool ok = g_strcmp0(tlx_structure_get_name(fields), kErrorName) == 0 && domain != nullptr &&
                  *domain != '\0' && tlx_structure_get_int(fields, "code", &code);
  if (ok) {
    g_value_init(out, G_TYPE_ERROR);
    g_value_take_boxed(out, g_error_new_literal(g_quark_from_string(domain), code, message ? message : ""));
  }
  tlx_structure_free(fields);
  return ok;
}

}  // namespace

namespace {

bool is_container(GType type) { return type == TLX_TYPE_LIST || type == TLX_TYPE_ARRAY; }

guint container_size(const GValue *value) {
  return G_VALUE_TYPE(value) == TLX_TYPE_LIST ? tlx_value_list_get_size(value) : tlx_value_array_get_size(value);
}

const GValue *container_item(const GValue *value, guint i) {
  return G_VALUE_TYPE(value) == TLX_TYPE_LIST ? tlx_value_list_get_value(value, i) : tlx_value_array_get_value(value, i);
}

// The type word written before a value: a list or array is written with
// the type its elements share (none when they differ, or when they are
// lists or arrays themselves, which carry their own), a range with the
// type of its bounds.
GType written_type(const GValue *value) {
  const GType type = G_VALUE_TYPE(value);
  if (type == TLX_TYPE_INT_RANGE) return G_TYPE_INT;
  if (type == TLX_TYPE_INT64_RANGE) return G_TYPE_INT64;
  if (type == TLX_TYPE_DOUBLE_RANGE) return G_TYPE_DOUBLE;
  if (type == TLX_TYPE_FRACTION_RANGE) return TLX_TYPE_FRACTION;
  if (!is_container(type)) return type;
  const guint n = container_size(value);
  if (n == 0) return G_TYPE_INVALID;
  const GType first = G_VALUE_TYPE(container_item(value, 0));
  for (guint i = 1; i < n; ++i) {
    if (G_VALUE_TYPE(container_item(value, i)) != first) return G_TYPE_INVALID;
  }
  return is_container(first) ? G_TYPE_INVALID : first;
}

}  // namespace

std::string serialize_body(const GValue *value) {
  const GType type = G_VALUE_TYPE(value);
  if (type == G_TYPE_ERROR) return error_text(value);
  gchar *text = tlx_value_serialize(value);
  std::string body = text ? text : "NULL";
  g_free(text);
  // Texts that hold the grammar's own characters are written quoted.
  bool nested = type == TLX_TYPE_CAPS || type == TLX_TYPE_STRUCTURE || type == TLX_TYPE_TAG_LIST ||
                type == TLX_TYPE_SAMPLE || type == TLX_TYPE_CAPS_FEATURES;
  if (nested && body != "NULL") body = quote(body);
  return body;
}

std::string serialize_element(const GValue *value) {
  return is_container(G_VALUE_TYPE(value)) ? serialize_typed(value) : serialize_body(value);
}

std::string serialize_typed(const GValue *value) {
  const GType written = written_type(value);
  std::string body = serialize_body(value);
  if (written == G_TYPE_INVALID) return body;
  return std::string("(") + _tlx_value_type_word(written) + ")" + body;
}

namespace {

// Expects the position on the opening bracket and an initialized out. The type is the default for
// each element, which may still override it with its own "(type)". On failure out can hold the
// elements read so far, and parse_element_list discards them.
bool parse_elements(std::string_view text, size_t *pos, char close, GType type, GValue *out, bool list) {
  ++*pos;
  skip_spaces(text, pos);
  if (*pos < text.size() && text[*pos] == close) {
    ++*pos;
    return true;
  }
  while (true) {
    GValue item = G_VALUE_INIT;
    // No cleanup of item is needed on failure, because parse_value leaves it unset then. A
    // trailing comma as in "{1,}" also fails here, since '}' starts no value.
    if (!parse_value(text, pos, type, &item)) return false;
    if (list) {
      // The container takes over the contents of item, so it must not be unset here.
      tlx_value_list_append_and_take_value(out, &item);
    } else {
      tlx_value_array_append_and_take_value(out, &item);
    }
    skip_spaces(text, pos);
    if (*pos >= text.size()) return false;
    if (text[*pos] == close) {
      ++*pos;
      return true;
    }
    if (text[*pos] != ',') return false;
    ++*pos;
  }
}

// Lists and arrays read recursively; text from outside may nest them
// without end, so nesting deeper than this is refused instead of running
// out of stack.
constexpr int kMaxNesting = 256;
thread_local int nesting = 0;

struct NestingLevel {
  NestingLevel() { ++nesting; }
  ~NestingLevel() { --nesting; }
  NestingLevel(const NestingLevel &) = delete;
  NestingLevel &operator=(const NestingLevel &) = delete;
  bool too_deep() const { return nesting > kMaxNesting; }
};

// A list or array; out is left unset when the text is not one.
bool parse_element_list(std::string_view text, size_t *pos, char close, GType type, GValue *out, bool list) {
  const NestingLevel level;
  if (level.too_deep()) return false;
  g_value_init(out, list ? TLX_TYPE_LIST : TLX_TYPE_ARRAY);
  if (parse_elements(text, pos, close, type, out, list)) return true;
  g_value_unset(out);
  return false;
}

bool parse_range(std::string_view text, size_t *pos, GType type, GValue *out) {
  const NestingLevel level;
  if (level.too_deep()) return false;
  ++*pos;
  GValue bounds[3] = {G_VALUE_INIT, G_VALUE_INIT, G_VALUE_INIT};
  int count = 0;
  bool ok = true;
  while (ok && count < 3) {
    ok = parse_value(text, pos, type, &bounds[count]);
    if (!ok) break;
    ++count;
    skip_spaces(text, pos);
    if (*pos < text.size() && text[*pos] == ',') {
      ++*pos;
      continue;
    }
    break;
  }
  ok = ok && count >= 2 && *pos < text.size() && text[*pos] == ']';
  if (ok) ++*pos;
  GType kind = ok ? G_VALUE_TYPE(&bounds[0]) : G_TYPE_INVALID;
  ok = ok && G_VALUE_TYPE(&bounds[1]) == kind && (count == 2 || G_VALUE_TYPE(&bounds[2]) == kind);
  if (ok && kind == G_TYPE_INT) {
    gint step = count == 3 ? g_value_get_int(&bounds[2]) : 1;
    ok = g_value_get_int(&bounds[0]) < g_value_get_int(&bounds[1]) && step > 0;
    if (ok) {
      g_value_init(out, TLX_TYPE_INT_RANGE);
      tlx_value_set_int_range_step(out, g_value_get_int(&bounds[0]), g_value_get_int(&bounds[1]), step);
    }
  } else if (ok && kind == G_TYPE_INT64 && count == 2) {
    g_value_init(out, TLX_TYPE_INT64_RANGE);
    tlx_value_set_int64_range(out, g_value_get_int64(&bounds[0]), g_value_get_int64(&bounds[1]));
  } else if (ok && kind == G_TYPE_DOUBLE && count == 2) {
    g_value_init(out, TLX_TYPE_DOUBLE_RANGE);
    tlx_value_set_double_range(out, g_value_get_double(&bounds[0]), g_value_get_double(&bounds[1]));
  } else if (ok && kind == TLX_TYPE_FRACTION && count == 2) {
    g_value_init(out, TLX_TYPE_FRACTION_RANGE);
    tlx_value_set_fraction_range_full(out, tlx_value_get_fraction_numerator(&bounds[0]),
                                      tlx_value_get_fraction_denominator(&bounds[0]),
                                      tlx_value_get_fraction_numerator(&bounds[1]),
                                      tlx_value_get_fraction_denominator(&bounds[1]));
  } else {
    ok = false;
  }
  for (GValue &v : bounds) {
    if (G_IS_VALUE(&v)) g_value_unset(&v);
  }
  return ok;
}

// A word without a written type: the first of int, double, fraction,
// boolean and string that reads it.
bool guess_word(const std::string &word, GValue *out) {
  // Order matters: 5 would also read as a double, so int is tried first. String comes last because
  // it accepts every word, which is why this function always succeeds.
  static GType (*const kGuesses[])() = {[] { return G_TYPE_INT; }, [] { return G_TYPE_DOUBLE; },
                                        tlx_fraction_get_type, [] { return G_TYPE_BOOLEAN; }};
  for (auto guess : kGuesses) {
    g_value_init(out, guess());
    if (tlx_value_deserialize(out, word.c_str())) return true;
    // g_value_init needs a zeroed value, so each failed guess is cleared before the next one.
    g_value_unset(out);
  }
  g_value_init(out, G_TYPE_STRING);
  g_value_set_string(out, word.c_str());
  return true;
}

// The bracket a list, array or range type opens with; 0 for other types.
char opening(GType type) {
  if (type == TLX_TYPE_LIST) return '{';
  if (type == TLX_TYPE_ARRAY) return '<';
  if (type == TLX_TYPE_INT_RANGE || type == TLX_TYPE_INT64_RANGE || type == TLX_TYPE_DOUBLE_RANGE ||
      type == TLX_TYPE_FRACTION_RANGE) {
    return '[';
  }
  return 0;
}

// What a list, array or range holds, given the type of that list, array
// or range itself: free elements, or the type of the range's bounds.
GType inner_type(GType type) {
  if (type == TLX_TYPE_INT_RANGE) return G_TYPE_INT;
  if (type == TLX_TYPE_INT64_RANGE) return G_TYPE_INT64;
  if (type == TLX_TYPE_DOUBLE_RANGE) return G_TYPE_DOUBLE;
  if (type == TLX_TYPE_FRACTION_RANGE) return TLX_TYPE_FRACTION;
  return G_TYPE_INVALID;
}

// A list, array or range at *pos. The type written before it is the type
// of its elements or bounds ("(int){ 1, 2 }", "(TlxIntRange){ [ 1, 2 ] }"),
// or that of the list, array or range itself when it opens with that
// type's bracket ("(TlxValueArray)< < a > >"): then the value read must be
// of that type.
bool parse_bracketed(std::string_view text, size_t *pos, GType type, GValue *out) {
  const char c = text[*pos];
  const bool own_type = opening(type) == c;
  const GType inner = own_type ? inner_type(type) : type;
  bool ok = c == '{'   ? parse_element_list(text, pos, '}', inner, out, true)
            : c == '<' ? parse_element_list(text, pos, '>', inner, out, false)
                       : parse_range(text, pos, inner, out);
  if (ok && own_type && G_VALUE_TYPE(out) != type) {
    g_value_unset(out);
    ok = false;
  }
  return ok;
}

// Starts on '(' and cuts out the word up to the next ')': for "( int )" the close is at 6, giving
// the five characters " int ".
bool read_type(std::string_view text, size_t *pos, GType *type) {
  size_t close = text.find(')', *pos);
  if (close == std::string_view::npos) return false;
  std::string word(text.substr(*pos + 1, close - *pos - 1));
  g_strstrip(word.data());
  // g_strstrip edits the buffer in place without changing the string's own length, so the size is
  // cut back to the first NUL, here from 5 to 3.
  word.resize(strlen(word.c_str()));
  *type = _tlx_value_type_from_word(word.c_str());
  *pos = close + 1;
  return *type != G_TYPE_INVALID;
}

}  // namespace

bool parse_value(std::string_view text, size_t *pos, GType type, GValue *out) {
  skip_spaces(text, pos);
  if (*pos >= text.size()) return false;
  if (text[*pos] == '(') {
    if (!read_type(text, pos, &type)) return false;
    skip_spaces(text, pos);
    if (*pos >= text.size()) return false;
  }
  char c = text[*pos];
  if (c == '{' || c == '<' || c == '[') return parse_bracketed(text, pos, type, out);
  if (type == G_TYPE_ERROR) return parse_error_value(text, pos, out);
  if (c == '"') {
    std::string body;
    if (!read_quoted(text, pos, &body)) return false;
    if (type == G_TYPE_INVALID || type == G_TYPE_STRING) {
      g_value_init(out, G_TYPE_STRING);
      g_value_set_string(out, body.c_str());
      return true;
    }
    g_value_init(out, type);
    if (tlx_value_deserialize(out, body.c_str())) return true;
    g_value_unset(out);
    return false;
  }
  size_t start = *pos;
  while (*pos < text.size() && (is_word_char(text[*pos]) || text[*pos] == '*')) ++*pos;
  if (*pos == start) return false;
  std::string word(text.substr(start, *pos - start));
  if (type == G_TYPE_INVALID) return guess_word(word, out);
  g_value_init(out, type);
  if (tlx_value_deserialize(out, word.c_str())) return true;
  g_value_unset(out);
  return false;
}

}  // namespace tlx::text
