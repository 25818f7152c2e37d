/*
 * Checks schema, key, child, override and enumeration declarations one by one and records those
 * that pass in the tables later declarations are checked against. A schema's ancestor, its listed
 * schema and a key's enumerated type are looked up among what is already recorded, so they must be
 * declared first. A child's schema id is stored unchecked; write_schema_cache warns when it is
 * unknown. schema_decl_add_key and schema_decl_add_override return a pointer into the schema's own
 * table, and the key_decl functions then fill in that record. Default and range may come in either
 * order, because setting either one ends in key_decl_check_range.
 */
#include "schema_checks.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <tuple>

#include "i18n.h"

namespace prefs {
namespace {

// A name of exactly 1024 bytes still passes. The message in check_key_name spells the number out,
// so the two must change together.
constexpr gsize kMaxNameLength = 1024;

// Declared apart from its definition because GCC takes the attribute only on a declaration; it
// lets the compiler check the arguments against the format.
void fail(GError **error, const char *format, ...) G_GNUC_PRINTF(2, 3);

// Sets an invalid-content markup error; format is already translated.
void fail(GError **error, const char *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *message = g_strdup_vprintf(format, args);
  va_end(args);
  // The message is already formatted, so it goes in literally: a percent sign in a name or id must
  // not be read as a directive again.
  g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, message);
}

bool contains(const SchemaTable &schemas, const char *id) { return schemas.find(id) != schemas.end(); }

// The text of a range's end for types that may have a range.
struct RangeRow {
  char type;
  const char *min;
  const char *max;
};
// Supplies the end a range leaves out. The ends are kept as text so that they pass through the
// same parse_value call as written ones: for type "y" with only a minimum of 10, the maximum is
// parsed from "255".
constexpr RangeRow kRangeRows[] = {
    {'y', "0", "255"},
    {'n', "-32768", "32767"},
    {'q', "0", "65535"},
    {'i', "-2147483648", "2147483647"},
    {'u', "0", "4294967295"},
    {'x', "-9223372036854775808", "9223372036854775807"},
    {'t', "0", "18446744073709551615"},
    {'d', "-inf", "inf"},
};

// Comparing the first letter is enough: a valid type string is one complete type, so one that
// starts with a basic type's letter is that letter alone. Containers such as "ai" or "(ii)" start
// with other characters and get null.
const RangeRow *range_row(const std::string &type) {
  for (const RangeRow &row : kRangeRows)
    if (!type.empty() && type[0] == row.type) return &row;
  return nullptr;
}

// Leads to a warning only, never to a refusal. The closing slash in each prefix keeps a path such
// as "/apps-extra/" from matching.
bool path_is_deprecated(const std::string &path) {
  return g_str_has_prefix(path.c_str(), "/apps/") || g_str_has_prefix(path.c_str(), "/desktop/") ||
         g_str_has_prefix(path.c_str(), "/system/");
}

// The search gives a position, so 0 is a hit and only a negative result means absent.
bool is_value_string(const KeyDecl &key, const char *string) {
  return nick_words_find_string(key.strinfo, string, NickKind::kValue) >= 0;
}

bool is_alias_string(const KeyDecl &key, const char *string) {
  return nick_words_find_string(key.strinfo, string, NickKind::kAlias) >= 0;
}

}  // namespace

// Walks up the extends_id chain, and a schema counts as its own subclass. With C extending B and B
// extending A, asking for (C, A) visits C, then B, and ends at A with true. The id must be
// recorded already, since at() throws otherwise. The walk ends because a schema can extend only
// one recorded before it, which rules out cycles.
bool is_subclass(const SchemaTable &schemas, const std::string &id, const std::string &ancestor) {
  if (id == ancestor) return true;
  const SchemaDecl &schema = *schemas.at(id);
  if (!schema.extends_id) return false;
  return is_subclass(schemas, *schema.extends_id, ancestor);
}

// Every check runs before the record is made, so a refused declaration leaves the table as it was.
SchemaDecl *start_schema_decl(SchemaTable &schemas, const char *id, OptionalText path, OptionalText gettext_domain,
                              OptionalText extends_id, OptionalText list_of, GError **error) {
  // The empty id would collide with the database's list of schemas.
  if (*id == '\0') {
    fail(error, "%s", _("Empty schema ids are not permitted"));
    return nullptr;
  }
  if (contains(schemas, id)) {
    fail(error, _("<schema id='%s'> already specified"), id);
    return nullptr;
  }
  SchemaDecl *extends = nullptr;
  if (extends_id != nullptr) {
    auto found = schemas.find(extends_id);
    if (found == schemas.end()) {
      fail(error, _("<schema id='%s'> extends not yet existing schema “%s”"), id, extends_id);
      return nullptr;
    }
    extends = found->second.get();
  }
  if (list_of != nullptr) {
    auto found = schemas.find(list_of);
    if (found == schemas.end()) {
      fail(error, _("<schema id='%s'> is list of not yet existing schema “%s”"), id, list_of);
      return nullptr;
    }
    if (found->second->path) {
      fail(error, "%s", _("Cannot be a list of a schema with a path"));
      return nullptr;
    }
  }
  // The list type the schema ends up with: its own list_of, or else the one inherited from the
  // schema it extends. The path check below and schema_decl_add_key rely on this result, not on
  // the attribute alone.
  std::optional<std::string> own_list_of;
  if (list_of != nullptr) own_list_of = list_of;
  if (extends != nullptr) {
    if (extends->path) {
      fail(error, "%s", _("Cannot extend a schema with a path"));
      return nullptr;
    }
    if (list_of != nullptr) {
      if (!extends->list_of) {
        fail(error, _("<schema id='%s'> is a list, extending <schema id='%s'> which is not a list"), id,
             extends_id);
        return nullptr;
      }
      // A list that extends a list may only narrow its element type. If the parent lists A, the
      // new one may list A or a schema that descends from A. Both ids were found above, so
      // is_subclass can look them up.
      if (!is_subclass(schemas, list_of, *extends->list_of)) {
        fail(error,
             _("<schema id='%s' list-of='%s'> extends <schema id='%s' list-of='%s'> but “%s” does not extend "
               "“%s”"),
             id, list_of, extends_id, extends->list_of->c_str(), list_of, extends->list_of->c_str());
        return nullptr;
      }
    } else {
      own_list_of = extends->list_of;
    }
  }
  if (path != nullptr) {
    if (!g_str_has_prefix(path, "/") || !g_str_has_suffix(path, "/")) {
      fail(error, "%s", _("A path, if given, must begin and end with a slash"));
      return nullptr;
    }
    // Tests the inherited list type too, so a schema that merely extends a list must also end its
    // path with ":/".
    if (own_list_of && !g_str_has_suffix(path, ":/")) {
      fail(error, "%s", _("The path of a list must end with “:/”"));
      return nullptr;
    }
    if (path_is_deprecated(path)) {
      g_printerr(_("Warning: Schema “%s” has path “%s”.  Paths starting with “/apps/”, “/desktop/” or “/system/” "
                   "are deprecated."),
                 id, path);
      g_printerr("\n");
    }
  }
  auto schema = std::make_unique<SchemaDecl>();
  schema->id = id;
  // A plain pointer to a record the table owns. The record must stay in the table as long as
  // descendants follow this link to find inherited keys.
  schema->extends = extends;
  if (path != nullptr) schema->path = path;
  if (gettext_domain != nullptr) schema->gettext_domain = gettext_domain;
  if (extends_id != nullptr) schema->extends_id = extends_id;
  schema->list_of = own_list_of;
  // Taken before the move empties the local pointer; the record itself stays where it is on the
  // heap, so the address remains good.
  SchemaDecl *recorded = schema.get();
  schemas.emplace(id, std::move(schema));
  return recorded;
}

// In strict mode a name is lowercase letters, digits and single hyphens, starts with a letter and
// does not end with a hyphen. With allow_any_name only the empty name and a leading dot are
// refused, and the length limit does not apply either.
bool check_key_name(std::string_view name, bool allow_any_name, GError **error) {
  // The name as a C string, for the messages only.
  auto text = [name] { return std::string(name); };
  if (name.empty()) {
    fail(error, "%s", _("Empty names are not permitted"));
    return false;
  }
  if (allow_any_name) {
    // The database's own entries (".path" and the like) begin with a dot.
    if (name[0] != '.') return true;
    fail(error, _("Invalid name “%s”: names may not begin with a dot (“.”)"), text().c_str());
    return false;
  }
  if (!g_ascii_islower(name[0])) {
    fail(error, _("Invalid name “%s”: names must begin with a lowercase letter"), text().c_str());
    return false;
  }
  // Starts at 1 because the first character has been checked, which also makes name[i - 1] valid.
  // In "a--b" the second hyphen, at index 2, finds the first one before it.
  for (gsize i = 1; i < name.size(); ++i) {
    char c = name[i];
    if (c == '-' && name[i - 1] == '-') {
      fail(error, _("Invalid name “%s”: two successive hyphens (“--”) are not permitted"), text().c_str());
      return false;
    }
    if (c != '-' && !g_ascii_islower(c) && !g_ascii_isdigit(c)) {
      fail(error,
           _("Invalid name “%s”: invalid character “%c”; only lowercase letters, numbers and hyphen (“-”) are "
             "permitted"),
           text().c_str(), c);
      return false;
    }
  }
  // The loop accepts a single hyphen anywhere after the first letter, so "a-" gets this far.
  if (name.back() == '-') {
    fail(error, _("Invalid name “%s”: the last character may not be a hyphen (“-”)"), text().c_str());
    return false;
  }
  if (name.size() > kMaxNameLength) {
    fail(error, _("Invalid name “%s”: maximum length is 1024"), text().c_str());
    return false;
  }
  return true;
}

KeyDecl *schema_decl_add_key(SchemaDecl &schema, const EnumTable &enums, const EnumTable &flags, const char *name,
                             OptionalText type, OptionalText enum_id, OptionalText flags_id, bool allow_any_name,
                             GError **error) {
  // list_of may be inherited, so this also stops keys in a schema that only extends a list.
  if (schema.list_of) {
    fail(error, "%s", _("Cannot add keys to a “list-of” schema"));
    return nullptr;
  }
  if (!check_key_name(name, allow_any_name, error)) return nullptr;
  // One search serves both the duplicate test and the insertion below. Nothing may be added to or
  // removed from schema.keys in between, or the hint could go stale.
  const auto place = schema.keys.lower_bound(std::string_view(name));
  if (place != schema.keys.end() && place->first == name) {
    fail(error, _("<key name='%s'> already specified"), name);
    return nullptr;
  }
  // Overrides on the way up are passed over, so that the message names the schema that declares
  // the key. If A declares "x", B overrides it and C, extending B, declares "x" again, the search
  // skips B's entry and reports A.
  for (const SchemaDecl *ancestor = schema.extends; ancestor != nullptr; ancestor = ancestor->extends) {
    auto found = ancestor->keys.find(name);
    if (found != ancestor->keys.end() && !found->second.is_override) {
      fail(error, _("<key name='%s'> shadows <key name='%s'> in <schema id='%s'>; use <override> to modify value"),
           name, name, ancestor->id.c_str());
      return nullptr;
    }
  }
  // Adds up the three tests as 0 or 1 each: none given makes 0, and a type together with an enum
  // makes 2; both are refused.
  if ((type != nullptr) + (enum_id != nullptr) + (flags_id != nullptr) != 1) {
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_MISSING_ATTRIBUTE,
                        _("Exactly one of “type”, “enum” or “flags” must be specified as an attribute to <key>"));
    return nullptr;
  }
  const bool is_enum = enum_id != nullptr;
  const EnumDecl *words = nullptr;  // the enumeration or flags type named
  if (type != nullptr) {
    if (!g_variant_type_string_is_valid(type)) {
      fail(error, _("Invalid GVariant type string “%s”"), type);
      return nullptr;
    }
  } else {
    const EnumTable &table = is_enum ? enums : flags;
    const char *id = is_enum ? enum_id : flags_id;
    auto found = table.find(id);
    if (found == table.end()) {
      fail(error, _("<%s id='%s'> not (yet) defined."), is_enum ? "enum" : "flags", id);
      return nullptr;
    }
    // Stays null for a plain type, which is how the code below tells the two cases apart.
    words = found->second.get();
  }
  // Made in its table's node once every check has passed, instead of moved
  // there from a record of its own.
  KeyDecl &key =
      schema.keys.emplace_hint(place, std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple())
          ->second;
  if (words == nullptr) {
    key.type = type;
  } else {
    // An enumerated value is stored as its nick and a flags value as an array of nicks, so
    // defaults are parsed as strings and then checked against the words.
    key.type = is_enum ? "s" : "as";
    key.is_enum = is_enum;
    key.is_flags = !is_enum;
    // The key gets its own copy. Aliases added to the key later do not reach the enumerated type
    // or other keys that use it.
    key.strinfo = words->words;
  }
  // Noted on the key because key_decl_start_default is given no schema to ask.
  key.has_gettext_domain = schema.gettext_domain.has_value();
  return &key;
}

bool schema_decl_add_child(SchemaDecl &schema, const char *name, const char *child_schema, bool allow_any_name,
                           GError **error) {
  if (!check_key_name(name, allow_any_name, error)) return false;
  // The slash keeps children apart from keys in the shared table: child "foo" is stored as "foo/",
  // beside a possible key "foo". It is also the name the database entry gets.
  std::string entry = std::string(name) + "/";
  if (schema.keys.count(entry) != 0) {
    fail(error, _("<child name='%s'> already specified"), name);
    return false;
  }
  KeyDecl key;
  key.is_child = true;
  key.extra().child_schema = child_schema;
  schema.keys.emplace(entry, std::move(key));
  return true;
}

// Children are no keys: an override naming one finds nothing.
const KeyDecl *find_inherited_key(const SchemaDecl &schema, const std::string &name) {
  // The nearest entry wins and may itself be an override. That works because an override carries
  // the type, words and range of the key it replaces.
  for (const SchemaDecl *ancestor = schema.extends; ancestor != nullptr; ancestor = ancestor->extends) {
    auto found = ancestor->keys.find(name);
    if (found != ancestor->keys.end()) return found->second.is_child ? nullptr : &found->second;
  }
  return nullptr;
}

KeyDecl *schema_decl_add_override(SchemaDecl &schema, const char *name, OptionalText l10n, OptionalText context,
                                  GError **error) {
  if (schema.extends == nullptr) {
    fail(error, "%s", _("<override> given but schema isn’t extending anything"));
    return nullptr;
  }
  const KeyDecl *original = find_inherited_key(schema, name);
  if (original == nullptr) {
    fail(error, _("No <key name='%s'> to override"), name);
    return nullptr;
  }
  if (schema.keys.count(name) != 0) {
    fail(error, _("<override name='%s'> already specified"), name);
    return nullptr;
  }
  // Built on the side and added to the table only once the l10n attributes are accepted, so a
  // refused override leaves no entry behind.
  KeyDecl key;
  key.type = original->type;
  key.strinfo = original->strinfo;
  key.is_enum = original->is_enum;
  key.is_flags = original->is_flags;
  // The range is held by a unique pointer, so the override needs a copy of its own; the original
  // keeps its range.
  if (original->range) key.range = std::make_unique<Range>(*original->range);
  key.is_override = true;
  // Taken from the overriding schema, not from the one that declared the key: a localised override
  // needs a gettext domain on its own schema.
  key.has_gettext_domain = schema.gettext_domain.has_value();
  if (!key_decl_start_default(key, l10n, context, error)) return nullptr;
  return &schema.keys.emplace(name, std::move(key)).first->second;
}

// Runs before the default's text is known. The letter stored in l10n, 'm' or 't', is the category
// byte write_stored_tuple puts in front of the text.
bool key_decl_start_default(KeyDecl &key, OptionalText l10n, OptionalText context, GError **error) {
  if (l10n != nullptr) {
    if (std::strcmp(l10n, "messages") == 0) {
      key.l10n = 'm';
    } else if (std::strcmp(l10n, "time") == 0) {
      key.l10n = 't';
    } else {
      fail(error, _("unsupported l10n category: %s"), l10n);
      return false;
    }
    if (!key.has_gettext_domain) {
      fail(error, "%s", _("l10n requested, but no gettext domain given"));
      return false;
    }
    // Both branches go through extra(), even with no context to store: write_stored_tuple reads
    // key.extras for every key that has l10n set.
    if (context != nullptr) key.extra().l10n_context = context;
    else key.extra().l10n_context.reset();
  } else if (context != nullptr) {
    fail(error, "%s", _("translation context given for value without l10n enabled"));
    return false;
  }
  return true;
}

bool key_decl_end_default(KeyDecl &key, std::string text, GError **error) {
  // A separate error, so that the parser's message can be wrapped in one that also names the type;
  // it is freed here once its text has been copied.
  GError *parse_error = nullptr;
  // Must come before the text is moved into the extras below.
  std::optional<Value> value = parse_value(key.type, text.c_str(), &parse_error);
  // Only a localised default is written out as text too.
  if (key.l10n != 0) key.extra().l10n_default = std::move(text);
  if (!value) {
    fail(error, _("Failed to parse <default> value of type “%s”: %s"), key.type.c_str(), parse_error->message);
    g_error_free(parse_error);
    return false;
  }
  key.default_value = std::move(value);
  return key_decl_check_range(key, error);
}

// Accepts a range once per key and only for the types in kRangeRows. Parse errors in either end
// reach the caller as parse_value sets them.
bool key_decl_set_range(KeyDecl &key, OptionalText min, OptionalText max, GError **error) {
  if (key.range) {
    fail(error, "%s", _("<range/> already specified for this key"));
    return false;
  }
  const RangeRow *row = range_row(key.type);
  if (row == nullptr) {
    fail(error, _("<range> not allowed for keys of type “%s”"), key.type.c_str());
    return false;
  }
  std::optional<Value> minimum = parse_value(key.type, min != nullptr ? min : row->min, error);
  if (!minimum) return false;
  std::optional<Value> maximum = parse_value(key.type, max != nullptr ? max : row->max, error);
  if (!maximum) return false;
  // Equal ends are allowed and leave a single valid value.
  if (compare_values(*minimum, *maximum) > 0) {
    fail(error, "%s", _("<range> specified minimum is greater than maximum"));
    return false;
  }
  // Stored before the check, which reads it from the key. With a default of 5 already set, a range
  // of 10 to 20 is refused here; with the default still to come, key_decl_end_default makes the
  // same test.
  key.range = std::make_unique<Range>(Range{std::move(*minimum), std::move(*maximum)});
  return key_decl_check_range(key, error);
}

// Does nothing until there is a default, which is what allows range and default in either order.
// The choice and alias functions do not call it, so a default set before them is measured against
// the new words only when this is called again.
bool key_decl_check_range(const KeyDecl &key, GError **error) {
  if (!key.default_value) return true;
  const char *tag = key.is_override ? "override" : "default";
  const Value &value = *key.default_value;
  // A key never needs both tests: ranges exist for single numbers only, while words belong to
  // strings and containers of strings. Both ends of a range are inside it.
  if (key.range) {
    if (compare_values(value, key.range->minimum) < 0 || compare_values(value, key.range->maximum) > 0) {
      fail(error, _("<%s> is not contained in the specified range"), tag);
      return false;
    }
  } else if (!key.strinfo.empty() && !is_valid_choices(value, key.strinfo)) {
    // The key's kind changes only the wording; the test was the same for all three.
    if (key.is_enum)
      fail(error, _("<%s> is not a valid member of the specified enumerated type"), tag);
    else if (key.is_flags)
      fail(error, _("<%s> contains string not in the specified flags type"), tag);
    else
      fail(error, _("<%s> contains a string not in <choices>"), tag);
    return false;
  }
  return true;
}

bool key_decl_start_choices(KeyDecl &key, GError **error) {
  if (key.is_enum) {
    fail(error, "%s", _("<choices> cannot be specified for keys tagged as having an enumerated type"));
    return false;
  }
  if (key.has_choices) {
    fail(error, "%s", _("<choices> already specified for this key"));
    return false;
  }
  // Strips any leading maybe and array markers, so "s", "as" and "mas" all come down to "s". A
  // dictionary such as "a{ss}" leaves "{ss}" and is refused.
  std::string_view element = key.type;
  while (!element.empty() && (element[0] == 'm' || element[0] == 'a')) element.remove_prefix(1);
  if (element != "s") {
    fail(error, _("<choices> not allowed for keys of type “%s”"), key.type.c_str());
    return false;
  }
  return true;
}

bool key_decl_add_choice(KeyDecl &key, const char *value, GError **error) {
  if (std::strlen(value) > kMaxNickWordsString) {
    fail(error, _("<choice value='%s'/> is longer than 65 bytes"), value);
    return false;
  }
  // Values and aliases share one set of names, so a string may be used only once across both.
  if (is_value_string(key, value) || is_alias_string(key, value)) {
    fail(error, _("<choice value='%s'/> already given"), value);
    return false;
  }
  // Choices have no numbers, so each is stored with 0. The words are told apart by their strings
  // alone.
  nick_words_append_item(key.strinfo, value, 0);
  // Set with each choice and not when the element starts, so an empty list does not count as given
  // and aliases after it are refused.
  key.has_choices = true;
  return true;
}

bool key_decl_start_aliases(KeyDecl &key, GError **error) {
  if (key.has_aliases) {
    fail(error, "%s", _("<aliases> already specified for this key"));
    return false;
  }
  if (!key.is_enum && !key.is_flags && !key.has_choices) {
    fail(error, "%s", _("<aliases> can only be specified for keys with enumerated or flags types or after <choices>"));
    return false;
  }
  return true;
}

bool key_decl_add_alias(KeyDecl &key, const char *value, const char *target, GError **error) {
  if (std::strlen(value) > kMaxNickWordsString) {
    fail(error, _("<alias value='%s'/> is longer than 65 bytes"), value);
    return false;
  }
  // Looked up before the aliases because the message differs: here the string is already a real
  // value, whereas below it is a repeated alias.
  if (is_value_string(key, value)) {
    if (key.is_enum)
      fail(error, _("<alias value='%s'/> given when “%s” is already a member of the enumerated type"), value, value);
    else
      fail(error, _("<alias value='%s'/> given when <choice value='%s'/> was already given"), value, value);
    return false;
  }
  if (is_alias_string(key, value)) {
    fail(error, _("<alias value='%s'/> already specified"), value);
    return false;
  }
  // The target has to be among the key's words already, so aliases come after the choices they
  // point to.
  if (!nick_words_append_alias(key.strinfo, value, target)) {
    if (key.is_enum)
      fail(error, _("alias target “%s” is not in enumerated type"), target);
    else
      fail(error, _("alias target “%s” is not in <choices>"), target);
    return false;
  }
  key.has_aliases = true;
  return true;
}

EnumDecl *start_enum_decl(EnumTable &table, const char *id, bool is_flags, GError **error) {
  // Ids are unique within the table passed in. Enumerations and flags types are looked up in
  // separate tables by schema_decl_add_key, so one id can stand in both.
  if (table.count(id) != 0) {
    fail(error, _("<%s id='%s'> already specified"), is_flags ? "flags" : "enum", id);
    return nullptr;
  }
  auto decl = std::make_unique<EnumDecl>();
  decl->is_flags = is_flags;
  EnumDecl *recorded = decl.get();
  table.emplace(id, std::move(decl));
  return recorded;
}

bool enum_decl_add_value(EnumDecl &decl, const char *nick, const char *value_text, GError **error) {
  if (std::strlen(nick) < 2) {
    fail(error, "%s", _("nick must be a minimum of 2 characters"));
    return false;
  }
  if (std::strlen(nick) > kMaxNickWordsString) {
    fail(error, _("<value nick='%s'/> is longer than 65 bytes"), nick);
    return false;
  }
  char *end = nullptr;
  // Cleared first because the conversion sets errno on overflow but does not reset it on success;
  // an old ERANGE would refuse a good number.
  errno = 0;
  // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8.
  gint64 value = g_ascii_strtoll(value_text, &end, 0);
  // Flags take the unsigned 32-bit range and enumerations the signed one, so that either fits the
  // 32-bit word stored below.
  bool in_range = decl.is_flags ? (value >= 0 && value <= G_MAXUINT32) : (value >= G_MININT32 && value <= G_MAXINT32);
  if (*end != '\0' || errno == ERANGE || !in_range) {
    fail(error, "%s", _("Invalid numeric value"));
    return false;
  }
  if (nick_words_find_string(decl.words, nick, NickKind::kValue) >= 0 ||
      nick_words_find_string(decl.words, nick, NickKind::kAlias) >= 0) {
    fail(error, _("<value nick='%s'/> already specified"), nick);
    return false;
  }
  // Negative enumeration values keep their bit pattern: -1 becomes 4294967295. Duplicates are
  // compared in this form, so "16" after "0x10" is refused.
  guint32 word = static_cast<guint32>(value);
  if (nick_words_find_integer(decl.words, word) >= 0) {
    fail(error, _("value='%s' already specified"), value_text);
    return false;
  }
  // A zero flag is accepted but not stored, as no bit stands for it; its nick therefore does not
  // become one of the type's words.
  if (decl.is_flags && word == 0) return true;
  // Clearing the lowest set bit leaves zero only for a single bit: 8 & 7 is 0, but 6 & 5 is 4, so
  // 6 is refused.
  if (decl.is_flags && (word & (word - 1)) != 0) {
    fail(error, "%s", _("flags values must have at most 1 bit set"));
    return false;
  }
  nick_words_append_item(decl.words, nick, word);
  return true;
}

}  // namespace prefs
