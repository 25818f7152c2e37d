#include "schema_checks.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "i18n.h"

namespace prefs {
namespace {

constexpr gsize kMaxNameLength = 1024;

void fail(GError **error, const char *format, ...) G_GNUC_PRINTF(2, 3);

// Sets an invalid-content markup error; format is already translated.
void fail(GError **error, const char *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *message = g_strdup_vprintf(format, args);
  va_end(args);
  g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, message);
}

bool contains(const SchemaTable &schemas, const char *id) { return schemas.find(id) != schemas.end(); }

// The text of a range's end for types that may have a range.
struct RangeRow {
  char type;
  const char *min;
  const char *max;
};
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

const RangeRow *range_row(const std::string &type) {
  for (const RangeRow &row : kRangeRows)
    if (!type.empty() && type[0] == row.type) return &row;
  return nullptr;
}

bool path_is_deprecated(const std::string &path) {
  return g_str_has_prefix(path.c_str(), "/apps/") || g_str_has_prefix(path.c_str(), "/desktop/") ||
         g_str_has_prefix(path.c_str(), "/system/");
}

bool is_value_string(const KeyDecl &key, const char *string) {
  return nick_words_find_string(key.strinfo, string, NickKind::kValue) >= 0;
}

bool is_alias_string(const KeyDecl &key, const char *string) {
  return nick_words_find_string(key.strinfo, string, NickKind::kAlias) >= 0;
}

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

GVariant *simple_string_array(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return nullptr;
  text = trimmed(text.substr(1, text.size() - 2));
  std::vector<std::string> items;
  while (!text.empty()) {
    std::optional<std::string_view> item = take_simple_string(text);
    if (!item) return nullptr;
    items.emplace_back(*item);
    text = trimmed(text);
    if (text.empty()) break;
    if (text.front() != ',') return nullptr;
    text = trimmed(text.substr(1));
    if (text.empty()) return nullptr;  // a trailing comma
  }
  std::vector<const gchar *> strings;
  for (const std::string &item : items) strings.push_back(item.c_str());
  return g_variant_new_strv(strings.data(), static_cast<gssize>(strings.size()));
}

// The value of the most common default texts, or null for any text this
// does not recognise, which the full parser then reads (with its errors).
// Each result is the value the full parser gives for the same text.
GVariant *parse_simple_value(const std::string &type, const char *raw) {
  const std::string_view text = trimmed(raw);
  if (type.size() == 1) {
    switch (type[0]) {
      case 'b':
        if (text == "true") return g_variant_new_boolean(TRUE);
        if (text == "false") return g_variant_new_boolean(FALSE);
        return nullptr;
      case 's': {
        std::string_view rest = text;
        std::optional<std::string_view> content = take_simple_string(rest);
        if (!content || !rest.empty()) return nullptr;
        return g_variant_new_string(std::string(*content).c_str());
      }
      default:
        break;
    }
    const std::optional<gint64> number = simple_integer(text);
    if (!number) return nullptr;
    const gint64 n = *number;
    switch (type[0]) {
      case 'y': return n >= 0 && n <= G_MAXUINT8 ? g_variant_new_byte(static_cast<guint8>(n)) : nullptr;
      case 'n': return n >= G_MININT16 && n <= G_MAXINT16 ? g_variant_new_int16(static_cast<gint16>(n)) : nullptr;
      case 'q': return n >= 0 && n <= G_MAXUINT16 ? g_variant_new_uint16(static_cast<guint16>(n)) : nullptr;
      case 'i': return n >= G_MININT32 && n <= G_MAXINT32 ? g_variant_new_int32(static_cast<gint32>(n)) : nullptr;
      case 'u': return n >= 0 && n <= G_MAXUINT32 ? g_variant_new_uint32(static_cast<guint32>(n)) : nullptr;
      case 'x': return g_variant_new_int64(n);
      case 't': return n >= 0 ? g_variant_new_uint64(static_cast<guint64>(n)) : nullptr;
      default: return nullptr;
    }
  }
  if (type == "as") return simple_string_array(text);
  return nullptr;
}

}  // namespace

VariantPtr parse_value(const std::string &type, const char *text, GError **error) {
  if (GVariant *simple = parse_simple_value(type, text)) return VariantPtr(g_variant_ref_sink(simple));
  g_autoptr(GVariantType) variant_type = g_variant_type_new(type.c_str());
  return VariantPtr(g_variant_parse(variant_type, text, nullptr, nullptr, error));
}

bool is_subclass(const SchemaTable &schemas, const std::string &id, const std::string &ancestor) {
  if (id == ancestor) return true;
  const SchemaDecl &schema = *schemas.at(id);
  if (!schema.extends_id) return false;
  return is_subclass(schemas, *schema.extends_id, ancestor);
}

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
  schema->extends = extends;
  if (path != nullptr) schema->path = path;
  if (gettext_domain != nullptr) schema->gettext_domain = gettext_domain;
  if (extends_id != nullptr) schema->extends_id = extends_id;
  schema->list_of = own_list_of;
  SchemaDecl *recorded = schema.get();
  schemas.emplace(id, std::move(schema));
  return recorded;
}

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
  if (schema.list_of) {
    fail(error, "%s", _("Cannot add keys to a “list-of” schema"));
    return nullptr;
  }
  if (!check_key_name(name, allow_any_name, error)) return nullptr;
  const auto place = schema.keys.lower_bound(std::string_view(name));
  if (place != schema.keys.end() && place->first == name) {
    fail(error, _("<key name='%s'> already specified"), name);
    return nullptr;
  }
  for (const SchemaDecl *ancestor = schema.extends; ancestor != nullptr; ancestor = ancestor->extends) {
    auto found = ancestor->keys.find(name);
    if (found != ancestor->keys.end() && !found->second->is_override) {
      fail(error, _("<key name='%s'> shadows <key name='%s'> in <schema id='%s'>; use <override> to modify value"),
           name, name, ancestor->id.c_str());
      return nullptr;
    }
  }
  if ((type != nullptr) + (enum_id != nullptr) + (flags_id != nullptr) != 1) {
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_MISSING_ATTRIBUTE,
                        _("Exactly one of “type”, “enum” or “flags” must be specified as an attribute to <key>"));
    return nullptr;
  }
  auto key = std::make_unique<KeyDecl>();
  if (type != nullptr) {
    if (!g_variant_type_string_is_valid(type)) {
      fail(error, _("Invalid GVariant type string “%s”"), type);
      return nullptr;
    }
    key->type = type;
  } else {
    bool is_enum = enum_id != nullptr;
    const EnumTable &table = is_enum ? enums : flags;
    const char *id = is_enum ? enum_id : flags_id;
    auto found = table.find(id);
    if (found == table.end()) {
      fail(error, _("<%s id='%s'> not (yet) defined."), is_enum ? "enum" : "flags", id);
      return nullptr;
    }
    key->type = is_enum ? "s" : "as";
    key->is_enum = is_enum;
    key->is_flags = !is_enum;
    key->strinfo = found->second->words;
  }
  key->has_gettext_domain = schema.gettext_domain.has_value();
  KeyDecl *recorded = key.get();
  schema.keys.emplace_hint(place, name, std::move(key));
  return recorded;
}

bool schema_decl_add_child(SchemaDecl &schema, const char *name, const char *child_schema, bool allow_any_name,
                           GError **error) {
  if (!check_key_name(name, allow_any_name, error)) return false;
  std::string entry = std::string(name) + "/";
  if (schema.keys.count(entry) != 0) {
    fail(error, _("<child name='%s'> already specified"), name);
    return false;
  }
  auto key = std::make_unique<KeyDecl>();
  key->is_child = true;
  key->child_schema = child_schema;
  schema.keys.emplace(entry, std::move(key));
  return true;
}

// Children are no keys: an override naming one finds nothing.
const KeyDecl *find_inherited_key(const SchemaDecl &schema, const std::string &name) {
  for (const SchemaDecl *ancestor = schema.extends; ancestor != nullptr; ancestor = ancestor->extends) {
    auto found = ancestor->keys.find(name);
    if (found != ancestor->keys.end()) return found->second->is_child ? nullptr : found->second.get();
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
  auto key = std::make_unique<KeyDecl>();
  key->type = original->type;
  key->strinfo = original->strinfo;
  key->is_enum = original->is_enum;
  key->is_flags = original->is_flags;
  if (original->minimum) {
    key->minimum.reset(g_variant_ref(original->minimum.get()));
    key->maximum.reset(g_variant_ref(original->maximum.get()));
  }
  key->is_override = true;
  key->has_gettext_domain = schema.gettext_domain.has_value();
  if (!key_decl_start_default(*key, l10n, context, error)) return nullptr;
  KeyDecl *recorded = key.get();
  schema.keys.emplace(name, std::move(key));
  return recorded;
}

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
    if (context != nullptr) key.l10n_context = context;
    else key.l10n_context.reset();
  } else if (context != nullptr) {
    fail(error, "%s", _("translation context given for value without l10n enabled"));
    return false;
  }
  return true;
}

bool key_decl_end_default(KeyDecl &key, std::string text, GError **error) {
  key.unparsed_default = std::move(text);
  GError *parse_error = nullptr;
  VariantPtr value = parse_value(key.type, key.unparsed_default.c_str(), &parse_error);
  if (!value) {
    fail(error, _("Failed to parse <default> value of type “%s”: %s"), key.type.c_str(), parse_error->message);
    g_error_free(parse_error);
    return false;
  }
  key.default_value = std::move(value);
  return key_decl_check_range(key, error);
}

bool key_decl_set_range(KeyDecl &key, OptionalText min, OptionalText max, GError **error) {
  if (key.minimum) {
    fail(error, "%s", _("<range/> already specified for this key"));
    return false;
  }
  const RangeRow *row = range_row(key.type);
  if (row == nullptr) {
    fail(error, _("<range> not allowed for keys of type “%s”"), key.type.c_str());
    return false;
  }
  VariantPtr minimum = parse_value(key.type, min != nullptr ? min : row->min, error);
  if (!minimum) return false;
  VariantPtr maximum = parse_value(key.type, max != nullptr ? max : row->max, error);
  if (!maximum) return false;
  if (g_variant_compare(minimum.get(), maximum.get()) > 0) {
    fail(error, "%s", _("<range> specified minimum is greater than maximum"));
    return false;
  }
  key.minimum = std::move(minimum);
  key.maximum = std::move(maximum);
  return key_decl_check_range(key, error);
}

bool key_decl_check_range(const KeyDecl &key, GError **error) {
  if (!key.default_value) return true;
  const char *tag = key.is_override ? "override" : "default";
  GVariant *value = key.default_value.get();
  if (key.minimum) {
    if (g_variant_compare(value, key.minimum.get()) < 0 || g_variant_compare(value, key.maximum.get()) > 0) {
      fail(error, _("<%s> is not contained in the specified range"), tag);
      return false;
    }
  } else if (!key.strinfo.empty() && !is_valid_choices(value, key.strinfo)) {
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
  if (is_value_string(key, value) || is_alias_string(key, value)) {
    fail(error, _("<choice value='%s'/> already given"), value);
    return false;
  }
  nick_words_append_item(key.strinfo, value, 0);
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
  errno = 0;
  gint64 value = g_ascii_strtoll(value_text, &end, 0);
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
  guint32 word = static_cast<guint32>(value);
  if (nick_words_find_integer(decl.words, word) >= 0) {
    fail(error, _("value='%s' already specified"), value_text);
    return false;
  }
  if (decl.is_flags && word == 0) return true;
  if (decl.is_flags && (word & (word - 1)) != 0) {
    fail(error, "%s", _("flags values must have at most 1 bit set"));
    return false;
  }
  nick_words_append_item(decl.words, nick, word);
  return true;
}

}  // namespace prefs
