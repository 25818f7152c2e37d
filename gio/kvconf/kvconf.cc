// kvconf: queries, changes and watches settings through GIO's settings code.
#include <gio/gio.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glib_win32.h"
#include "standard_output.h"

// gi18n-lib.h refuses to compile without this macro, and its _() looks messages up in this domain,
// so the definition has to stay above the include.
#define GETTEXT_PACKAGE "viro20"
#include <glib/gi18n-lib.h>

namespace {

enum class ExitStatus { kSuccess = 0, kFailure = 1 };

// What the command works on; every reference is released when it goes.
struct State {
  GSettingsSchemaSource *source = nullptr;
  GSettingsSchema *schema = nullptr;
  std::string schema_id;
  // Stays null for commands that work on the schema alone, and for list-recursively without a
  // SCHEMA, which tells its two forms apart by it.
  GSettings *settings = nullptr;
  // key and value point into the argument vector, which main frees only after run has returned and
  // this object is gone.
  const char *key = nullptr;
  GSettingsSchemaKey *schema_key = nullptr;
  const char *value = nullptr;

  State() = default;
  // A copy would release the same references twice.
  State(const State &) = delete;
  State &operator=(const State &) = delete;
  // Any of the pointers may still be null, since a command can end before open_schema or open_key
  // has filled them.
  ~State() {
    if (schema_key != nullptr) g_settings_schema_key_unref(schema_key);
    if (settings != nullptr) g_object_unref(settings);
    if (schema != nullptr) g_settings_schema_unref(schema);
    if (source != nullptr) g_settings_schema_source_unref(source);
  }
};

using Args = std::vector<const char *>;
// Returns false when the command failed (after reporting it).
using Handler = bool (*)(State &state, const Args &args);

// Which schema a command works on.
enum class SchemaUse { kNone, kSchema, kSettings, kSettingsWhenGiven };

// One row of kCommands: fits checks the counts, and the schema and key columns tell run what to
// open before it calls the handler. For example, "kvconf set SCHEMA KEY VALUE" makes five
// arguments, hence 5 and 5 for set.
struct Command {
  const char *name;
  const char *synopsis;
  const char *description;
  int min_count;  // argument counts with the program name and the command
  int max_count;
  SchemaUse schema;
  // Also true where the key is optional, as in monitor; run opens a key only when the argument is
  // there.
  bool has_key;
  bool has_value;
  Handler run;
};

void set_up_locale() {
  tlx_setlocale_ansi_code_page();
  textdomain(GETTEXT_PACKAGE);
  bindtextdomain(GETTEXT_PACKAGE, _glib_get_locale_dir());
  // g_print and g_printerr take UTF-8, so the translated texts are requested in it.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}

// Names sorted in byte order.
void sort_names(gchar **names) {
  // The length leaves out the null terminator, which therefore stays last. The comparator gets
  // pointers to the elements, hence the extra dereference.
  std::qsort(names, g_strv_length(names), sizeof(gchar *), [](const void *a, const void *b) {
    return g_strcmp0(*static_cast<gchar *const *>(a), *static_cast<gchar *const *>(b));
  });
}

// Reorders the caller's array in place; the caller still owns and frees it.
void print_names(gchar **names) {
  sort_names(names);
  for (gchar **name = names; *name != nullptr; ++name) g_print("%s\n", *name);
}

// With annotated set, the type is written where the text alone would not tell it: a uint32 of 5
// prints as "uint32 5", otherwise as "5".
std::string printed(GVariant *value, bool annotated) {
  g_autofree gchar *text = g_variant_print(value, annotated);
  return text;
}

bool run_version(State &, const Args &) {
  // These variables come from the GLib library loaded at run time, not from the headers used for
  // the build.
  g_print("%d.%d.%d\n", glib_major_version, glib_minor_version, glib_micro_version);
  return true;
}

bool run_list_schemas(State &state, const Args &args) {
  gchar **fixed = nullptr;
  g_settings_schema_source_list_schemas(state.source, TRUE, &fixed, nullptr);
  // fits lets a third argument through only when it is --print-paths, so the count alone selects
  // the long form.
  if (args.size() == 3) {
    // Each id with its path, sorted as whole lines.
    for (gchar **id = fixed; *id != nullptr; ++id) {
      GSettingsSchema *schema = g_settings_schema_source_lookup(state.source, *id, TRUE);
      // The path belongs to the schema and the id to the array, so the line is built before either
      // is released. It then takes the id's slot, where g_strfreev frees it.
      gchar *line = g_strconcat(*id, " ", g_settings_schema_get_path(schema), nullptr);
      g_settings_schema_unref(schema);
      g_free(*id);
      *id = line;
    }
  }
  print_names(fixed);
  g_strfreev(fixed);
  return true;
}

bool run_list_relocatable_schemas(State &state, const Args &) {
  gchar **relocatable = nullptr;
  g_settings_schema_source_list_schemas(state.source, TRUE, nullptr, &relocatable);
  print_names(relocatable);
  g_strfreev(relocatable);
  return true;
}

bool run_list_keys(State &state, const Args &) {
  gchar **keys = g_settings_schema_list_keys(state.schema);
  print_names(keys);
  g_strfreev(keys);
  return true;
}

// g_object_get hands out a new reference, which the caller has to drop.
GSettingsSchema *schema_of(GSettings *settings) {
  GSettingsSchema *schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  return schema;
}

bool run_list_children(State &state, const Args &) {
  gchar **children = g_settings_list_children(state.settings);
  sort_names(children);
  // The longest name sets the column: for children ab and abcd it is 4, so ab gets two spaces of
  // padding before the three that separate the columns. The clamp keeps the width within the int
  // that printf takes.
  int width = 0;
  for (gchar **child = children; *child != nullptr; ++child)
    width = static_cast<int>(std::min<gsize>(std::max<gsize>(width, std::strlen(*child)), G_MAXINT));
  for (gchar **child = children; *child != nullptr; ++child) {
    GSettings *settings = g_settings_get_child(state.settings, *child);
    GSettingsSchema *schema = schema_of(settings);
    g_autofree gchar *path = nullptr;
    g_object_get(settings, "path", &path, nullptr);
    // A relocatable child is shown as ID:PATH, the form that open_schema accepts as an argument.
    if (g_settings_schema_get_path(schema) != nullptr)
      g_print("%-*s   %s\n", width, *child, g_settings_schema_get_id(schema));
    else
      g_print("%-*s   %s:%s\n", width, *child, g_settings_schema_get_id(schema), path);
    g_settings_schema_unref(schema);
    g_object_unref(settings);
  }
  g_strfreev(children);
  return true;
}

// Keys and values of settings, then its children: all of them when a schema
// was named, otherwise only those without a fixed path (the others are
// listed on their own).
void list_recursively(GSettings *settings, bool every_child) {
  GSettingsSchema *schema = schema_of(settings);
  gchar **keys = g_settings_schema_list_keys(schema);
  sort_names(keys);
  for (gchar **key = keys; *key != nullptr; ++key) {
    GVariant *value = g_settings_get_value(settings, *key);
    g_print("%s %s %s\n", g_settings_schema_get_id(schema), *key, printed(value, true).c_str());
    g_variant_unref(value);
  }
  g_strfreev(keys);
  g_settings_schema_unref(schema);

  gchar **children = g_settings_list_children(settings);
  sort_names(children);
  for (gchar **child = children; *child != nullptr; ++child) {
    GSettings *child_settings = g_settings_get_child(settings, *child);
    GSettingsSchema *child_schema = schema_of(child_settings);
    // In the full listing, recursing into a child with a fixed path would print its keys twice,
    // once here and once under its own id. The flag is passed down unchanged, so it holds at every
    // depth.
    if (every_child || g_settings_schema_get_path(child_schema) == nullptr)
      list_recursively(child_settings, every_child);
    g_settings_schema_unref(child_schema);
    g_object_unref(child_settings);
  }
  g_strfreev(children);
}

bool run_list_recursively(State &state, const Args &) {
  // open_schema has made the settings object only if a SCHEMA was given; null therefore means the
  // full listing.
  if (state.settings != nullptr) {
    list_recursively(state.settings, true);
    return true;
  }
  gchar **fixed = nullptr;
  // Relocatable schemas are not asked for, since an id without a path is not enough to make a
  // settings object. Those used as children turn up in the recursion.
  g_settings_schema_source_list_schemas(state.source, TRUE, &fixed, nullptr);
  sort_names(fixed);
  for (gchar **id = fixed; *id != nullptr; ++id) {
    GSettingsSchema *schema = g_settings_schema_source_lookup(state.source, *id, TRUE);
    // g_settings_new_full needs a schema, so an id that does not resolve is passed over.
    if (schema == nullptr) continue;
    GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
    list_recursively(settings, false);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
  }
  g_strfreev(fixed);
  return true;
}

bool run_get(State &state, const Args &) {
  // open_key has made sure that the key exists; GLib treats an unknown key here as a programming
  // error and aborts.
  GVariant *value = g_settings_get_value(state.settings, state.key);
  g_print("%s\n", printed(value, true).c_str());
  g_variant_unref(value);
  return true;
}

bool run_range(State &state, const Args &) {
  GVariant *range = g_settings_schema_key_get_range(state.schema_key);
  const gchar *kind = nullptr;
  GVariant *detail = nullptr;
  // kind borrows its text from range, so range has to outlive the comparisons below; detail is a
  // reference of its own.
  g_variant_get(range, "(&sv)", &kind, &detail);
  if (std::strcmp(kind, "type") == 0) {
    // For this kind detail is an empty array of the key's type; skipping the leading "a" turns
    // "as" into "s", printed as "type s".
    g_print("type %s\n", g_variant_get_type_string(detail) + 1);
  } else if (std::strcmp(kind, "range") == 0) {
    GVariant *minimum = nullptr, *maximum = nullptr;
    // The stars take both bounds as GVariants whatever their type; the bounds 1 and 10 of an int32
    // key give "range i 1 10".
    g_variant_get(detail, "(**)", &minimum, &maximum);
    g_print("range %s %s %s\n", g_variant_get_type_string(minimum), printed(minimum, false).c_str(),
            printed(maximum, false).c_str());
    g_variant_unref(minimum);
    g_variant_unref(maximum);
  } else if (std::strcmp(kind, "enum") == 0 || std::strcmp(kind, "flags") == 0) {
    g_print("%s\n", kind);
    GVariantIter iter;
    // detail is the array of allowed values; they are printed as GVariant text, so strings keep
    // their quotes, as in 'red'.
    g_variant_iter_init(&iter, detail);
    while (GVariant *element = g_variant_iter_next_value(&iter)) {
      g_print("%s\n", printed(element, false).c_str());
      g_variant_unref(element);
    }
  }
  g_variant_unref(detail);
  g_variant_unref(range);
  return true;
}

bool run_describe(State &state, const Args &) {
  const gchar *description = g_settings_schema_key_get_description(state.schema_key);
  // The summary stands in for a missing description; with neither, an empty line is printed and
  // the command still succeeds.
  if (description == nullptr) description = g_settings_schema_key_get_summary(state.schema_key);
  g_print("%s\n", description != nullptr ? description : "");
  return true;
}

// The value text as a value of the key's type; a string key also takes the
// bare text when it does not start with a quotation mark.
GVariant *parse_new_value(State &state) {
  const GVariantType *type = g_settings_schema_key_get_value_type(state.schema_key);
  GError *error = nullptr;
  // With no end pointer passed, text left over after the value is an error too.
  GVariant *value = g_variant_parse(type, state.value, nullptr, nullptr, &error);
  if (value != nullptr) return value;
  // For a string key, hello does not parse and is taken as it stands, while 'hello' has been
  // parsed above. 'hello without its closing quote is reported instead of being stored with the
  // stray quote. The UTF-8 check is there because g_variant_new_string requires valid text.
  bool bare_string = g_variant_type_equal(type, G_VARIANT_TYPE_STRING) && state.value[0] != '\'' &&
                     state.value[0] != '"' && g_utf8_validate(state.value, -1, nullptr);
  if (bare_string) {
    g_error_free(error);
    // Sinking the floating reference gives the caller the same ownership as g_variant_parse does,
    // so run_set can drop one reference in both cases.
    return g_variant_ref_sink(g_variant_new_string(state.value));
  }
  g_autofree gchar *context = g_variant_parse_error_print_context(error, state.value);
  g_printerr("%s", context);
  g_error_free(error);
  return nullptr;
}

bool run_set(State &state, const Args &) {
  GVariant *value = parse_new_value(state);
  if (value == nullptr) return false;
  bool ok = false;
  // Checking the range first keeps the two failures apart, because g_settings_set_value also
  // returns false for a value out of range.
  if (!g_settings_schema_key_range_check(state.schema_key, value)) {
    g_printerr(_("The provided value is outside of the valid range\n"));
  } else if (!g_settings_set_value(state.settings, state.key, value)) {
    g_printerr(_("The key is not writable\n"));
  } else {
    // A write may still be on its way when g_settings_set_value returns; without the sync the
    // process could end before the backend has handled it.
    g_settings_sync();
    ok = true;
  }
  g_variant_unref(value);
  return ok;
}

bool run_reset(State &state, const Args &) {
  g_settings_reset(state.settings, state.key);
  g_settings_sync();
  return true;
}

// Only queues the resets when settings is in delay-apply mode, as it is when run_reset_recursively
// calls this.
void reset_all_keys(GSettings *settings) {
  GSettingsSchema *schema = schema_of(settings);
  gchar **keys = g_settings_schema_list_keys(schema);
  for (gchar **key = keys; *key != nullptr; ++key) g_settings_reset(settings, *key);
  g_strfreev(keys);
  g_settings_schema_unref(schema);
}

// The schema's keys and those of its direct children, applied together.
bool run_reset_recursively(State &state, const Args &) {
  // Has to come before the children are fetched: a child takes over the delay mode of its parent,
  // and the single apply below then covers its resets as well.
  g_settings_delay(state.settings);
  reset_all_keys(state.settings);
  gchar **children = g_settings_list_children(state.settings);
  for (gchar **child = children; *child != nullptr; ++child) {
    GSettings *child_settings = g_settings_get_child(state.settings, *child);
    reset_all_keys(child_settings);
    g_object_unref(child_settings);
  }
  g_strfreev(children);
  g_settings_apply(state.settings);
  g_settings_sync();
  return true;
}

bool run_writable(State &state, const Args &) {
  g_print("%s\n", g_settings_is_writable(state.settings, state.key) ? "true" : "false");
  return true;
}

// Called from the main loop in run_monitor. The signal carries just the key, so the value is read
// anew.
void print_change(GSettings *settings, const gchar *key, gpointer) {
  GVariant *value = g_settings_get_value(settings, key);
  g_print("%s: %s\n", key, printed(value, true).c_str());
  // A script reading the changes sees each one as it happens.
  fflush(stdout);
  g_variant_unref(value);
}

bool run_monitor(State &state, const Args &) {
  // The part behind "::" limits the signal to one key, as in "changed::font"; the plain name
  // matches changes of any key of this settings object.
  g_autofree gchar *signal = state.key != nullptr ? g_strdup_printf("changed::%s", state.key) : g_strdup("changed");
  g_signal_connect(state.settings, signal, G_CALLBACK(print_change), nullptr);
  // Blocks until there is something to dispatch and never leaves the loop, so no return follows
  // and the references in state last as long as the process.
  for (;;) g_main_context_iteration(nullptr, TRUE);
}

bool run_help(State &, const Args &);

// N_ only marks a text for translation; usage_text translates it with _() when it is needed. The
// counts apply after open_source has removed --schemadir and its directory. An optional last
// argument shows as a span, such as 3 to 4 for monitor.
const Command kCommands[] = {
    {"help", N_("[COMMAND]"), N_("Print help"), 2, G_MAXINT, SchemaUse::kNone, false, false, run_help},
    {"--version", "", N_("Print version information and exit"), 2, 2, SchemaUse::kNone, false, false, run_version},
    {"list-schemas", "[--print-paths]", N_("List the installed (non-relocatable) schemas"), 2, 3, SchemaUse::kNone,
     false, false, run_list_schemas},
    {"list-relocatable-schemas", "", N_("List the installed relocatable schemas"), 2, 2, SchemaUse::kNone, false,
     false, run_list_relocatable_schemas},
    {"list-keys", N_("SCHEMA[:PATH]"), N_("List the keys in SCHEMA"), 3, 3, SchemaUse::kSchema, false, false,
     run_list_keys},
    {"list-children", N_("SCHEMA[:PATH]"), N_("List the children of SCHEMA"), 3, 3, SchemaUse::kSettings, false,
     false, run_list_children},
    {"list-recursively", N_("[SCHEMA[:PATH]]"), N_("List keys and values, recursively\nIf no SCHEMA is given, list all keys\n"),
     2, 3, SchemaUse::kSettingsWhenGiven, false, false, run_list_recursively},
    {"get", N_("SCHEMA[:PATH] KEY"), N_("Get the value of KEY"), 4, 4, SchemaUse::kSettings, true, false, run_get},
    {"range", N_("SCHEMA[:PATH] KEY"), N_("Query the range of valid values for KEY"), 4, 4, SchemaUse::kSchema, true,
     false, run_range},
    {"describe", N_("SCHEMA[:PATH] KEY"), N_("Query the description for KEY"), 4, 4, SchemaUse::kSchema, true, false,
     run_describe},
    {"set", N_("SCHEMA[:PATH] KEY VALUE"), N_("Set the value of KEY to VALUE"), 5, 5, SchemaUse::kSettings, true, true,
     run_set},
    {"reset", N_("SCHEMA[:PATH] KEY"), N_("Reset KEY to its default value"), 4, 4, SchemaUse::kSettings, true, false,
     run_reset},
    {"reset-recursively", N_("SCHEMA[:PATH]"), N_("Reset all keys in SCHEMA to their defaults"), 3, 3,
     SchemaUse::kSettings, false, false, run_reset_recursively},
    {"writable", N_("SCHEMA[:PATH] KEY"), N_("Check if KEY is writable"), 4, 4, SchemaUse::kSettings, true, false,
     run_writable},
    {"monitor", N_("SCHEMA[:PATH] [KEY]"),
     N_("Monitor KEY for changes.\nIf no KEY is specified, monitor all keys in SCHEMA.\nUse ^C to stop "
        "monitoring.\n"),
     3, 4, SchemaUse::kSettings, true, false, run_monitor},
};

// Matches the whole name, case included. Null means unknown, which the callers answer with a usage
// text.
const Command *find_command(const char *name) {
  for (const Command &command : kCommands)
    if (std::strcmp(command.name, name) == 0) return &command;
  return nullptr;
}

// The whole text is one key of the message catalogue, so changing any character of it detaches the
// existing translations.
const char kGeneralUsage[] = N_(
    "Usage:\n"
    "  kvconf --version\n"
    "  kvconf [--schemadir SCHEMADIR] COMMAND [ARGS…]\n"
    "\n"
    "Commands:\n"
    "  help                      Show this information\n"
    "  list-schemas              List installed schemas\n"
    "  list-relocatable-schemas  List relocatable schemas\n"
    "  list-keys                 List keys in a schema\n"
    "  list-children             List children of a schema\n"
    "  list-recursively          List keys and values, recursively\n"
    "  range                     Queries the range of a key\n"
    "  describe                  Queries the description of a key\n"
    "  get                       Get the value of a key\n"
    "  set                       Set the value of a key\n"
    "  reset                     Reset the value of a key\n"
    "  reset-recursively         Reset all values in a given schema\n"
    "  writable                  Check if a key is writable\n"
    "  monitor                   Watch for changes\n"
    "\n"
    "Use “kvconf help COMMAND” to get detailed help.\n\n");

// The usage of command (or the general one for none), and for an unknown
// name the general one behind "Unknown command".
std::string usage_text(const char *name) {
  const Command *command = name != nullptr ? find_command(name) : nullptr;
  if (command == nullptr) {
    std::string text;
    if (name != nullptr) {
      g_autofree gchar *unknown = g_strdup_printf(_("Unknown command %s\n\n"), name);
      text = unknown;
    }
    return text + _(kGeneralUsage);
  }
  // An empty synopsis is kept away from gettext, which answers the empty string with the header of
  // the catalogue.
  std::string synopsis = command->synopsis[0] != '\0' ? _(command->synopsis) : "";
  g_autofree gchar *head = g_strdup_printf(_("Usage:\n  kvconf [--schemadir SCHEMADIR] %s %s\n\n%s\n\n"), command->name,
                                           synopsis.c_str(), _(command->description));
  std::string text = head;
  text += _("Arguments:\n");
  text += _("  SCHEMADIR A directory to search for additional schemas\n");
  // The placeholders in the synopsis choose the argument lines: "SCHEMA[:PATH] KEY VALUE" of set
  // gives SCHEMA, PATH, KEY and VALUE, while an empty synopsis leaves SCHEMADIR alone.
  if (synopsis.find("[COMMAND]") != std::string::npos) {
    text += _("  COMMAND   The (optional) command to explain\n");
  } else if (synopsis.find("SCHEMA") != std::string::npos) {
    text += _("  SCHEMA    The name of the schema\n");
    text += _("  PATH      The path, for relocatable schemas\n");
  }
  // [KEY] has to be looked for first, since plain KEY matches it too.
  if (synopsis.find("[KEY]") != std::string::npos)
    text += _("  KEY       The (optional) key within the schema\n");
  else if (synopsis.find("KEY") != std::string::npos)
    text += _("  KEY       The key within the schema\n");
  if (synopsis.find("VALUE") != std::string::npos) text += _("  VALUE     The value to set\n");
  text += "\n";
  return text;
}

// Requested help goes to standard output and fails only for an unknown name. A usage shown because
// of a wrong call goes to standard error with a failure status.
ExitStatus print_usage(const char *name, bool requested) {
  std::string text = usage_text(name);
  if (requested) {
    g_print("%s", text.c_str());
    return name == nullptr || find_command(name) != nullptr ? ExitStatus::kSuccess : ExitStatus::kFailure;
  }
  g_printerr("%s\n", text.c_str());
  return ExitStatus::kFailure;
}

// run answers help before it looks into the table, so this does no work; the row lets find_command
// know the name, which gives "help help" a usage.
bool run_help(State &, const Args &) { return true; }

// Takes "--schemadir DIR" off args and opens the schema source; false after
// reporting a failure.
bool open_source(State &state, Args &args) {
  GSettingsSchemaSource *default_source = g_settings_schema_source_get_default();
  // The option counts only directly after the program name and with a command behind it: "kvconf
  // --schemadir DIR list-schemas" has four arguments and qualifies, "kvconf --schemadir DIR" has
  // three and does not.
  if (args.size() > 3 && std::strcmp(args[1], "--schemadir") == 0) {
    GError *error = nullptr;
    // The default source becomes the parent, so recursive lookups find the installed schemas as
    // well. It may be null, since a parent is optional.
    state.source = g_settings_schema_source_new_from_directory(args[2], default_source, FALSE, &error);
    if (state.source == nullptr) {
      g_printerr(_("Could not load schemas from %s: %s\n"), args[2], error->message);
      g_error_free(error);
      return false;
    }
    // Removes indexes 1 and 2, so that the command is at args[1] again, where run and the argument
    // counts expect it.
    args.erase(args.begin() + 1, args.begin() + 3);
    return true;
  }
  if (default_source == nullptr) {
    g_printerr(_("No schemas installed\n"));
    return false;
  }
  // GLib keeps the default source for itself, so State needs a reference of its own to release.
  state.source = g_settings_schema_source_ref(default_source);
  return true;
}

// The first rule broken is the one reported; the empty path is tested ahead of the others, or it
// would be blamed for a missing slash. "/" alone passes, "/a//b/" fails at the last test.
bool check_path(const char *path) {
  const char *problem = nullptr;
  if (path[0] == '\0')
    problem = _("Empty path given.\n");
  else if (path[0] != '/')
    problem = _("Path must begin with a slash (/)\n");
  else if (!g_str_has_suffix(path, "/"))
    problem = _("Path must end with a slash (/)\n");
  else if (std::strstr(path, "//") != nullptr)
    problem = _("Path must not contain two adjacent slashes (//)\n");
  if (problem != nullptr) g_printerr("%s", problem);
  return problem == nullptr;
}

// Looks up SCHEMA[:PATH] and, when the command needs one, makes the settings
// object; false after reporting a failure.
bool open_schema(State &state, const char *argument, bool needs_settings) {
  if (argument[0] == '\0') {
    g_printerr(_("Empty schema name given\n"));
    return false;
  }
  const char *colon = std::strchr(argument, ':');
  // "org.x:/a/b/" splits into the id "org.x" and the path "/a/b/". For "org.x:" the path is empty,
  // not null, and so still counts as given.
  state.schema_id = colon != nullptr ? std::string(argument, colon) : std::string(argument);
  const char *path = colon != nullptr ? colon + 1 : nullptr;
  state.schema = g_settings_schema_source_lookup(state.source, state.schema_id.c_str(), TRUE);
  if (state.schema == nullptr) {
    g_printerr(_("No such schema “%s”\n"), state.schema_id.c_str());
    return false;
  }
  bool relocatable = g_settings_schema_get_path(state.schema) == nullptr;
  if (path != nullptr) {
    if (!relocatable) {
      g_printerr(_("Schema “%s” is not relocatable (path must not be specified)\n"), state.schema_id.c_str());
      return false;
    }
    // Checked even when no settings object will be made, so list-keys rejects a malformed path
    // too.
    if (!check_path(path)) return false;
  } else if (needs_settings && relocatable) {
    g_printerr(_("Schema “%s” is relocatable (path must be specified)\n"), state.schema_id.c_str());
    return false;
  }
  // A null path makes GLib use the schema's own, which exists here because a relocatable schema
  // without a path was turned away above.
  if (needs_settings) state.settings = g_settings_new_full(state.schema, nullptr, path);
  return true;
}

bool open_key(State &state, const char *key) {
  // Has to come before g_settings_schema_get_key, which aborts the program for a key the schema
  // lacks.
  if (!g_settings_schema_has_key(state.schema, key)) {
    g_printerr(_("No such key “%s”\n"), key);
    return false;
  }
  state.key = key;
  state.schema_key = g_settings_schema_get_key(state.schema, key);
  return true;
}

// Whether the arguments fit the command's form.
bool fits(const Command &command, const Args &args) {
  int count = static_cast<int>(args.size());
  if (count < command.min_count || count > command.max_count) return false;
  // The third argument of list-schemas is a fixed word, which the counts alone cannot express.
  return !(command.run == run_list_schemas && count == 3 && std::strcmp(args[2], "--print-paths") != 0);
}

ExitStatus run(Args args) {
  if (args.size() < 2) return print_usage(nullptr, false);
  State state;
  // Comes before the command is read, because it takes --schemadir out of args; help depends on it
  // too.
  if (!open_source(state, args)) return ExitStatus::kFailure;
  if (std::strcmp(args[1], "help") == 0) return print_usage(args.size() > 2 ? args[2] : nullptr, true);

  const Command *command = find_command(args[1]);
  if (command == nullptr) return print_usage(args[1], false);
  if (!fits(*command, args)) return print_usage(command->name, false);

  // For list-recursively the argument may be missing; schema and settings then stay null.
  bool with_schema = command->schema != SchemaUse::kNone && args.size() > 2;
  // Uses other than kSchema need the settings object. The schema has to be open before open_key
  // searches it.
  if (with_schema && !open_schema(state, args[2], command->schema != SchemaUse::kSchema)) return ExitStatus::kFailure;
  if (command->has_key && args.size() > 3 && !open_key(state, args[3])) return ExitStatus::kFailure;
  // fits has made sure of five arguments for set, the only row with a value.
  if (command->has_value) state.value = args[4];
  return command->run(state, args) ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

}  // namespace

int main(int, char **) {
  set_up_locale();
  gchar **argv = g_win32_get_command_line();
  ExitStatus status = run(Args(argv, argv + g_strv_length(argv)));
  g_strfreev(argv);
  if (!tool_output::close_standard_output()) {
    g_printerr("Error writing output\n");
    status = ExitStatus::kFailure;
  }
  return static_cast<int>(status);
}
