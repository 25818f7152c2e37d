// The pieces of value text shared by values, structures and caps: quoting
// of strings and the value grammar inside structure fields.
#pragma once

#include <glib-object.h>

#include <string>
#include <string_view>

namespace tlx::text {

// Characters allowed in an unquoted word.
bool is_word_char(char c);
// The string as a word when it is one, else quoted with \" \\ and \ooo
// escapes. NULL gives "NULL".
std::string quote_if_needed(const char *text);
std::string quote(std::string_view text);
// Reads a quoted string starting at *pos (on the opening quote); false when
// it is not closed. *pos ends after the closing quote.
bool read_quoted(std::string_view text, size_t *pos, std::string *out);
void skip_spaces(std::string_view text, size_t *pos);

// "(type)value" as written for a structure field.
std::string serialize_typed(const GValue *value);
// The value without its type word, quoted where it holds the grammar's own
// characters (caps, structures, tag lists...).
std::string serialize_body(const GValue *value);
// An element of a list or array whose elements share one type, written
// once before the list: the body alone, but a list or array element keeps
// its own type word, since the one before the list does not say it.
std::string serialize_element(const GValue *value);
// Parses a field value at *pos: optional "(type)", then a list, array,
// range, quoted text or word. type is G_TYPE_INVALID when not written.
bool parse_value(std::string_view text, size_t *pos, GType type, GValue *out);

}  // namespace tlx::text
