// What the schema compiler records for the schemas, keys, children,
// overrides, enumerated types and flags types of one run.
#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "nick_words.h"
#include "value.h"

namespace prefs {

// The bounds of a key's range.
struct Range {
  Value minimum;
  Value maximum;
};

// What few keys have: kept apart, so that the record every key has stays
// small.
struct KeyExtras {
  std::string child_schema;                   // children only; nothing else is set for them
  std::optional<std::string> l10n_context;
  std::string l10n_default;                   // the last default text as collected, for keys with l10n
  std::map<std::string, Value> desktop_defaults;  // desktop name to value, from override files
};

// One key, override or child entry of a schema. (The flags stand together,
// which keeps the record small: a run holds one per key.)
struct KeyDecl {
  std::string type;                           // GVariant type string
  std::optional<Value> default_value;
  std::unique_ptr<KeyExtras> extras;          // set for children, keys with l10n and desktop overrides
  NickWords strinfo;                          // enumeration, flags or choice words
  std::unique_ptr<Range> range;               // set when the key has one
  char l10n = 0;                              // 0, 'm' (messages) or 't' (time)
  bool is_child = false;
  bool has_gettext_domain = false;            // its schema had one when the key was declared
  bool is_enum = false;
  bool is_flags = false;
  bool has_choices = false;
  bool has_aliases = false;
  bool is_override = false;
  bool summary_seen = false;
  bool description_seen = false;

  // The extras, made when first asked for.
  KeyExtras &extra() {
    if (!extras) extras = std::make_unique<KeyExtras>();
    return *extras;
  }
};

// Entries of a schema: keys and overrides by name, children by name + "/".
// The tables are looked up by plain strings too, without a copy (less<>).
// A key's record stands in its table's node: one block per key.
using KeyTable = std::map<std::string, KeyDecl, std::less<>>;

struct SchemaDecl {
  std::string id;
  SchemaDecl *extends = nullptr;
  std::optional<std::string> path;
  std::optional<std::string> gettext_domain;
  std::optional<std::string> extends_id;
  std::optional<std::string> list_of;         // its own, or taken from the extended schema
  KeyTable keys;
};
using SchemaTable = std::map<std::string, std::unique_ptr<SchemaDecl>, std::less<>>;

struct EnumDecl {
  NickWords words;
  bool is_flags = false;
};
using EnumTable = std::map<std::string, std::unique_ptr<EnumDecl>, std::less<>>;

}  // namespace prefs
