/*
 * Reads schema files one after another into tables that a single SchemaParser holds for the whole
 * run. A file goes first through the quick reader and, when that reports failure, again through
 * GLib's markup parser; both feed start_element, finish_element and element_text, so there is one
 * grammar for the two. The start handlers choose by the containing element and open the schema,
 * key or enumeration that inner elements fill in; end_element checks it and closes it. A file that
 * fails has its declarations taken out again by id, and the per-file state must be cleared before
 * another reading starts.
 */
#include "schema_parser.h"

#include <cstring>
#include <optional>

#include "i18n.h"
#include "quick_markup.h"
#include "schema_checks.h"

namespace prefs {
namespace {

// CDATA as text, error messages prefixed with their position, prefixed
// (namespaced) elements skipped with their content.
constexpr auto kMarkupFlags = static_cast<GMarkupParseFlags>(
    G_MARKUP_TREAT_CDATA_AS_TEXT | G_MARKUP_PREFIX_ERROR_POSITION | G_MARKUP_IGNORE_QUALIFIED);

// For these types the variable is pointed at the attribute's own text, not at a copy, so a
// collected value is good only while the start handler runs; what must last longer has to be
// copied.
constexpr auto kString = G_MARKUP_COLLECT_STRING;
constexpr auto kOptional = static_cast<GMarkupCollectType>(G_MARKUP_COLLECT_STRING | G_MARKUP_COLLECT_OPTIONAL);

// Only options and the three tables last from file to file, so the enumerations handed to a new
// key include those of earlier files. Everything else belongs to the file being read and is
// emptied by clear_file_state. The raw pointers are borrowed from the tables, whose nodes and
// unique_ptr targets stay where they are when entries are added.
struct SchemaParser {
  ParseOptions options;
  std::optional<std::string> schemalist_domain;
  SchemaTable schemas;
  EnumTable flags;
  EnumTable enums;
  // What the file being parsed declared, for its roll-back.
  std::vector<std::string> file_schemas;
  std::vector<std::string> file_flags;
  std::vector<std::string> file_enums;
  SchemaDecl *schema = nullptr;
  // Also the entry made by an override element, until that element ends.
  KeyDecl *key = nullptr;
  EnumDecl *enum_decl = nullptr;
  std::optional<std::string> text;  // open while a default, override, summary or description collects
};

// Most names differ in their first byte: compared first, inline.
bool is(const char *a, const char *b) { return a[0] == b[0] && std::strcmp(a, b) == 0; }

// Attributes wanted by g_markup_collect_attributes, each a type, a name and
// where its value goes, the list ending with G_MARKUP_COLLECT_INVALID.
struct Wanted {
  bool required;
  const char *name;
  const char **value;
};

// For an element that takes no attributes. The nullptr is passed because
// g_markup_collect_attributes has a fixed parameter for the first name, even when the list ends at
// once.
inline bool gather(Wanted *, GMarkupCollectType, std::nullptr_t) { return true; }
template <typename... Rest>
bool gather(Wanted *wanted, GMarkupCollectType type, const char *name, const char **value, Rest... rest) {
  // The optional bit is masked off before the comparison, as it is combined with the type. Any
  // type but a plain string gives false, which sends the whole call to GLib.
  if ((type & ~G_MARKUP_COLLECT_OPTIONAL) != G_MARKUP_COLLECT_STRING) return false;
  *wanted = {(type & G_MARKUP_COLLECT_OPTIONAL) == 0, name, value};
  return gather(wanted + 1, rest...);
}
template <typename... Rest>
bool gather(Wanted *wanted, GMarkupCollectType type, Rest... rest) {
  // The end of the list.
  (void)wanted;
  return type == G_MARKUP_COLLECT_INVALID && sizeof...(rest) <= 1;
}

// What g_markup_collect_attributes gives for string attributes when all
// is well, without its copies; anything else (an unknown, repeated or
// missing attribute) is left to it, for its exact error.
template <typename... Args>
bool collect_attributes(const char *element, const char **names, const char **values, GError **error,
                        Args... args) {
  // Each attribute takes three arguments and the end of the list one or two, which the division
  // drops: a schema passes 16 arguments, so count is 5 and the array has 6 places. The extra place
  // avoids an array of size zero when no attribute is wanted, and gives gather somewhere to point
  // when it reaches the end.
  constexpr gsize kWanted = sizeof...(args) / 3 + 1;
  Wanted wanted[kWanted] = {};
  bool quick = gather(wanted, args...);
  const gsize count = sizeof...(args) / 3;
  // Null has to mean "not given" from here on: the test for a repeated name and the one for
  // required attributes both rely on it, and a caller sees null for an optional attribute that is
  // absent.
  for (gsize w = 0; quick && w < count; ++w) *wanted[w].value = nullptr;
  for (gsize i = 0; quick && names[i] != nullptr; ++i) {
    gsize w = 0;
    while (w < count && !is(names[i], wanted[w].name)) ++w;
    // A name that is not wanted, or a second value for one already filled (id given twice), ends
    // the quick way. No error is set here, because GLib's function then goes through the same
    // names and values from the start.
    if (w == count || *wanted[w].value != nullptr) quick = false;
    else *wanted[w].value = values[i];
  }
  for (gsize w = 0; quick && w < count; ++w)
    if (wanted[w].required && *wanted[w].value == nullptr) quick = false;
  return quick || g_markup_collect_attributes(element, names, values, error, args...);
}

// Always false, so that a handler can set the error and refuse the element in one return
// statement.
bool unknown_element(GError **error, const char *element, const char *container) {
  if (container == nullptr)
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_UNKNOWN_ELEMENT, _("Element <%s> not allowed at the top level"),
                element);
  else
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_UNKNOWN_ELEMENT, _("Element <%s> not allowed inside <%s>"),
                element, container);
  return false;
}

// The message is taken literally, not as a format, so a percent sign in a translation does no
// harm.
bool invalid(GError **error, const char *message) {
  g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, message);
  return false;
}

bool start_in_schemalist(SchemaParser &parser, const char *element, const char **names, const char **values,
                         GError **error) {
  const char *id = nullptr;
  if (is(element, "schema")) {
    const char *path = nullptr, *domain = nullptr, *extends = nullptr, *list_of = nullptr;
    if (!collect_attributes(element, names, values, error, kString, "id", &id, kOptional, "path", &path,
                                     kOptional, "gettext-domain", &domain, kOptional, "extends", &extends, kOptional,
                                     "list-of", &list_of, G_MARKUP_COLLECT_INVALID))
      return false;
    // A schema without a domain of its own takes the one from the schemalist element. The pointer
    // leads into the parser's own string, which stays unchanged during the call below.
    if (domain == nullptr && parser.schemalist_domain) domain = parser.schemalist_domain->c_str();
    parser.schema = start_schema_decl(parser.schemas, id, path, domain, extends, list_of, error);
    if (parser.schema == nullptr) return false;
    // Recorded only once the declaration has succeeded. If a refused id were listed, the roll-back
    // would erase whatever entry an earlier file had made under it.
    parser.file_schemas.push_back(id);
    return true;
  }
  bool is_flags = is(element, "flags");
  if (!is_flags && !is(element, "enum")) return unknown_element(error, element, "schemalist");
  if (!collect_attributes(element, names, values, error, kString, "id", &id, G_MARKUP_COLLECT_INVALID))
    return false;
  // The two kinds have separate tables, and so separate roll-back lists; table and list must be
  // chosen by the same flag, or a failed file's type would be left behind.
  parser.enum_decl = start_enum_decl(is_flags ? parser.flags : parser.enums, id, is_flags, error);
  if (parser.enum_decl == nullptr) return false;
  (is_flags ? parser.file_flags : parser.file_enums).push_back(id);
  return true;
}

// Entries are written straight into the open schema. A key stays open for the elements inside it,
// a child is complete with its attributes and leaves nothing open, and an override goes on to
// collect its text.
bool start_in_schema(SchemaParser &parser, const char *element, const char **names, const char **values,
                     GError **error) {
  const char *name = nullptr;
  if (is(element, "key")) {
    const char *type = nullptr, *enum_id = nullptr, *flags_id = nullptr;
    if (!collect_attributes(element, names, values, error, kString, "name", &name, kOptional, "type", &type,
                                     kOptional, "enum", &enum_id, kOptional, "flags", &flags_id,
                                     G_MARKUP_COLLECT_INVALID))
      return false;
    parser.key = schema_decl_add_key(*parser.schema, parser.enums, parser.flags, name, type, enum_id, flags_id,
                                     parser.options.allow_any_name, error);
    return parser.key != nullptr;
  }
  if (is(element, "child")) {
    const char *child_schema = nullptr;
    if (!collect_attributes(element, names, values, error, kString, "name", &name, kString, "schema",
                                     &child_schema, G_MARKUP_COLLECT_INVALID))
      return false;
    return schema_decl_add_child(*parser.schema, name, child_schema, parser.options.allow_any_name, error);
  }
  if (is(element, "override")) {
    const char *l10n = nullptr, *context = nullptr;
    if (!collect_attributes(element, names, values, error, kString, "name", &name, kOptional, "l10n", &l10n,
                                     kOptional, "context", &context, G_MARKUP_COLLECT_INVALID))
      return false;
    parser.key = schema_decl_add_override(*parser.schema, name, l10n, context, error);
    if (parser.key == nullptr) return false;
    // An override carries its value as its own text, where a key has it in a nested default
    // element. Opening the text here lets end_element finish both through the same call.
    parser.text.emplace();
    return true;
  }
  return unknown_element(error, element, "schema");
}

// summary and description: collected and discarded; more than one of a kind
// is an error only under strict.
bool start_documentation(SchemaParser &parser, const char *element, const char **names, const char **values,
                         GError **error) {
  if (!collect_attributes(element, names, values, error, G_MARKUP_COLLECT_INVALID, nullptr)) return false;
  // A reference, so that the mark stays in the key's record after the element ends. The caller
  // lets in just these two elements, so whatever is not a summary is a description.
  bool &seen = is(element, "summary") ? parser.key->summary_seen : parser.key->description_seen;
  if (seen && parser.options.strict) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, _("Only one <%s> element allowed inside <%s>"),
                element, "key");
    return false;
  }
  seen = true;
  // Needed although the text is thrown away: with no text open, element_text would refuse the
  // words as misplaced.
  parser.text.emplace();
  return true;
}

bool start_in_key(SchemaParser &parser, const char *element, const char **names, const char **values,
                  GError **error) {
  KeyDecl &key = *parser.key;
  if (is(element, "default")) {
    const char *l10n = nullptr, *context = nullptr;
    if (!collect_attributes(element, names, values, error, kOptional, "l10n", &l10n, kOptional, "context",
                                     &context, G_MARKUP_COLLECT_INVALID))
      return false;
    if (!key_decl_start_default(key, l10n, context, error)) return false;
    // Opened only after the key has accepted the element; end_element hands over what has been
    // collected.
    parser.text.emplace();
    return true;
  }
  if (is(element, "summary") || is(element, "description"))
    return start_documentation(parser, element, names, values, error);
  if (is(element, "range")) {
    const char *min = nullptr, *max = nullptr;
    if (!collect_attributes(element, names, values, error, kOptional, "min", &min, kOptional, "max", &max,
                                     G_MARKUP_COLLECT_INVALID))
      return false;
    // A bound that was not given goes on as null.
    return key_decl_set_range(key, min, max, error);
  }
  if (is(element, "choices")) {
    if (!collect_attributes(element, names, values, error, G_MARKUP_COLLECT_INVALID, nullptr)) return false;
    return key_decl_start_choices(key, error);
  }
  if (is(element, "aliases")) {
    if (!collect_attributes(element, names, values, error, G_MARKUP_COLLECT_INVALID, nullptr)) return false;
    return key_decl_start_aliases(key, error);
  }
  return unknown_element(error, element, "key");
}

// Goes by the container first, since an element is right only in its place: a value element is
// taken inside enum or flags and refused inside key. The handlers' results are not looked at here,
// because failure travels in error, which both readers check after the call.
void start_element(SchemaParser &parser, const char *element, const char *container, const char **names,
                   const char **values, GError **error) {
  if (container == nullptr) {
    if (!is(element, "schemalist")) {
      unknown_element(error, element, nullptr);
      return;
    }
    // Stored as a string of the parser's own, because later schema elements need it when this
    // attribute's text may be gone.
    const char *domain = nullptr;
    if (collect_attributes(element, names, values, error, kOptional, "gettext-domain", &domain,
                                    G_MARKUP_COLLECT_INVALID) &&
        domain != nullptr)
      parser.schemalist_domain = domain;
    return;
  }
  if (is(container, "schemalist")) {
    start_in_schemalist(parser, element, names, values, error);
  } else if (is(container, "schema")) {
    start_in_schema(parser, element, names, values, error);
  } else if (is(container, "key")) {
    start_in_key(parser, element, names, values, error);
  } else if ((is(container, "enum") || is(container, "flags")) && is(element, "value")) {
    // The container started without error, or reading would have ended there, so enum_decl points
    // at its record.
    const char *nick = nullptr, *value = nullptr;
    if (collect_attributes(element, names, values, error, kString, "nick", &nick, kString, "value", &value,
                                    G_MARKUP_COLLECT_INVALID))
      enum_decl_add_value(*parser.enum_decl, nick, value, error);
  } else if (is(container, "choices") && is(element, "choice")) {
    const char *value = nullptr;
    if (collect_attributes(element, names, values, error, kString, "value", &value,
                                    G_MARKUP_COLLECT_INVALID))
      key_decl_add_choice(*parser.key, value, error);
  } else if (is(container, "aliases") && is(element, "alias")) {
    const char *value = nullptr, *target = nullptr;
    if (collect_attributes(element, names, values, error, kString, "value", &value, kString, "target",
                                    &target, G_MARKUP_COLLECT_INVALID))
      key_decl_add_alias(*parser.key, value, target, error);
  } else {
    unknown_element(error, element, container);
  }
}

// Makes the checks that need an element's whole content and closes what its start opened. Elements
// without a branch, such as child or range, were dealt with completely at their start.
bool end_element(SchemaParser &parser, const char *element, GError **error) {
  if (is(element, "schemalist")) {
    parser.schemalist_domain.reset();
  } else if (is(element, "enum") || is(element, "flags")) {
    // Looked up before the pointer is dropped, and the pointer is dropped whether or not the check
    // passes.
    bool empty = parser.enum_decl->words.empty();
    parser.enum_decl = nullptr;
    if (empty) {
      g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, _("<%s> must contain at least one <value>"),
                  element);
      return false;
    }
  } else if (is(element, "schema")) {
    parser.schema = nullptr;
  } else if (is(element, "key")) {
    // Checked only here, because the default element may stand anywhere among the key's inner
    // elements.
    bool has_default = parser.key->default_value.has_value();
    parser.key = nullptr;
    if (!has_default) return invalid(error, _("Element <default> is required in <key>"));
  } else if (is(element, "default") || is(element, "override")) {
    // Complete only now, since the text can arrive in several pieces. An element with nothing in
    // it hands over an empty string.
    std::string text = parser.text.value_or("");
    parser.text.reset();
    bool ok = key_decl_end_default(*parser.key, std::move(text), error);
    // After a default element the key is still open for its other elements; an override's entry is
    // finished.
    if (is(element, "override")) parser.key = nullptr;
    return ok;
  } else if (is(element, "choices")) {
    if (!parser.key->has_choices) return invalid(error, _("<choices> must contain at least one <choice>"));
    return key_decl_check_range(*parser.key, error);
  } else if (is(element, "aliases")) {
    if (!parser.key->has_aliases) return invalid(error, _("<aliases> must contain at least one <alias>"));
  }
  return true;
}

// Every element's text is collected or refused only up to its end.
void finish_element(SchemaParser &parser, const char *element, GError **error) {
  // For default and override the text is already taken by end_element. The reset serves summary
  // and description: left open, their text would swallow everything that follows, and stray words
  // after them would no longer be refused.
  end_element(parser, element, error);
  parser.text.reset();
}

// Empty text counts as blank.
bool is_blank(const char *text, gsize length) {
  for (gsize i = 0; i < length; ++i)
    if (!g_ascii_isspace(text[i])) return false;
  return true;
}

// While a text is open all of it is kept, blanks included, and appended, as one element's text can
// come in several calls, for instance around a CDATA section. With none open, the line breaks and
// indentation between elements pass and anything else is an error.
void element_text(SchemaParser &parser, const char *element, const char *text, gsize length, GError **error) {
  if (parser.text) {
    parser.text->append(text, length);
  } else if (!is_blank(text, length)) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, _("Text may not appear inside <%s>"),
                element);
  }
}

// GLib's parser calls these.
void schema_start_element(GMarkupParseContext *context, const char *element, const char **names,
                          const char **values, gpointer data, GError **error) {
  // The head of the stack is the element now starting; the one after it is its container, which
  // the root does not have.
  const GSList *stack = g_markup_parse_context_get_element_stack(context);
  const char *container = stack->next != nullptr ? static_cast<const char *>(stack->next->data) : nullptr;
  start_element(*static_cast<SchemaParser *>(data), element, container, names, values, error);
}

void schema_end_element(GMarkupParseContext *, const char *element, gpointer data, GError **error) {
  finish_element(*static_cast<SchemaParser *>(data), element, error);
}

// GLib passes no element name along with text, so the innermost open element is asked for; it is
// used only in the error message.
void schema_text(GMarkupParseContext *context, const char *text, gsize length, gpointer data, GError **error) {
  element_text(*static_cast<SchemaParser *>(data), g_markup_parse_context_get_element(context), text, length,
               error);
}

// The quick reader calls these; the first error ends its reading.
struct QuickGrammar : QuickMarkupHandler {
  explicit QuickGrammar(SchemaParser &parser) : parser(parser) {}
  // The error goes unprinted: GLib's parser reads the file again and reports in its own words.
  ~QuickGrammar() override {
    if (error != nullptr) g_error_free(error);
  }
  bool start(const char *element, const char *container, const char **names, const char **values) override {
    start_element(parser, element, container, names, values, &error);
    return error == nullptr;
  }
  bool end(const char *element) override {
    finish_element(parser, element, &error);
    return error == nullptr;
  }
  bool text(const char *element, const char *text, gsize length) override {
    element_text(parser, element, text, length, &error);
    return error == nullptr;
  }

  SchemaParser &parser;
  // Null until something fails. GLib's error functions expect it to be null on entry, so no
  // handler may be called again once one has returned false.
  GError *error = nullptr;
};

// The two empty places are for passthrough and errors: comments and processing instructions go by
// unseen, and an error comes back from the parse call itself.
constexpr GMarkupParser kSchemaGrammar = {schema_start_element, schema_end_element, schema_text, nullptr, nullptr};

// Forgets everything the failed file declared, also what it declared before
// the failure.
void roll_back_file(SchemaParser &parser) {
  // The lists hold only ids this file added, so entries of earlier files stay. This has to run
  // before clear_file_state, which empties the lists.
  for (const std::string &id : parser.file_schemas) parser.schemas.erase(id);
  for (const std::string &id : parser.file_flags) parser.flags.erase(id);
  for (const std::string &id : parser.file_enums) parser.enums.erase(id);
}

// Needed after success as well as failure. After success it makes the declarations final, since
// the next roll-back no longer knows their ids; after a failure the pointers may lead to erased
// records.
void clear_file_state(SchemaParser &parser) {
  parser.file_schemas.clear();
  parser.file_flags.clear();
  parser.file_enums.clear();
  parser.schema = nullptr;
  parser.key = nullptr;
  parser.enum_decl = nullptr;
  parser.text.reset();
  parser.schemalist_domain.reset();
}

// What a quick reading prints (warnings) is held back: a reading that fails
// is done again by GLib's parser, which prints it again.
std::string *held_messages = nullptr;
// A GPrintFunc gets no user data, hence the pointer outside. It must be set before this handler is
// installed and cleared only after the former one is back.
void hold_message(const gchar *text) { held_messages->append(text); }

// Reads one file's contents with the quick reader; false, with nothing
// printed and everything the file declared forgotten, when it could not.
bool quick_parse_one_file(SchemaParser &parser, const char *contents, gsize length) {
  // The reader ends names and values in place: it reads a copy, so that
  // GLib's parser still has the file as it was.
  std::string copy(contents, length);
  std::string messages;
  held_messages = &messages;
  GPrintFunc printer = g_set_printerr_handler(hold_message);
  bool ok;
  {
    QuickGrammar grammar(parser);
    ok = quick_markup_parse(copy.data(), copy.size(), grammar);
  }
  g_set_printerr_handler(printer);
  held_messages = nullptr;
  if (!ok) {
    // GLib's parser must find the tables as they were before this file; otherwise the second
    // reading would meet the ids that the first one had left.
    roll_back_file(parser);
    clear_file_state(parser);
    return false;
  }
  // Printed only now that the former handler is back, and as an argument, since the messages may
  // contain percent signs.
  if (!messages.empty()) g_printerr("%s", messages.c_str());
  return true;
}

// Parses one file's contents; false with the position and error message
// printed when it fails. Plain files are read quickly; any other, and any
// that fails, by GLib's parser, which gives the errors their exact words.
bool parse_one_file(SchemaParser &parser, const std::string &file, const char *contents, gsize length) {
  if (quick_parse_one_file(parser, contents, length)) return true;
  GMarkupParseContext *context = g_markup_parse_context_new(&kSchemaGrammar, kMarkupFlags, &parser, nullptr);
  GError *error = nullptr;
  // The second call finds what shows only at the end of the input, such as an element never
  // closed. It is skipped when the first has failed, so error is set once.
  bool ok = g_markup_parse_context_parse(context, contents, static_cast<gssize>(length), &error) &&
            g_markup_parse_context_end_parse(context, &error);
  if (!ok) {
    int line = 0, character = 0;
    g_markup_parse_context_get_position(context, &line, &character);
    // Without a line break: parse_schema_files ends the line by saying what becomes of the file.
    g_printerr("%s:%d:%d  %s.  ", file.c_str(), line, character, error->message);
    g_error_free(error);
  }
  g_markup_parse_context_free(context);
  return ok;
}

}  // namespace

// The result is handed over only at the end, so when this returns false the caller's table is as
// it was.
bool parse_schema_files(const std::vector<std::string> &files, const ParseOptions &options, SchemaTable *schemas) {
  SchemaParser parser;
  parser.options = options;
  for (const std::string &file : files) {
    g_autofree gchar *contents = nullptr;
    gsize length = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
      g_printerr("%s\n", error->message);
      g_error_free(error);
      // Nothing was declared, so there is nothing to undo, and the run goes on even under strict.
      continue;
    }
    if (!parse_one_file(parser, file, contents, length)) {
      // Undoes the reading by GLib's parser; the quick one has already undone its own.
      roll_back_file(parser);
      if (options.strict) {
        g_printerr("%s\n", _("--strict was specified; exiting."));
        return false;
      }
      g_printerr("%s\n", _("This entire file has been ignored."));
    }
    clear_file_state(parser);
  }
  *schemas = std::move(parser.schemas);
  return true;
}

}  // namespace prefs
