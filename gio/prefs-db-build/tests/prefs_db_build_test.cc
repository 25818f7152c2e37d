// prefs-db-build end to end: the command line, the file selection, the checks
// of schema and override files with their exact messages, and the database
// read back by GIO's settings code.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gvdb_test_reader.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::read_file;
using tlx::test::run_program;
using tlx::test::RunOptions;
using tlx::test::RunResult;
using tlx::test::TempDir;
using tlx::test::write_file;

// Every run of the program under test goes through here, and PROGRAM_PREFS_DB_BUILD must be
// defined outside this file. With no options given, a default RunOptions applies; tests pass their
// own to set the working directory or a time limit.
RunResult compile(const std::vector<std::string> &args, const RunOptions &options = {}) {
  return run_program(PROGRAM_PREFS_DB_BUILD, args, options);
}

// Wraps body in the root element that schema files need. Nothing is escaped here or in the two
// helpers below, so callers can pass broken markup on purpose but must keep quotes balanced
// themselves.
std::string schemalist(const std::string &body) { return "<schemalist>" + body + "</schemalist>\n"; }

// A schema with a fixed path holding body.
std::string schema(const std::string &id, const std::string &body, const std::string &attributes = "") {
  // The path is derived from the id, so "org.t.s" gets "/org.t.s/". Such a schema can't be
  // extended or used as a list element, because both are refused for a schema with a path; tests
  // that need that write the element out by hand. The attributes text is pasted straight after the
  // path's quote and so must begin with a space, as in " gettext-domain='d'".
  return "<schema id='" + id + "' path='/" + id + "/'" + attributes + ">" + body + "</schema>";
}

// Covers only keys with a plain type; keys using enum or flags are written out in full. The body
// is taken in the order given, which lets the tests put a range before or after the default, and
// an empty body gives a key without the required default.
std::string key(const std::string &name, const std::string &type, const std::string &body) {
  return "<key name='" + name + "' type='" + type + "'>" + body + "</key>";
}

// Opens the compiled database of a directory through GIO and answers questions about it as plain
// strings. It owns one reference to the schema source, which the destructor gives back, so use it
// as a local or a temporary and don't copy it.
struct Source {
  GSettingsSchemaSource *source = nullptr;
  // Reads gschemas.compiled from dir, so a successful compile into that directory must come first.
  // Even a compile that dropped all its schema files has to leave a database that opens here.
  explicit Source(const fs::path &dir) {
    GError *error = nullptr;
    // The null parent keeps the schemas installed on the system out of the results, which lets the
    // tests compare the whole list of ids. FALSE says the file is not to be trusted, so GIO
    // doesn't rely on its values being in normal form.
    source = g_settings_schema_source_new_from_directory(dir.c_str(), nullptr, FALSE, &error);
    // The message is only evaluated when the expectation fails, and in that case GIO has set
    // error.
    EXPECT_NE(source, nullptr) << error->message;
  }
  ~Source() {
    if (source != nullptr) g_settings_schema_source_unref(source);
  }
  // Merges the schemas with a fixed path and the relocatable ones into one list, since the tests
  // ask which schemas exist and not of which kind they are.
  std::vector<std::string> ids() const {
    gchar **fixed = nullptr, **relocatable = nullptr;
    // FALSE stops the listing from going on into parent sources. Both arrays are newly allocated
    // and end with a null pointer, so an empty one is still valid to walk, and both are freed
    // below once their strings have been copied.
    g_settings_schema_source_list_schemas(source, FALSE, &fixed, &relocatable);
    std::vector<std::string> all;
    for (gchar **id = fixed; *id != nullptr; ++id) all.push_back(*id);
    for (gchar **id = relocatable; *id != nullptr; ++id) all.push_back(*id);
    g_strfreev(fixed);
    g_strfreev(relocatable);
    // Sorting makes the result comparable with a literal list; expected lists in the tests must
    // therefore be in alphabetical order, not in the order of declaration.
    std::sort(all.begin(), all.end());
    return all;
  }
  // The printed default of id's key, or "" when schema or key are missing.
  std::string default_of(const char *id, const char *name) const {
    // The lookup returns a new reference or null. Each way out after this point has to release it,
    // which is why the missing-key branch has its own unref.
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, id, FALSE);
    if (schema == nullptr) return "";
    // Listed keys include the inherited ones.
    gchar **names = g_settings_schema_list_keys(schema);
    // The check has to come before g_settings_schema_get_key, because asking GIO for a key that
    // doesn't exist is a programming error that ends the process instead of returning null.
    bool listed = g_strv_contains(names, name);
    g_strfreev(names);
    if (!listed) {
      g_settings_schema_unref(schema);
      return "";
    }
    GSettingsSchemaKey *key = g_settings_schema_get_key(schema, name);
    GVariant *value = g_settings_schema_key_get_default_value(key);
    // TRUE adds type annotations where the text alone would be ambiguous, so a 16-bit default
    // prints as "uint16 5" while a 32-bit one prints as plain "3". The returned std::string is
    // built from text before g_autofree releases it.
    g_autofree gchar *text = g_variant_print(value, TRUE);
    g_variant_unref(value);
    g_settings_schema_key_unref(key);
    g_settings_schema_unref(schema);
    return text;
  }
  // Prints the range as GIO describes it: a pair of a kind, such as 'range', 'enum' or 'flags',
  // and a variant with the details. Unlike default_of it does no check first, so both the schema
  // and the key must exist.
  std::string range_of(const char *id, const char *name) const {
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, id, FALSE);
    GSettingsSchemaKey *key = g_settings_schema_get_key(schema, name);
    GVariant *range = g_settings_schema_key_get_range(key);
    // Annotations are off for the outer pair, but GLib annotates whatever sits inside a variant
    // regardless. That is why a 16-bit range still shows "uint16 0" and "uint16 9".
    g_autofree gchar *text = g_variant_print(range, FALSE);
    g_variant_unref(range);
    g_settings_schema_key_unref(key);
    g_settings_schema_unref(schema);
    return text;
  }
};

// The stored tuple of a key, printed, read straight from the database file.
std::string stored_entry(const fs::path &database, const std::string &id, const std::string &entry) {
  using namespace gvdb_test;
  // Goes round GIO on purpose: the settings code hides inherited lookups, aliases and the dotted
  // entries, and those are what the callers want to see exactly as written.
  std::string image = read_file(database);
  // The database has two levels. The root table maps a schema id to a nested table, and that table
  // maps key names, child names ending in a slash, and entries such as ".path" to their values.
  ReadTable root = read_root(image);
  const ReadItem *schema = find(root, id);
  // The two fixed answers tell a missing schema from a missing entry. Tests compare against "no
  // entry" to prove that something was deliberately left out of the file.
  if (schema == nullptr) return "no schema";
  ReadTable table = read_nested(image, *schema);
  for (const ReadItem &item : table.items) {
    // Entries are children of the empty-key item: their stored key is the whole name.
    if (item.stored_key != entry) continue;
    // The value is released once it is printed, and the text is copied into the returned string
    // before its own cleanup runs. Printing without annotations keeps the outer tuple short: a
    // lone boolean default appears as "(true,)".
    GVariant *value = read_value(image, item);
    g_autofree gchar *text = g_variant_print(value, FALSE);
    g_variant_unref(value);
    return text;
  }
  return "no entry";
}

// Two directory names would be an error on their own, so a clean exit with only the version on
// standard output shows that the option is acted on before the arguments are counted.
TEST(PrefsDbBuild, VersionWinsOverEverythingElse) {
  RunResult result = compile({"--version", "one", "two"});
  EXPECT_EQ(result.out, "2.82.4\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// Usage errors go to standard error with status 1 and leave standard output empty. The third case
// shows that naming a schema file doesn't replace the directory when neither a target directory
// nor a dry run is asked for.
TEST(PrefsDbBuild, CommandLineErrors) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "You should give exactly one directory name\n"},
      {{"a", "b"}, "You should give exactly one directory name\n"},
      {{"--schema-file", "x.gschema.xml"}, "You should give exactly one directory name\n"},
      {{"--no-such-option", "."}, "Unknown option --no-such-option\n"},
  };
  // The names in the table are relative, so the runs take place in an empty temporary directory;
  // nothing in the caller's working directory can then change the outcome.
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  for (const Case &c : cases) {
    RunResult result = compile(c.args, in_dir);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
  }
  // Only the directory's name and the status are checked, because the rest of the message isn't
  // pinned here.
  RunResult missing = compile({(dir / "missing").string()});
  EXPECT_NE(missing.err.find("missing"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.status, 1);
}

TEST(PrefsDbBuild, NoSchemaFilesRemovesTheOldDatabaseExceptInADryRun) {
  TempDir dir;
  // Neither file counts as a schema file: an override alone gives nothing to compile, and the
  // suffix match is case sensitive, so the upper-case name is passed over even though its content
  // is valid.
  write_file(dir / "only.gschema.override", "[x]\n");
  write_file(dir / "upper.GSCHEMA.XML", schemalist(schema("org.t.upper", "")));
  RunResult nothing = compile({dir.path().string()});
  EXPECT_EQ(nothing.out, "No schema files found: doing nothing.\n");
  EXPECT_EQ(nothing.status, 0);

  // The content is not a database at all. The old file goes because it stands at the output's
  // name, not because of what it holds.
  write_file(dir / "gschemas.compiled", "old");
  // The dry run has to come before the real one, which removes the file. Its message is the same
  // as when there is no old database, so only the existence check tells that the file was left
  // alone.
  RunResult dry = compile({"--dry-run", dir.path().string()});
  EXPECT_EQ(dry.out, "No schema files found: doing nothing.\n");
  EXPECT_TRUE(fs::exists(dir / "gschemas.compiled"));

  RunResult removed = compile({dir.path().string()});
  EXPECT_EQ(removed.out, "No schema files found: removed existing output file.\n");
  EXPECT_EQ(removed.err, "");
  EXPECT_EQ(removed.status, 0);
  EXPECT_FALSE(fs::exists(dir / "gschemas.compiled"));
}

TEST(PrefsDbBuild, EnumerationFilesComeFirstThenPathOrder) {
  TempDir dir;
  // a uses the enumeration of b.enums.xml and is extended by b.
  write_file(dir / "b.enums.xml", schemalist("<enum id='org.t.E'><value nick='on' value='1'/></enum>"));
  // In plain path order this file would come before b.enums.xml and its enumeration would not be
  // defined yet. An empty error output therefore proves that enumeration files are read first.
  write_file(dir / "a.gschema.xml",
             schemalist("<schema id='org.t.a'><key name='k' enum='org.t.E'><default>'on'</default></key></schema>"));
  // This schema extends one from the file before it, so it works only if the remaining files are
  // read in path order. It has no keys of its own, and the default checked below reaches it by
  // inheritance.
  write_file(dir / "b.gschema.xml", schemalist("<schema id='org.t.b' extends='org.t.a' path='/b/'/>"));
  RunResult result = compile({dir.path().string()});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  Source source(dir.path());
  EXPECT_EQ(source.ids(), (std::vector<std::string>{"org.t.a", "org.t.b"}));
  EXPECT_EQ(source.default_of("org.t.b", "k"), "'on'");
}

TEST(PrefsDbBuild, DryRunAndTargetDirectory) {
  TempDir dir;
  write_file(dir / "ok.gschema.xml", schemalist(schema("org.t.ok", key("k", "b", "<default>true</default>"))));
  RunResult dry = compile({"--dry-run", dir.path().string()});
  EXPECT_EQ(dry.status, 0);
  EXPECT_FALSE(fs::exists(dir / "gschemas.compiled"));

  fs::create_directory(dir / "out");
  // The schemas are still read from the last argument, while only the database goes to the target.
  // The source directory must stay without one, which the last check of this group confirms.
  RunResult targeted = compile({"--targetdir", (dir / "out").string(), dir.path().string()});
  EXPECT_EQ(targeted.status, 0);
  EXPECT_TRUE(fs::exists(dir / "out" / "gschemas.compiled"));
  EXPECT_FALSE(fs::exists(dir / "gschemas.compiled"));

  // Named files: no directory needed with a target or in a dry run.
  std::string file = (dir / "ok.gschema.xml").string();
  // In a dry run nothing is written, so there is no need for a directory to put the database in.
  // With --targetdir the place is already known, and the same command without a directory argument
  // also succeeds.
  EXPECT_EQ(compile({"--dry-run", "--schema-file", file}).status, 0);
  fs::create_directory(dir / "named");
  EXPECT_EQ(compile({"--targetdir", (dir / "named").string(), "--schema-file", file}).status, 0);
  EXPECT_EQ(Source(dir / "named").ids(), std::vector<std::string>{"org.t.ok"});

  // A key directly under the root is a grammar error. From here on the directory holds one good
  // and one bad file, and with --strict the bad one is enough to fail the run, even though a dry
  // run writes nothing.
  write_file(dir / "bad.gschema.xml", schemalist("<key/>"));
  RunResult strict = compile({"--dry-run", "--strict", dir.path().string()});
  EXPECT_EQ(strict.status, 1);
  EXPECT_TRUE(strict.err.ends_with(".  --strict was specified; exiting.\n")) << strict.err;
}

TEST(PrefsDbBuild, OverrideFileOptionOnlyGoesWithNamedSchemaFiles) {
  TempDir dir;
  write_file(dir / "a.gschema.xml", schemalist(schema("org.t.s", key("k", "i", "<default>1</default>"))));
  write_file(dir / "elsewhere.override", "[org.t.s]\nk=4\n");
  std::string override_file = (dir / "elsewhere.override").string();
  // With only a directory given, the named override file is left out without an error, so the
  // status is 0 and the default remains 1. The file's name also lacks the .gschema.override
  // suffix, so the directory scan can't pick it up instead.
  ASSERT_EQ(compile({"--override-file", override_file, dir.path().string()}).status, 0);
  EXPECT_EQ(Source(dir.path()).default_of("org.t.s", "k"), "1");

  // Once schema files are named, the override applies and the default becomes 4. The directory
  // argument now only says where the database is written, and it replaces the one from the run
  // above.
  ASSERT_EQ(compile({"--schema-file", (dir / "a.gschema.xml").string(), "--override-file", override_file,
                     dir.path().string()})
                .status,
            0);
  EXPECT_EQ(Source(dir.path()).default_of("org.t.s", "k"), "4");
}

// Each bad file, alone in a directory, is reported and dropped.
TEST(PrefsDbBuild, BadFilesAreReportedWithTheirMessage) {
  // One character more than the permitted 1024. NameRulesTheFlagRelaxes covers the other side of
  // the limit with a name of exactly 1024.
  const std::string kLong(1025, 'k');
  // Shared by the cases on enumerated keys: red and blue are members and green is not. Two copies
  // in one file give the duplicate id case.
  const std::string kEnum = "<enum id='org.t.E'><value nick='red' value='0'/><value nick='blue' value='1'/></enum>";
  const std::string kChoices = "<choices><choice value='one'/><choice value='two'/></choices>";
  // Each case breaks one rule, and its message must be the first that the compiler meets. Several
  // cases rely on that: the second key 'k' has no default, yet it is reported as a duplicate,
  // because the name is checked when the element opens and the missing default would only show
  // when it closes. The same holds for the type "z". A new case should have no earlier fault that
  // would hide the one it is meant to show.
  struct Case {
    // Numeric cases sit just outside a limit: 2147483648 is one more than a signed 32-bit value
    // can hold, 3 has two bits set where a flag may have one, and 66 characters exceed the 65-byte
    // limit for nicks and choices. Values are compared as numbers and not as text, so '0x1'
    // collides with an earlier '1'. A flag of value 0 is accepted, but doesn't count as a member,
    // so a flags element holding nothing else is still treated as empty.
    std::string xml;
    // The text expected at the end of the error line, without the closing sentence on the ignored
    // file, which the loop adds. A message ending in a colon and a space is special: GLib's own
    // parser text follows it, so it is only searched for. Range and choice checks appear with the
    // default before and after the constraint, as the default has to be checked in either order.
    std::string message;
  } cases[] = {
      // Grammar.
      {"<schema id='x'/>", "Element <schema> not allowed at the top level"},
      {schemalist("<schema id='org.t.s' bogus='1'/>"), "attribute 'bogus' invalid for element 'schema'"},
      {schemalist("<schema path='/a/'/>"), "element 'schema' requires attribute 'id'"},
      {schemalist("<schema id='org.t.s' id='org.t.t'/>"), "attribute 'id' given multiple times for element 'schema'"},
      {schemalist(schema("org.t.s", "<key name='k' type='s'><default l10n='messages' x='1'>''</default></key>")),
       "attribute 'x' invalid for element 'default'"},
      {schemalist("<key name='k'/>"), "Element <key> not allowed inside <schemalist>"},
      {schemalist(schema("org.t.s", "<default/>")), "Element <default> not allowed inside <schema>"},
      {schemalist(schema("org.t.s", "<key name='k' type='s'>x<default>''</default></key>")),
       "Text may not appear inside <key>"},
      {schemalist(schema("org.t.s", "<key name='k' type='s'/>")), "Element <default> is required in <key>"},
      {schemalist("<enum id='org.t.E'/>"), "<enum> must contain at least one <value>"},
      {schemalist("<flags id='org.t.F'><value nick='none' value='0'/></flags>"),
       "<flags> must contain at least one <value>"},
      // Schemas.
      {schemalist(schema("org.t.s", "") + schema("org.t.s", "")), "<schema id='org.t.s'> already specified"},
      {schemalist("<schema id='org.t.s' extends='org.t.none'/>"),
       "<schema id='org.t.s'> extends not yet existing schema “org.t.none”"},
      {schemalist("<schema id='org.t.s' list-of='org.t.none'/>"),
       "<schema id='org.t.s'> is list of not yet existing schema “org.t.none”"},
      {schemalist(schema("org.t.p", "") + "<schema id='org.t.s' list-of='org.t.p'/>"),
       "Cannot be a list of a schema with a path"},
      {schemalist(schema("org.t.p", "") + "<schema id='org.t.s' extends='org.t.p'/>"),
       "Cannot extend a schema with a path"},
      {schemalist("<schema id='org.t.e'/><schema id='org.t.p'/><schema id='org.t.s' extends='org.t.p' "
                  "list-of='org.t.e'/>"),
       "<schema id='org.t.s'> is a list, extending <schema id='org.t.p'> which is not a list"},
      {schemalist("<schema id='org.t.e'/><schema id='org.t.f'/><schema id='org.t.l' list-of='org.t.e'/>"
                  "<schema id='org.t.s' extends='org.t.l' list-of='org.t.f'/>"),
       "<schema id='org.t.s' list-of='org.t.f'> extends <schema id='org.t.l' list-of='org.t.e'> but “org.t.f” "
       "does not extend “org.t.e”"},
      {schemalist("<schema id='org.t.s' path='/no/slash'/>"), "A path, if given, must begin and end with a slash"},
      {schemalist("<schema id='org.t.e'/><schema id='org.t.s' list-of='org.t.e' path='/a/'/>"),
       "The path of a list must end with “:/”"},
      {schemalist("<schema id=''/>"), "Empty schema ids are not permitted"},
      // Key names.
      {schemalist(schema("org.t.s", key("a--b", "b", "<default>true</default>"))),
       "Invalid name “a--b”: two successive hyphens (“--”) are not permitted"},
      {schemalist(schema("org.t.s", key("a-", "b", "<default>true</default>"))),
       "Invalid name “a-”: the last character may not be a hyphen (“-”)"},
      {schemalist(schema("org.t.s", key("1a", "b", "<default>true</default>"))),
       "Invalid name “1a”: names must begin with a lowercase letter"},
      {schemalist(schema("org.t.s", key(".path", "b", "<default>true</default>"))),
       "Invalid name “.path”: names must begin with a lowercase letter"},
      {schemalist(schema("org.t.s", key("aB", "b", "<default>true</default>"))),
       "Invalid name “aB”: invalid character “B”; only lowercase letters, numbers and hyphen (“-”) are permitted"},
      {schemalist(schema("org.t.s", key(kLong, "b", "<default>true</default>"))),
       "Invalid name “" + kLong + "”: maximum length is 1024"},
      {schemalist(schema("org.t.s", key("", "b", "<default>true</default>"))), "Empty names are not permitted"},
      // Keys.
      {schemalist("<schema id='org.t.e'/><schema id='org.t.l' list-of='org.t.e'>" +
                  key("k", "b", "<default>true</default>") + "</schema>"),
       "Cannot add keys to a “list-of” schema"},
      {schemalist(schema("org.t.s", key("k", "b", "<default>true</default>") + key("k", "b", ""))),
       "<key name='k'> already specified"},
      {schemalist("<schema id='org.t.a'>" + key("k", "b", "<default>true</default>") +
                  "</schema><schema id='org.t.b' extends='org.t.a'/><schema id='org.t.c' extends='org.t.b'>" +
                  key("k", "b", "<default>true</default>") + "</schema>"),
       "<key name='k'> shadows <key name='k'> in <schema id='org.t.a'>; use <override> to modify value"},
      {schemalist(schema("org.t.s", "<key name='k'><default>1</default></key>")),
       "Exactly one of “type”, “enum” or “flags” must be specified as an attribute to <key>"},
      {schemalist(schema("org.t.s", key("k", "z", ""))), "Invalid GVariant type string “z”"},
      {schemalist(schema("org.t.s", "<key name='k' flags='org.t.F'/>")), "<flags id='org.t.F'> not (yet) defined."},
      {schemalist(schema("org.t.s", key("k", "i", "<default>'text'</default>"))),
       "Failed to parse <default> value of type “i”: "},
      // Ranges.
      {schemalist(schema("org.t.s", key("k", "i", "<default>20</default><range min='0' max='10'/>"))),
       "<default> is not contained in the specified range"},
      {schemalist(schema("org.t.s", key("k", "i", "<range min='0' max='10'/><default>20</default>"))),
       "<default> is not contained in the specified range"},
      {schemalist(schema("org.t.s", key("k", "i", "<range min='10' max='0'/>"))),
       "<range> specified minimum is greater than maximum"},
      {schemalist(schema("org.t.s", key("k", "i", "<range/><range/>"))), "<range/> already specified for this key"},
      {schemalist(schema("org.t.s", key("k", "s", "<range/>"))), "<range> not allowed for keys of type “s”"},
      // Choices and aliases.
      {schemalist(schema("org.t.s", key("k", "i", kChoices))), "<choices> not allowed for keys of type “i”"},
      {schemalist(schema("org.t.s", key("k", "s", kChoices + kChoices))), "<choices> already specified for this key"},
      {schemalist(schema("org.t.s", key("k", "s", "<choices/>"))), "<choices> must contain at least one <choice>"},
      {schemalist(schema("org.t.s", key("k", "s", "<choices><choice value='a'/><choice value='a'/></choices>"))),
       "<choice value='a'/> already given"},
      {schemalist(schema("org.t.s", key("k", "s", "<default>'three'</default>" + kChoices))),
       "<default> contains a string not in <choices>"},
      {schemalist(kEnum + schema("org.t.s", "<key name='k' enum='org.t.E'>" + kChoices + "</key>")),
       "<choices> cannot be specified for keys tagged as having an enumerated type"},
      {schemalist(kEnum + schema("org.t.s", "<key name='k' enum='org.t.E'><default>'green'</default></key>")),
       "<default> is not a valid member of the specified enumerated type"},
      {schemalist(schema("org.t.s", key("k", "s", "<aliases><alias value='x' target='y'/></aliases>"))),
       "<aliases> can only be specified for keys with enumerated or flags types or after <choices>"},
      {schemalist(schema("org.t.s", key("k", "s", kChoices + "<aliases/>"))),
       "<aliases> must contain at least one <alias>"},
      {schemalist(kEnum + schema("org.t.s", "<key name='k' enum='org.t.E'><aliases><alias value='red' "
                                            "target='blue'/></aliases></key>")),
       "<alias value='red'/> given when “red” is already a member of the enumerated type"},
      {schemalist(schema("org.t.s", key("k", "s", kChoices + "<aliases><alias value='one' target='two'/></aliases>"))),
       "<alias value='one'/> given when <choice value='one'/> was already given"},
      {schemalist(kEnum + schema("org.t.s", "<key name='k' enum='org.t.E'><aliases><alias value='navy' "
                                            "target='green'/></aliases></key>")),
       "alias target “green” is not in enumerated type"},
      {schemalist(schema("org.t.s", key("k", "s", kChoices + "<aliases><alias value='uno' target='x'/></aliases>"))),
       "alias target “x” is not in <choices>"},
      {schemalist(schema("org.t.s", key("k", "s", "<choices><choice value='" + std::string(66, 'c') +
                                                      "'/></choices>"))),
       "<choice value='" + std::string(66, 'c') + "'/> is longer than 65 bytes"},
      // Translation settings.
      {schemalist(schema("org.t.s", key("k", "s", "<default context='c'>''</default>"))),
       "translation context given for value without l10n enabled"},
      {schemalist(schema("org.t.s", key("k", "s", "<default l10n='time'>''</default>"))),
       "l10n requested, but no gettext domain given"},
      {schemalist(schema("org.t.s", key("k", "s", "<default l10n='words'>''</default>"), " gettext-domain='d'")),
       "unsupported l10n category: words"},
      // Overrides.
      {schemalist(schema("org.t.s", "<override name='k'>1</override>")),
       "<override> given but schema isn’t extending anything"},
      {schemalist("<schema id='org.t.a'><child name='c' schema='org.t.x'/></schema>"
                  "<schema id='org.t.b' extends='org.t.a'><override name='c/'>''</override></schema>"),
       "No <key name='c/'> to override"},
      {schemalist("<schema id='org.t.a'>" + key("k", "i", "<default>1</default>") +
                  "</schema><schema id='org.t.b' extends='org.t.a'><override name='k'>2</override>"
                  "<override name='k'>3</override></schema>"),
       "<override name='k'> already specified"},
      {schemalist("<schema id='org.t.a'>" + key("k", "i", "<default>1</default><range min='0' max='5'/>") +
                  "</schema><schema id='org.t.b' extends='org.t.a'><override name='k'>9</override></schema>"),
       "<override> is not contained in the specified range"},
      // Enumerations and flags.
      {schemalist("<enum id='org.t.E'><value nick='r' value='0'/></enum>"), "nick must be a minimum of 2 characters"},
      {schemalist("<enum id='org.t.E'><value nick='red' value='1e3'/></enum>"), "Invalid numeric value"},
      {schemalist("<enum id='org.t.E'><value nick='red' value='2147483648'/></enum>"), "Invalid numeric value"},
      {schemalist("<flags id='org.t.F'><value nick='all' value='-1'/></flags>"), "Invalid numeric value"},
      {schemalist("<flags id='org.t.F'><value nick='two' value='3'/></flags>"),
       "flags values must have at most 1 bit set"},
      {schemalist("<enum id='org.t.E'><value nick='red' value='1'/><value nick='red' value='2'/></enum>"),
       "<value nick='red'/> already specified"},
      {schemalist("<enum id='org.t.E'><value nick='red' value='1'/><value nick='blue' value='0x1'/></enum>"),
       "value='0x1' already specified"},
      {schemalist(kEnum + kEnum), "<enum id='org.t.E'> already specified"},
      {schemalist("<enum id='org.t.E'><value nick='" + std::string(66, 'n') + "' value='1'/></enum>"),
       "<value nick='" + std::string(66, 'n') + "'/> is longer than 65 bytes"},
  };
  for (const Case &c : cases) {
    // A new directory for each case keeps the files apart. Otherwise an earlier bad file would add
    // its own message, and a database from the run before could be read back by mistake.
    TempDir dir;
    fs::path file = dir / "case.gschema.xml";
    write_file(file, c.xml);
    RunResult result = compile({dir.path().string()});
    // Without --strict a bad file is not a failure of the run: the file is dropped and the status
    // stays 0.
    EXPECT_EQ(result.status, 0) << c.message;
    EXPECT_TRUE(result.err.starts_with(file.string() + ":")) << result.err;
    // The parser's own position and text stand between our path and our message.
    std::string tail = c.message.ends_with(": ") ? "" : c.message + ".  This entire file has been ignored.\n";
    // An empty tail marks the one kind of case whose ending can't be predicted, such as the
    // default 'text' for type “i”. There the message only has to occur somewhere; in all others it
    // must be the very end of the output, so an extra line after it fails the test.
    if (tail.empty())
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    else
      EXPECT_TRUE(result.err.ends_with(tail)) << "expected: " << c.message << "\n   got: " << result.err;
    // The file was found, so this is not the run with no schema files: a database is still
    // written, and it must open and list nothing. That also shows that no schema declared before
    // the error in the same file is kept.
    EXPECT_EQ(Source(dir.path()).ids(), std::vector<std::string>{}) << c.message;
  }
}

TEST(PrefsDbBuild, NameRulesTheFlagRelaxes) {
  TempDir dir;
  // All three names are at the edge of what the strict rules take: exactly 1024 characters, a
  // single hyphen inside, and a digit after the first letter.
  std::string names = key(std::string(1024, 'k'), "b", "<default>true</default>") +
                      key("a-b", "b", "<default>true</default>") + key("a1", "b", "<default>true</default>");
  write_file(dir / "ok.gschema.xml", schemalist(schema("org.t.s", names)));
  EXPECT_EQ(compile({dir.path().string()}).err, "");

  // An upper-case letter and an underscore would both be refused without the flag. The file is
  // overwritten, so each run in this test sees just one schema file.
  write_file(dir / "ok.gschema.xml", schemalist(schema("org.t.s", key("Any_Name", "b", "<default>true</default>"))));
  RunResult relaxed = compile({"--allow-any-name", dir.path().string()});
  EXPECT_EQ(relaxed.err, "");
  EXPECT_EQ(Source(dir.path()).default_of("org.t.s", "Any_Name"), "true");

  // The database's own entries may not be shadowed even then.
  write_file(dir / "ok.gschema.xml", schemalist(schema("org.t.s", key(".path", "b", "<default>true</default>"))));
  RunResult dotted = compile({"--allow-any-name", dir.path().string()});
  EXPECT_TRUE(dotted.err.ends_with("Invalid name “.path”: names may not begin with a dot (“.”).  This entire file "
                                   "has been ignored.\n"))
      << dotted.err;
}

TEST(PrefsDbBuild, GrammarLeniencies) {
  TempDir dir;
  // Four things the parser accepts without a word: CDATA as text, a second summary, an element
  // with a namespace prefix, and white space between the elements of a key. The prefixed element
  // is skipped with all it contains, otherwise the key inside it would fail for its name and its
  // missing type.
  std::string body =
      key("cdata", "s", "<default><![CDATA['a<b']]></default>") +
      key("docs", "s", "<summary>one</summary><summary>two</summary><description>d</description><default>''</default>") +
      "<x:ignored xmlns:x='urn:x'><key name='not a key'/></x:ignored>" +
      key("blank", "s", "\n    <default>'v'</default>\n  ");
  write_file(dir / "ok.gschema.xml", schemalist(schema("org.t.s", body)));
  RunResult result = compile({dir.path().string()});
  EXPECT_EQ(result.err, "");
  Source source(dir.path());
  EXPECT_EQ(source.default_of("org.t.s", "cdata"), "'a<b'");
  EXPECT_EQ(source.default_of("org.t.s", "blank"), "'v'");

  // The same file fails under --strict because of the second summary, so the leniency above is a
  // silent pass and not an accepted form.
  RunResult strict = compile({"--strict", dir.path().string()});
  EXPECT_EQ(strict.status, 1);
  EXPECT_TRUE(strict.err.ends_with("Only one <summary> element allowed inside <key>.  --strict was specified; "
                                   "exiting.\n"))
      << strict.err;
}

TEST(PrefsDbBuild, FailingFileTakesAllItDeclaredWithIt) {
  TempDir dir;
  write_file(dir / "a.gschema.xml", schemalist(schema("org.t.kept", key("k", "b", "<default>true</default>"))));
  // The enumeration and both schemas are valid and come before the bad element, so they have
  // already been taken in when the file fails. All of them have to be withdrawn again.
  write_file(dir / "b.gschema.xml",
             schemalist("<enum id='org.t.E'><value nick='on' value='1'/></enum>" + schema("org.t.one", "") +
                        schema("org.t.two", "") + "<bad/>"));
  // Nothing is wrong with this file itself. It fails only because the enumeration went away with
  // b.gschema.xml, which is how the test sees that the withdrawal covers enumerations as well as
  // schemas.
  write_file(dir / "c.gschema.xml",
             schemalist("<schema id='org.t.user'><key name='k' enum='org.t.E'><default>'on'</default></key></schema>"));
  write_file(dir / "d.gschema.xml", "<schemalist><schema id='org.t.unfinished'>");
  // A directory with a schema file's name stands in for an unreadable file. Reading it fails for
  // any user, whereas removed permission bits would not stop a test run as root.
  fs::create_directory(dir / "unreadable.gschema.xml");
  RunResult result = compile({dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("Element <bad> not allowed inside <schemalist>"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("<enum id='org.t.E'> not (yet) defined."), std::string::npos) << result.err;
  // Only the file read before the failures contributes. A later failure doesn't touch what an
  // earlier file declared.
  EXPECT_EQ(Source(dir.path()).ids(), std::vector<std::string>{"org.t.kept"});
}

TEST(PrefsDbBuild, UnreadableFileIsSkippedEvenWhenStrict) {
  TempDir dir;
  write_file(dir / "a.gschema.xml", schemalist(schema("org.t.kept", "")));
  fs::create_directory(dir / "b.gschema.xml");
  // --strict makes faults in the content fatal, but not a file that can't be read at all. The run
  // names the file in its output, goes on and succeeds.
  RunResult result = compile({"--strict", dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("b.gschema.xml"), std::string::npos);
  EXPECT_EQ(Source(dir.path()).ids(), std::vector<std::string>{"org.t.kept"});
}

TEST(PrefsDbBuild, DeprecatedPathIsOnlyWarnedAbout) {
  TempDir dir;
  // The path is well formed and only its prefix is out of favour, so the schema has to be in the
  // database after the warning. The whole output is compared, which means the warning appears
  // exactly once.
  write_file(dir / "a.gschema.xml", schemalist("<schema id='org.t.old' path='/apps/old/'/>"));
  RunResult result = compile({dir.path().string()});
  EXPECT_EQ(result.err,
            "Warning: Schema “org.t.old” has path “/apps/old/”.  Paths starting with “/apps/”, “/desktop/” or "
            "“/system/” are deprecated.\n");
  EXPECT_EQ(Source(dir.path()).ids(), std::vector<std::string>{"org.t.old"});
}

// A corpus over the whole grammar, read back through GIO.
TEST(PrefsDbBuild, GioFindsEverythingTheSchemasDeclare) {
  TempDir dir;
  // The flag 'none' with value 0 is legal beside real flags, but has no bit to stand for, so the
  // range read back below lists only fast and safe. The value 0x4 leaves a gap after 1 and tests
  // hexadecimal input.
  write_file(dir / "types.enums.xml",
             schemalist("<enum id='org.t.Colour'><value nick='red' value='0'/><value nick='blue' value='1'/></enum>"
                        "<flags id='org.t.Opts'><value nick='none' value='0'/><value nick='fast' value='1'/>"
                        "<value nick='safe' value='0x4'/></flags>"));
  // The keys vary the order of their parts on purpose: 'small' gives its range before the default
  // and leaves out the minimum, 'number' does the opposite. The default of 'greeting' is
  // surrounded by white space that must not end up in the stored text. The child refers to a
  // schema that the file declares only later, which is allowed for children.
  std::string keys =
      key("number", "i", "<default>3</default><range min='0' max='10'/><summary>A number</summary>") +
      key("small", "q", "<range max='9'/><default>2</default>") +
      "<key name='colour' enum='org.t.Colour'><default>'red'</default><aliases><alias value='crimson' "
      "target='red'/></aliases></key>" +
      "<key name='opts' flags='org.t.Opts'><default>['fast', 'safe']</default></key>" +
      key("pick", "s", "<choices><choice value='one'/><choice value='two'/></choices><default>'two'</default>") +
      key("greeting", "s", "<default l10n='messages' context='ctx'>\n      'hello'\n    </default>"
                           "<description>Said first</description>") +
      "<child name='sub' schema='org.t.rel'/>";
  // org.t.rel has no path, because org.t.more extends it and org.t.list is a list of it. The
  // override of 7 lies within the inherited range of 0 to 10.
  write_file(dir / "main.gschema.xml",
             schemalist(schema("org.t.main", keys, " gettext-domain='test'") +
                        "<schema id='org.t.rel'>" + key("flag", "b", "<default>true</default>") +
                        key("level", "i", "<default>1</default><range min='0' max='10'/>") + "</schema>" +
                        "<schema id='org.t.more' extends='org.t.rel' path='/more/'><override name='level'>7"
                        "</override></schema>" +
                        "<schema id='org.t.list' list-of='org.t.rel' path='/list:/'/>"));
  // The first group replaces the default 2 of 'small' with 5 for everyone. The second applies to
  // one desktop only, so the plain default of 'pick' stays 'two' and the new value is stored
  // beside it.
  write_file(dir / "z.gschema.override", "[org.t.main]\nsmall=5\n\n[org.t.main:Desk]\npick='one'\n");
  // --strict turns any ignored problem into a failure, and the two assertions below stop the test
  // there, since reading an incomplete database would only add misleading errors.
  RunResult result = compile({"--strict", dir.path().string()});
  ASSERT_EQ(result.err, "");
  ASSERT_EQ(result.status, 0);

  Source source(dir.path());
  EXPECT_EQ(source.ids(), (std::vector<std::string>{"org.t.list", "org.t.main", "org.t.more", "org.t.rel"}));
  EXPECT_EQ(source.default_of("org.t.main", "number"), "3");
  EXPECT_EQ(source.range_of("org.t.main", "number"), "('range', <(0, 10)>)");
  EXPECT_EQ(source.default_of("org.t.main", "small"), "uint16 5");
  // The schema gave only a maximum of 9. The missing minimum is filled in with the lowest value of
  // the type, which is 0 for an unsigned 16-bit number.
  EXPECT_EQ(source.range_of("org.t.main", "small"), "('range', <(uint16 0, uint16 9)>)");
  // The alias 'crimson' is not listed: it is stored with the key, but isn't one of the values
  // offered. GioSettingsSeeDesktopDefaultsAndAliases shows it at work.
  EXPECT_EQ(source.range_of("org.t.main", "colour"), "('enum', <['red', 'blue']>)");
  EXPECT_EQ(source.range_of("org.t.main", "opts"), "('flags', <['fast', 'safe']>)");
  EXPECT_EQ(source.range_of("org.t.main", "pick"), "('enum', <['one', 'two']>)");
  EXPECT_EQ(source.default_of("org.t.main", "greeting"), "'hello'");
  EXPECT_EQ(source.default_of("org.t.more", "level"), "7");
  // org.t.more doesn't store this key. The value comes from org.t.rel through the extends link, as
  // the "no entry" check further down confirms.
  EXPECT_EQ(source.default_of("org.t.more", "flag"), "true");

  GSettingsSchema *main_schema = g_settings_schema_source_lookup(source.source, "org.t.main", FALSE);
  EXPECT_STREQ(g_settings_schema_get_path(main_schema), "/org.t.main/");
  gchar **children = g_settings_schema_list_children(main_schema);
  // An assertion rather than an expectation, since the next line reads the first element. GIO
  // gives the child's name without the slash under which it is stored in the database.
  ASSERT_EQ(g_strv_length(children), 1u);
  EXPECT_STREQ(children[0], "sub");
  g_strfreev(children);
  GSettingsSchemaKey *number = g_settings_schema_get_key(main_schema, "number");
  // The summary and description aren't part of the database. GIO reads them from the XML files
  // beside it, so this works only because the schemas and the database are in the same directory.
  EXPECT_STREQ(g_settings_schema_key_get_summary(number), "A number");
  g_settings_schema_key_unref(number);
  GSettingsSchemaKey *greeting = g_settings_schema_get_key(main_schema, "greeting");
  EXPECT_STREQ(g_settings_schema_key_get_description(greeting), "Said first");
  g_settings_schema_key_unref(greeting);
  g_settings_schema_unref(main_schema);

  // The stored tuples, including what GIO does not show.
  fs::path database = dir / "gschemas.compiled";
  // The default comes first, then one tagged part for each extra. Here 0x6c introduces the
  // translation and 0x6d goes with the category 'messages'. The message holds the context,
  // gettext's separator character 4, and the default's source text with its quotes but without the
  // white space around it.
  EXPECT_EQ(stored_entry(database, "org.t.main", "greeting"), "('hello', (0x6c, (0x6d, \"ctx\\u0004'hello'\")))");
  // The list of words holds the members together with the alias, packed so that GIO can search it
  // directly. It is compared as numbers because GIO's public functions give no view of the
  // packing.
  EXPECT_EQ(stored_entry(database, "org.t.main", "colour"),
            "('red', (0x65, [0, 1684370175, 4278190080, 1, 1970037503, 4278190181, 0, 1769104382, 1852797805, "
            "4278190080]))");
  // 0x72 introduces the range, stored as a pair of the key's own type. GIO showed the same two
  // numbers above, wrapped in its own description.
  EXPECT_EQ(stored_entry(database, "org.t.main", "number"), "(3, (0x72, (0, 10)))");
  // The desktop default is a separate part, introduced by 0x64 and keyed by the desktop's name,
  // after the choices. The plain default in front remains 'two'.
  EXPECT_EQ(stored_entry(database, "org.t.main", "pick"),
            "('two', (0x63, [0, 1701736447, 4278190080, 0, 1870099711, 4278190080]), (0x64, {'Desk': <'one'>}))");
  EXPECT_EQ(stored_entry(database, "org.t.main", "sub/"), "'org.t.rel'");
  EXPECT_EQ(stored_entry(database, "org.t.main", ".gettext-domain"), "'test'");
  // An overridden key is stored whole in the extending schema: the new default 7 plus a copy of
  // the parent's range. Without that copy a reader that stops at this entry would see no limits.
  EXPECT_EQ(stored_entry(database, "org.t.more", "level"), "(7, (0x72, (0, 10)))");
  EXPECT_EQ(stored_entry(database, "org.t.more", ".extends"), "'org.t.rel'");
  // Keys that are only inherited are not copied; the .extends entry is what leads a reader to
  // them.
  EXPECT_EQ(stored_entry(database, "org.t.more", "flag"), "no entry");
  EXPECT_EQ(stored_entry(database, "org.t.list", ".list-of"), "'org.t.rel'");
  // A schema without a path has no .path entry at all, rather than an empty one.
  EXPECT_EQ(stored_entry(database, "org.t.rel", ".path"), "no entry");
  EXPECT_EQ(stored_entry(database, "org.t.rel", "flag"), "(true,)");
}

// What GIO only shows through a settings object: per-desktop defaults, and
// a stored alias read back as the value it stands for.
TEST(PrefsDbBuild, GioSettingsSeeDesktopDefaultsAndAliases) {
  TempDir dir;
  write_file(dir / "a.gschema.xml",
             schemalist("<enum id='org.t.E'><value nick='red' value='0'/><value nick='blue' value='1'/></enum>" +
                        schema("org.t.s", key("k", "i", "<default>1</default>") +
                                              "<key name='colour' enum='org.t.E'><default>'blue'</default><aliases>"
                                              "<alias value='crimson' target='red'/></aliases></key>")));
  // The desktop part of the group name, after the colon, is matched against XDG_CURRENT_DESKTOP in
  // the runs below.
  write_file(dir / "a.gschema.override", "[org.t.s:Desk]\nk=2\n");
  ASSERT_EQ(compile({dir.path().string()}).status, 0);
  fs::create_directories(dir / "config" / "glib-2.0" / "settings");
  // The keyfile backend looks for its file in this place under XDG_CONFIG_HOME. The group is the
  // schema's path without its outer slashes, so it follows from the path that the schema helper
  // builds. The stored value is the alias, as if a user's old setting had been kept.
  write_file(dir / "config" / "glib-2.0" / "settings" / "keyfile", "[org.t.s]\ncolour='crimson'\n");
  // Run in a separate Python process, because the backend, configuration directory and desktop are
  // taken from the environment. The interpreter needs the gi bindings for Gio.
  std::string script =
      "from gi.repository import Gio\n"
      "src = Gio.SettingsSchemaSource.new_from_directory('" + dir.path().string() + "', None, False)\n"
      "s = Gio.Settings.new_full(src.lookup('org.t.s', False), None, None)\n"
      "print(s.get_int('k'), s.get_string('colour'), s.get_enum('colour'))\n";
  RunOptions options;
  options.env["GSETTINGS_BACKEND"] = "keyfile";
  options.env["XDG_CONFIG_HOME"] = (dir / "config").string();
  options.env["XDG_CURRENT_DESKTOP"] = "Desk";
  RunResult desk = run_program("/usr/bin/python3", {"-c", script}, options);
  // 2 is the default for Desk instead of the general 1. The stored 'crimson' comes back as its
  // target 'red', with the number 0 of that member, and not as the default 'blue'.
  EXPECT_EQ(desk.out, "2 red 0\n") << desk.err;
  options.env["XDG_CURRENT_DESKTOP"] = "Other";
  // Only the desktop's name has changed, so the general default 1 returns while the stored colour
  // is unaffected.
  EXPECT_EQ(run_program("/usr/bin/python3", {"-c", script}, options).out, "1 red 0\n");
}

TEST(PrefsDbBuild, OverrideFilesAreCheckedLineByLine) {
  // One schema with a key for each check: a range, choices with an alias, a translated text, a
  // plain string and a child. It extends org.t.base, whose key may be overridden from an override
  // file only under the base schema's own group, so the first case is refused.
  const std::string kSchemas = schemalist(
      "<schema id='org.t.base'>" + key("inherited", "i", "<default>0</default>") + "</schema>" +
      "<schema id='org.t.s' extends='org.t.base' gettext-domain='d'>" +
      key("n", "i", "<default>1</default><range min='0' max='5'/>") +
      key("pick", "s", "<choices><choice value='one'/><choice value='two'/></choices><aliases><alias value='uno' "
                       "target='one'/></aliases><default>'one'</default>") +
      key("text", "s", "<default l10n='messages'>'t'</default>") + key("word", "s", "<default>'w'</default>") +
      "<child name='c' schema='org.t.base'/></schema>");
  // Each case is a one-line override group with the message it causes. In a message, %F stands for
  // the override file's path and %P for text from GLib's parser, whose wording isn't checked. The
  // alias 'uno' is refused although it is known to the key: an override has to name a real choice.
  // A group for an unknown schema is passed over silently, even under --strict.
  struct Case {
    std::string group;
    std::string line;
    std::string message;  // the lenient form; empty when the line is taken
  } cases[] = {
      {"org.t.s", "inherited=3",
       "No such key “inherited” in schema “org.t.s” as specified in override file “%F”; ignoring override for this "
       "key."},
      {"org.t.s", "c/='x'",
       "No such key “c/” in schema “org.t.s” as specified in override file “%F”; ignoring override for this key."},
      {"org.t.s:Desk", "text='x'",
       "Cannot provide per-desktop overrides for localized key “text” in schema “org.t.s:Desk” (override file "
       "“%F”); ignoring override for this key."},
      {"org.t.s", "word=5",
       "Error parsing key “word” in schema “org.t.s” as specified in override file “%F”: %P. Ignoring override for "
       "this key."},
      {"org.t.s", "n=9",
       "Override for key “n” in schema “org.t.s” in override file “%F” is outside the range given in the schema; "
       "ignoring override for this key."},
      {"org.t.s", "pick='uno'",
       "Override for key “pick” in schema “org.t.s” in override file “%F” is not in the list of valid choices; "
       "ignoring override for this key."},
      {"org.t.unknown", "k=1", ""},
      {"org.t.s", "n=4", ""},
  };
  for (const Case &c : cases) {
    // Each line is run both ways, since the strict message is derived from the lenient one and the
    // exit status differs. Every run gets its own directory, so no database is carried over.
    for (bool strict : {false, true}) {
      TempDir dir;
      write_file(dir / "a.gschema.xml", kSchemas);
      fs::path file = dir / "a.gschema.override";
      write_file(file, "[" + c.group + "]\n" + c.line + "\n");
      std::vector<std::string> args{dir.path().string()};
      // The option goes in front so that the directory stays the last argument.
      if (strict) args.insert(args.begin(), "--strict");
      RunResult result = compile(args);
      // Lines that are taken, or skipped without a word, must behave the same in both modes, so
      // there is nothing more to derive for them.
      if (c.message.empty()) {
        EXPECT_EQ(result.err, "") << c.line;
        EXPECT_EQ(result.status, 0) << c.line;
        continue;
      }
      std::string expected = c.message;
      // Done before the message is cut, so that every position found below refers to the final
      // text. Each message contains the path once.
      expected.replace(expected.find("%F"), 2, file.string());
      if (strict) {
        // Finds where the lenient ending starts. Only the parse error puts it in a new sentence,
        // ". Ignoring"; the others use "; ignoring". Searching from the end finds the real ending
        // even if the directory's name held the same words.
        size_t cut = expected.rfind(expected.find(". Ignoring") != std::string::npos ? ". Ignoring" : "; ignoring");
        // For n=9 the text "; ignoring override for this key." becomes " and --strict was
        // specified; exiting.", while the parse error for word=5 gets ". --strict was specified;
        // exiting." in place of its last sentence. The test for the dot still sees the uncut
        // string, as the right side is worked out before the assignment.
        expected = expected.substr(0, cut) +
                   (expected[cut] == '.' ? ". --strict was specified; exiting." : " and --strict was specified; exiting.");
      }
      std::string parser_text;
      if (size_t at = expected.find("%P"); at != std::string::npos) {
        // The parser's message is GLib's text: check only what surrounds it.
        EXPECT_TRUE(result.err.starts_with(expected.substr(0, at))) << result.err;
        // Skips the two characters of %P and compares everything after it, so the parser's own
        // text may have any length.
        EXPECT_TRUE(result.err.ends_with(expected.substr(at + 2) + "\n")) << result.err;
      } else {
        EXPECT_EQ(result.err, expected + "\n");
      }
      EXPECT_EQ(result.status, strict ? 1 : 0) << c.line;
      if (!strict) {
        // Read back only after the lenient run, which goes on to write the database. For n=9 this
        // proves that the refused value wasn't used; for the other lines, that a refused override
        // leaves the rest of the schema alone.
        EXPECT_EQ(Source(dir.path()).default_of("org.t.s", "n"), "1");
      }
    }
  }
}

TEST(PrefsDbBuild, LaterOverrideFilesWin) {
  TempDir dir;
  write_file(dir / "a.gschema.xml", schemalist(schema("org.t.s", key("k", "i", "<default>1</default>"))));
  // The files are written in the opposite order to their names. By name, a sets 3 first and b then
  // sets 2, so the final 2 shows that the order of names counts and not the order of creation.
  write_file(dir / "b.gschema.override", "[org.t.s]\nk=2\n");
  write_file(dir / "a.gschema.override", "[org.t.s]\nk=3\n");
  // Without a group header this isn't a key file, so it is refused as a whole. Its name puts it
  // last, and the two good files must keep their effect.
  write_file(dir / "c.gschema.override", "not a key file\n");
  RunResult result = compile({dir.path().string()});
  EXPECT_TRUE(result.err.starts_with((dir / "c.gschema.override").string() + ": ")) << result.err;
  EXPECT_TRUE(result.err.ends_with(".  Ignoring this file.\n")) << result.err;
  EXPECT_EQ(Source(dir.path()).default_of("org.t.s", "k"), "2");

  RunResult strict = compile({"--strict", dir.path().string()});
  EXPECT_TRUE(strict.err.ends_with(".  --strict was specified; exiting.\n")) << strict.err;
  EXPECT_EQ(strict.status, 1);
}

// Schema files of many keys of every kind the compiler stores differently:
// numbers of each width with ranges, strings with choices and aliases,
// enumerations, flags, localised defaults with and without a context,
// values only the full value parser reads, children, extended schemas with
// overrides, lists, and override files with desktop defaults.
std::string varied_schema_file(int index) {
  const std::string n = std::to_string(index);
  const std::string id = "org.pin.s" + n;
  std::string keys;
  // Twenty-four keys go through the twelve kinds twice, so each kind appears with two different
  // names and, where k goes into the value, with two different defaults.
  for (int k = 0; k < 24; ++k) {
    const std::string name = "key-" + std::to_string(k);
    // Differs between keys and files, yet stays within every range used: the smallest for an
    // unsigned key is 1 * 7 + 0 = 7, above the minimum 3, and the largest, for key-13 in file 39,
    // is 13 * 7 + 39 = 130.
    const std::string number = std::to_string(k * 7 + index);
    switch (k % 12) {
      case 0:
        keys += key(name, "i", "<default>" + number + "</default><range min='-5' max='9999'/>");
        break;
      case 1:
        keys += key(name, "t", "<range min='3'/><default>" + number + "</default>");
        break;
      case 2:
        keys += key(name, "s",
                    "<choices><choice value='one'/><choice value='two'/></choices><aliases><alias value='uno' "
                    "target='one'/></aliases><default>'two'</default>");
        break;
      case 3:
        keys += "<key name='" + name + "' enum='org.pin.Colour'><default>'blue'</default></key>";
        break;
      case 4:
        keys += "<key name='" + name + "' flags='org.pin.Opts'><default>['fast', 'safe']</default></key>";
        break;
      case 5:
        keys += key(name, "s", "<default l10n='messages'>  'text " + n + "' </default><summary>S</summary>");
        break;
      case 6:
        keys += key(name, "s", "<default l10n='time' context='when'>'noon'</default>");
        break;
      case 7:
        keys += key(name, "a{ss}", "<default>{'a': 'b', 'c': '" + n + "'}</default>");
        break;
      case 8:
        keys += key(name, "(idmb)", "<default>(1, 2.5, just true)</default>");
        break;
      case 9:
        keys += key(name, "y", "<default>" + std::to_string(k) + "</default><range max='200'/>");
        break;
      case 10:
        // The last string is 10 characters long for key-10 and 22 for key-22, so the arrays differ
        // in length and in the padding that follows them.
        keys += key(name, "as", "<default>['x', 'yy', '" + std::string(k, 'z') + "']</default>");
        break;
      default:
        keys += key(name, "b", "<default>true</default><description>D</description>");
    }
  }
  // org.pin.base is in a file of its own, written by the test below. A child may refer to it from
  // there, since children need not be declared earlier.
  keys += "<child name='sub' schema='org.pin.base'/>";
  // The schema itself has no path, so that another may extend it.
  return schemalist("<schema id='" + id + "' gettext-domain='pin'>" + keys + "</schema><schema id='" + id +
                    ".more' extends='" + id + "' path='/pin/more" + n + "/'><override name='key-0'>42</override>"
                    "<override name='key-3'>'red'</override></schema>");
}

// The database's bytes for a varied set of files, pinned: a change in how
// anything is laid out, ordered, padded or serialised shows here.
TEST(PrefsDbBuild, DatabaseBytesArePinned) {
  TempDir dir;
  write_file(dir / "pin.enums.xml",
             schemalist("<enum id='org.pin.Colour'><value nick='red' value='0'/><value nick='blue' value='1'/>"
                        "<value nick='green' value='7'/></enum><flags id='org.pin.Opts'><value nick='fast' "
                        "value='1'/><value nick='safe' value='2'/><value nick='deep' value='0x40'/></flags>"));
  write_file(dir / "base.gschema.xml",
             schemalist("<schema id='org.pin.base'>" + key("flag", "b", "<default>false</default>") + "</schema>"
                        "<schema id='org.pin.list' list-of='org.pin.base' path='/pin/list:/'/>"));
  std::string overrides;
  // Forty files, so that the tables are large enough for their layout to matter. They are read in
  // path order, where s10 comes before s2.
  for (int i = 0; i < 40; ++i) {
    write_file(dir / ("s" + std::to_string(i) + ".gschema.xml"), varied_schema_file(i));
    // Both values obey the keys' own rules: 77 is above the minimum 3, and ['o'] is a list of
    // strings. Neither key is overridden in the XML.
    overrides += "[org.pin.s" + std::to_string(i) + "]\nkey-1=77\nkey-10=['o']\n";
    // Every third schema, fourteen in all from 0 to 39, also gets desktop defaults, so the
    // database has keys with and without that part.
    if (i % 3 == 0) overrides += "[org.pin.s" + std::to_string(i) + ":Desk]\nkey-0=5\nkey-2='one'\n";
  }
  write_file(dir / "pin.gschema.override", overrides);
  RunResult result = compile({"--strict", dir.path().string()});
  ASSERT_EQ(result.err, "");
  ASSERT_EQ(result.status, 0);
  std::string database = read_file(dir / "gschemas.compiled");
  g_autofree gchar *digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(database.data()), database.size());
  // Compared beside the digest because it says more on failure: a different size points to added
  // or lost data, while an equal size with another digest points to changed order, padding or
  // values.
  EXPECT_EQ(database.size(), 94383u);
  EXPECT_STREQ(digest, "8724e89ef2146259c8dd2149f53bdd83528eba65fc057e03df1b75e17ee45705");
  // What the pinned bytes hold, read back.
  const fs::path file = dir / "gschemas.compiled";
  // The default is 0 * 7 + 3 = 3 for file 3, and as 3 is divisible by 3 the schema also carries
  // the desktop value 5.
  EXPECT_EQ(stored_entry(file, "org.pin.s3", "key-0"), "(3, (0x72, (-5, 9999)), (0x64, {'Desk': <5>}))");
  // The extending schema has its own default 42 and the copied range, but not the parent's desktop
  // part, because the override file names only the parent.
  EXPECT_EQ(stored_entry(file, "org.pin.s3.more", "key-0"), "(42, (0x72, (-5, 9999)))");
  EXPECT_EQ(stored_entry(file, "org.pin.s3", "key-6"), "('noon', (0x6c, (0x74, \"when\\u0004'noon'\")))");
  // The key's value is itself a tuple, so it stands inside the stored one-element tuple. The
  // optional boolean, written as "just true", is printed as plain true.
  EXPECT_EQ(stored_entry(file, "org.pin.s3", "key-8"), "((1, 2.5, true),)");
}

TEST(PrefsDbBuild, UndefinedChildSchemaIsWarnedAboutOnlyWhenWriting) {
  TempDir dir;
  write_file(dir / "a.gschema.xml", schemalist(schema("org.t.s", "<child name='c' schema='org.t.none'/>")));
  // The dry run gives no warning for the same file, so the check for missing children belongs to
  // the writing of the database and not to the parsing.
  EXPECT_EQ(compile({"--dry-run", dir.path().string()}).err, "");
  RunResult result = compile({dir.path().string()});
  EXPECT_EQ(result.err, "Warning: undefined reference to <schema id='org.t.none'/>\n");
  EXPECT_EQ(result.status, 0);
  // The reference is stored as given, although no such schema exists. The warning doesn't change
  // what is written.
  EXPECT_EQ(stored_entry(dir / "gschemas.compiled", "org.t.s", "c/"), "'org.t.none'");
}

// Before writing, the compiler looks at what stands where the database
// goes (to give back the old one's cached pages); a pipe there must not hold
// it up, and is replaced like an old database.
TEST(PrefsDbBuild, APipeWhereTheDatabaseGoesIsReplaced) {
  TempDir dir;
  write_file(dir / "a.gschema.xml", schemalist(schema("org.t.s", key("k", "i", "<default>4</default>"))));
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. A plain open of the old file would therefore hang the compiler.
  ASSERT_EQ(mkfifo((dir / "gschemas.compiled").c_str(), 0600), 0);
  RunOptions options;
  // Turns such a hang into a test failure instead of blocking the whole run. The limit is far
  // above what a single small schema needs.
  options.timeout = std::chrono::seconds(20);
  RunResult result = compile({dir.path().string()}, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
  // Success alone isn't enough: the pipe itself must be gone and a regular file must stand at its
  // name, which the last check then reads as a database.
  EXPECT_TRUE(fs::is_regular_file(dir / "gschemas.compiled"));
  EXPECT_EQ(Source(dir.path()).default_of("org.t.s", "k"), "4");
}

TEST(PrefsDbBuild, UnwritableDatabaseFails) {
  TempDir dir;
  write_file(dir / "a.gschema.xml", schemalist(schema("org.t.s", "")));
  // The schemas are fine and only the target directory doesn't exist. Failing to write is an error
  // even without --strict, unlike a bad schema file, and the message has to name the place.
  RunResult result = compile({"--targetdir", (dir / "missing").string(), dir.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("missing"), std::string::npos) << result.err;
}

}  // namespace
