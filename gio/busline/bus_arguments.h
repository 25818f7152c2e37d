// Turning the words after a call's or signal's options into its parameter
// tuple: each word is read as a GLib variant text and, when that fails,
// again as a quoted string, so that plain words pass as strings.
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "../variant_ptr.h"

namespace busline {

class ArgVector;

struct Parameters {
  VariantPtr tuple;      // the parameter tuple; empty when a word did not parse
  std::string warning;   // set when more words came than the introspected types
  std::string error;     // the message for the word that did not parse
};

// Reads text as the string it spells: the text is put between double quotes,
// with every double quote and backslash in it escaped, and parsed again.
// Returns nullptr with error set when that fails too.
GVariant *parse_arg_quoted(const GVariantType *type, const char *text, GError **error);

// Builds the tuple from args[1..]; the first "--" among them is skipped.
// types, when given, holds the introspected type of each parameter in
// order (type strings, each one complete type); words beyond them are read
// without a type.
Parameters build_parameters(const ArgVector &args, const std::vector<std::string> *types);

}  // namespace busline
