// Key values as the settings database stores them: a type string and the
// serialised bytes of a value of that type in normal form. Keeping values
// in this form spares making a variant for every default, range end and
// override, which are only compared, checked against their choices and
// copied into the stored tuples.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>

#include "../variant_ptr.h"
#include "nick_words.h"

namespace prefs {

struct Value {
  std::string type;   // a GVariant type string
  std::string bytes;  // the serialised value, in normal form
};

// A text in GVariant's text format parsed as type; nothing with error set.
// Plain numbers, booleans, strings and string lists are read here; every
// other text by GLib's parser, which gives the same values and the errors.
std::optional<Value> parse_value(const std::string &type, const char *text, GError **error);

// The value as a variant (for the few places that need GLib's).
VariantPtr value_variant(const Value &value);

// Orders two values of one basic number type (those a range may have), as
// g_variant_compare does: negative, zero or positive.
int compare_values(const Value &a, const Value &b);

// Whether every string in value (a string, or arrays and maybes of strings)
// is a value string of words.
bool is_valid_choices(const Value &value, const NickWords &words);

}  // namespace prefs
