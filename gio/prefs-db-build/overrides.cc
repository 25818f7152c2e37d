/*
 * Loads key files in the given order and replaces key defaults in an already filled SchemaTable,
 * group by group and line by line. Each line is looked up, parsed against its key's type and
 * checked against the range or the choices before anything is stored, so a refused line leaves the
 * key as it was. A bool travels back through every level: true means go on, false means that
 * strict ends the run. Defaults stored before such an end stay in the table. Where two files set
 * the same key for the same desktop, or both for all desktops, the later one wins.
 */
#include "overrides.h"

#include <cstring>

#include "i18n.h"
#include "schema_checks.h"

namespace prefs {
namespace {

struct KeyFileFree {
  void operator()(GKeyFile *file) const { g_key_file_free(file); }
};

// One refusal: the message for going on and the one for strict.
struct Refusal {
  // Both texts are only marked with N_ here; refuse translates the chosen one when it prints. They
  // must take the same arguments in the same order: key, group, file and, for kParseError alone,
  // the parser's message.
  const char *lenient;
  const char *strict;
};

const Refusal kNoSuchKey = {
    N_("No such key “%s” in schema “%s” as specified in override file “%s”; ignoring override for this key."),
    N_("No such key “%s” in schema “%s” as specified in override file “%s” and --strict was specified; exiting.")};
const Refusal kLocalizedDesktop = {
    N_("Cannot provide per-desktop overrides for localized key “%s” in schema “%s” (override file “%s”); ignoring "
       "override for this key."),
    N_("Cannot provide per-desktop overrides for localized key “%s” in schema “%s” (override file “%s”) and "
       "--strict was specified; exiting.")};
const Refusal kParseError = {
    N_("Error parsing key “%s” in schema “%s” as specified in override file “%s”: %s. Ignoring override for this "
       "key."),
    N_("Error parsing key “%s” in schema “%s” as specified in override file “%s”: %s. --strict was specified; "
       "exiting.")};
const Refusal kOutsideRange = {
    N_("Override for key “%s” in schema “%s” in override file “%s” is outside the range given in the schema; "
       "ignoring override for this key."),
    N_("Override for key “%s” in schema “%s” in override file “%s” is outside the range given in the schema and "
       "--strict was specified; exiting.")};
const Refusal kNotAChoice = {
    N_("Override for key “%s” in schema “%s” in override file “%s” is not in the list of valid choices; ignoring "
       "override for this key."),
    N_("Override for key “%s” in schema “%s” in override file “%s” is not in the list of valid choices and "
       "--strict was specified; exiting.")};

// Borrowed pointers into the key list, the group list and the path, valid only while apply_group
// handles the line. group is the full name with any desktop suffix, since the key file is read by
// that name.
struct OverrideLine {
  const char *key;
  const char *group;
  const char *file;
};

// Prints the refusal of one line (the parser's message filling the fourth
// place where there is one); returns whether to go on.
bool refuse(const Refusal &refusal, const OverrideLine &line, bool strict, const char *detail = nullptr) {
  // detail is passed every time; a format with three places simply leaves the extra argument
  // unread.
  g_printerr(_(strict ? refusal.strict : refusal.lenient), line.key, line.group, line.file, detail);
  g_printerr("\n");
  return !strict;
}

// Needs key.range to be set. Both bounds are allowed values: with a range of 1 to 5, 1 and 5 pass
// while 0 and 6 are outside.
bool outside_range(const KeyDecl &key, const Value &value) {
  return compare_values(value, key.range->minimum) < 0 || compare_values(value, key.range->maximum) > 0;
}

// Applies one line; returns false when a refusal under strict ends the run.
bool apply_line(KeyTable &keys, GKeyFile *file, const OverrideLine &line, const char *desktop, bool strict) {
  auto found = keys.find(line.key);
  // Children are no keys: an override naming one finds nothing.
  if (found == keys.end() || found->second.is_child) return refuse(kNoSuchKey, line, strict);
  KeyDecl &key = found->second;
  if (desktop != nullptr && key.l10n != 0) return refuse(kLocalizedDesktop, line, strict);

  g_autofree gchar *text = g_key_file_get_value(file, line.group, line.key, nullptr);
  GError *error = nullptr;
  // The text must parse as the key's own type. Without a value, error is expected to be set, and
  // its message is read before it is freed.
  std::optional<Value> value = parse_value(key.type, text, &error);
  if (!value) {
    bool go_on = refuse(kParseError, line, strict, error->message);
    g_error_free(error);
    return go_on;
  }
  // A range takes precedence: strinfo is consulted only for keys without one, and an empty strinfo
  // means no restriction to listed strings.
  if (key.range) {
    if (outside_range(key, *value)) return refuse(kOutsideRange, line, strict);
  } else if (!key.strinfo.empty() && !is_valid_choices(*value, key.strinfo)) {
    return refuse(kNotAChoice, line, strict);
  }
  // A desktop's value goes beside the general default, which stays unchanged for the other
  // desktops.
  if (desktop != nullptr)
    key.extra().desktop_defaults[desktop] = std::move(*value);
  else
    key.default_value = std::move(value);
  return true;
}

bool apply_group(SchemaTable &schemas, GKeyFile *file, const char *path, const char *group, bool strict) {
  // Splits at the first colon: "a.b:X" gives schema "a.b" and desktop "X", while plain "a.b" gives
  // a null desktop, meaning all of them. desktop points into group and is not a copy.
  const char *colon = std::strchr(group, ':');
  std::string schema_id = colon != nullptr ? std::string(group, colon) : std::string(group);
  const char *desktop = colon != nullptr ? colon + 1 : nullptr;
  // GLib formats a debug message before it drops it: not asked for, it is
  // not made (a large override file has a group per schema).
  if (!g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN))
    g_debug("Processing group '%s' (schema '%s', %s)", group, schema_id.c_str(),
            desktop != nullptr ? desktop : "all desktops");
  auto schema = schemas.find(schema_id);
  // A group for an unknown schema is passed over without a refusal, under strict too.
  if (schema == schemas.end()) return true;

  g_auto(GStrv) keys = g_key_file_get_keys(file, group, nullptr, nullptr);
  for (gchar **key = keys; key != nullptr && *key != nullptr; ++key)
    if (!apply_line(schema->second->keys, file, {*key, group, path}, desktop, strict)) return false;
  return true;
}

}  // namespace

bool set_overrides(SchemaTable &schemas, const std::vector<std::string> &files, bool strict) {
  for (const std::string &path : files) {
    g_debug("Processing override file '%s'", path.c_str());
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    GError *error = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
      g_printerr("%s: %s.  ", path.c_str(), error->message);
      g_error_free(error);
      // The load error is already printed without a line end; either branch completes that line.
      if (strict) {
        g_printerr("%s\n", _("--strict was specified; exiting."));
        return false;
      }
      g_printerr("%s\n", _("Ignoring this file."));
      continue;
    }
    g_auto(GStrv) groups = g_key_file_get_groups(file.get(), nullptr);
    for (gchar **group = groups; *group != nullptr; ++group)
      if (!apply_group(schemas, file.get(), path.c_str(), *group, strict)) return false;
  }
  return true;
}

}  // namespace prefs
