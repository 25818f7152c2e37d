// kvconf end to end, on schemas compiled by prefs-db-build and GIO's keyfile
// backend in the test's private configuration directory; values are checked
// from other processes through GIO.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::run_program;
using tlx::test::RunOptions;
using tlx::test::RunResult;
using tlx::test::TempDir;
using tlx::test::write_file;

// org.k.prefs and org.k.deep are relocatable and nest below org.k.app as child and grandchild,
// while org.k.fixed is a child with a path of its own. count has a summary but no description, and
// colour declares red before blue; expectations below rest on these details.
constexpr char kSchemas[] = R"(<schemalist gettext-domain="t">
  <enum id="org.k.Colour"><value nick="red" value="0"/><value nick="blue" value="1"/></enum>
  <schema id="org.k.app" path="/org/k/app/">
    <key name="name" type="s"><default>'anon'</default><summary>The name</summary>
      <description>Name of the user</description></key>
    <key name="count" type="i"><default>5</default><range min="0" max="10"/><summary>How many</summary></key>
    <key name="colour" enum="org.k.Colour"><default>'red'</default></key>
    <key name="sizes" type="ai"><default>[1, 2]</default></key>
    <child name="fixed" schema="org.k.fixed"/>
    <child name="prefs" schema="org.k.prefs"/>
  </schema>
  <schema id="org.k.fixed" path="/org/k/app/fixed/">
    <key name="on" type="b"><default>true</default></key>
  </schema>
  <schema id="org.k.prefs">
    <key name="level" type="i"><default>1</default></key>
    <child name="deep" schema="org.k.deep"/>
  </schema>
  <schema id="org.k.deep">
    <key name="depth" type="i"><default>0</default></key>
  </schema>
</schemalist>
)";

// Gives the tests a compiled copy of kSchemas and one environment, env_, for kvconf, the Python
// reader and the monitor. Values pass between these processes through the keyfile backend's file,
// so what one sets the next can read.
class Kvconf : public testing::Test {
 protected:
  void SetUp() override {
    write_file(schemas_ / "k.gschema.xml", kSchemas);
    RunResult compiled = run_program(PROGRAM_PREFS_DB_BUILD, {schemas_.path().string()});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // Without a named backend GIO picks one by its own priorities, and the processes might not
    // share a store. The second variable adds the compiled schemas to GIO's default source, so
    // commands find them without --schemadir.
    env_.env["GSETTINGS_BACKEND"] = "keyfile";
    env_.env["GSETTINGS_SCHEMA_DIR"] = schemas_.path().string();
  }

  RunResult kvconf(const std::vector<std::string> &args) { return run_program(PROGRAM_KVCONF, args, env_); }

  // Expects the whole output of a successful command.
  void expect_output(const std::vector<std::string> &args, const std::string &out) {
    RunResult result = kvconf(args);
    EXPECT_EQ(result.out, out) << args[0];
    EXPECT_EQ(result.err, "") << args[0];
    EXPECT_EQ(result.status, 0) << args[0];
  }

  // The message must match to the last newline and nothing may reach standard output. Errors whose
  // wording comes partly from elsewhere are checked by hand in the tests.
  void expect_error(const std::vector<std::string> &args, const std::string &err) {
    RunResult result = kvconf(args);
    EXPECT_EQ(result.err, err) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_EQ(result.status, 1) << args[0];
  }

  // Asks GIO in another process for a value.
  std::string gio_value(const std::string &schema, const std::string &path, const std::string &key) {
    // The arguments are pasted between single quotes in Python source, so they must hold no quote
    // or backslash. print_(True) asks for type annotations, but GVariant text needs none for a
    // string, a boolean or a 32-bit integer: they come out as 'hello', true and 5.
    std::string script = "from gi.repository import Gio\n"
                         "s = Gio.Settings.new_with_path('" + schema + "', '" + path + "')\n"
                         "print(s.get_value('" + key + "').print_(True))\n";
    RunResult result = run_program("/usr/bin/python3", {"-c", script}, env_);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  TempDir schemas_;
  RunOptions env_;
};

constexpr char kGeneralUsage[] =
    "Usage:\n  kvconf --version\n  kvconf [--schemadir SCHEMADIR] COMMAND [ARGS…]\n\nCommands:\n"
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
    "\nUse “kvconf help COMMAND” to get detailed help.\n\n";

constexpr char kGetUsage[] =
    "Usage:\n  kvconf [--schemadir SCHEMADIR] get SCHEMA[:PATH] KEY\n\nGet the value of KEY\n\n"
    "Arguments:\n  SCHEMADIR A directory to search for additional schemas\n"
    "  SCHEMA    The name of the schema\n  PATH      The path, for relocatable schemas\n"
    "  KEY       The key within the schema\n\n";

TEST_F(Kvconf, UsageRequestedAndAsAnError) {
  expect_output({"help"}, kGeneralUsage);
  expect_output({"help", "get"}, kGetUsage);
  // The description of monitor ends in a newline of its own, hence two blank lines before
  // Arguments here and one in kGetUsage.
  expect_output({"help", "monitor"},
                "Usage:\n  kvconf [--schemadir SCHEMADIR] monitor SCHEMA[:PATH] [KEY]\n\nMonitor KEY for changes.\n"
                "If no KEY is specified, monitor all keys in SCHEMA.\nUse ^C to stop monitoring.\n\n\n"
                "Arguments:\n  SCHEMADIR A directory to search for additional schemas\n"
                "  SCHEMA    The name of the schema\n  PATH      The path, for relocatable schemas\n"
                "  KEY       The (optional) key within the schema\n\n");
  expect_output({"help", "help"},
                "Usage:\n  kvconf [--schemadir SCHEMADIR] help [COMMAND]\n\nPrint help\n\n"
                "Arguments:\n  SCHEMADIR A directory to search for additional schemas\n"
                "  COMMAND   The (optional) command to explain\n\n");
  // Neither helper fits: the text goes to standard output, as for other help, but the status is 1.
  RunResult unknown_help = kvconf({"help", "frobnicate"});
  EXPECT_EQ(unknown_help.out, std::string("Unknown command frobnicate\n\n") + kGeneralUsage);
  EXPECT_EQ(unknown_help.status, 1);

  // As an error the usage goes to standard error with one more newline than help prints.
  expect_error({}, std::string(kGeneralUsage) + "\n");
  expect_error({"frobnicate"}, std::string("Unknown command frobnicate\n\n") + kGeneralUsage + "\n");
  expect_error({"get", "org.k.app"}, std::string(kGetUsage) + "\n");
  expect_error({"list-schemas", "--print-nothing"},
               "Usage:\n  kvconf [--schemadir SCHEMADIR] list-schemas [--print-paths]\n\n"
               "List the installed (non-relocatable) schemas\n\nArguments:\n"
               "  SCHEMADIR A directory to search for additional schemas\n\n\n");
}

TEST_F(Kvconf, VersionIsTheRunningGlibs) {
  // These are GLib's run-time variables, not the macros fixed at compile time, so the expectation
  // follows the library the test has loaded. It holds as long as kvconf loads the same one.
  expect_output({"--version"}, std::to_string(glib_major_version) + "." + std::to_string(glib_minor_version) + "." +
                                   std::to_string(glib_micro_version) + "\n");
}

TEST_F(Kvconf, SchemaSources) {
  // The first expectation also depends on the machine's standard data directories holding no
  // compiled schemas.
  env_.env.erase("GSETTINGS_SCHEMA_DIR");
  expect_error({"list-schemas"}, "No schemas installed\n");
  expect_output({"--schemadir", schemas_.path().string(), "list-keys", "org.k.fixed"}, "on\n");
  // This directory is never created. Just the start of the message is compared, because the rest
  // is the reason given by the failed load.
  RunResult missing = kvconf({"--schemadir", (schemas_ / "none").string(), "list-keys", "org.k.fixed"});
  EXPECT_TRUE(missing.err.starts_with("Could not load schemas from " + (schemas_ / "none").string() + ": "))
      << missing.err;
  EXPECT_EQ(missing.status, 1);
}

TEST_F(Kvconf, SchemaPathAndKeyChecks) {
  // Each row breaks one rule: a/ lacks the leading slash, /a the trailing one. A colon with
  // nothing after it is an empty path, whereas no colon at all is a missing path and gets a
  // different message.
  struct Case {
    std::vector<std::string> args;
    const char *err;
  } cases[] = {
      {{"get", "", "name"}, "Empty schema name given\n"},
      {{"get", "org.k.none", "name"}, "No such schema “org.k.none”\n"},
      {{"get", "org.k.none:/a/", "name"}, "No such schema “org.k.none”\n"},
      {{"get", "org.k.app:/a/b/", "name"}, "Schema “org.k.app” is not relocatable (path must not be specified)\n"},
      {{"get", "org.k.prefs:", "level"}, "Empty path given.\n"},
      {{"get", "org.k.prefs:a/", "level"}, "Path must begin with a slash (/)\n"},
      {{"get", "org.k.prefs:/a", "level"}, "Path must end with a slash (/)\n"},
      {{"get", "org.k.prefs:/a//b/", "level"}, "Path must not contain two adjacent slashes (//)\n"},
      {{"get", "org.k.prefs", "level"}, "Schema “org.k.prefs” is relocatable (path must be specified)\n"},
      {{"get", "org.k.app", "nothing"}, "No such key “nothing”\n"},
  };
  for (const Case &c : cases) expect_error(c.args, c.err);
  // Commands without a settings object take a relocatable schema alone.
  expect_output({"list-keys", "org.k.prefs"}, "level\n");
}

TEST_F(Kvconf, Listings) {
  expect_output({"list-schemas"}, "org.k.app\norg.k.fixed\n");
  expect_output({"list-schemas", "--print-paths"}, "org.k.app /org/k/app/\norg.k.fixed /org/k/app/fixed/\n");
  expect_output({"list-relocatable-schemas"}, "org.k.deep\norg.k.prefs\n");
  expect_output({"list-keys", "org.k.app"}, "colour\ncount\nname\nsizes\n");
  // A child with a fixed path is shown by its id alone. For a relocatable child the path is the
  // parent's path plus the child's name: /org/k/app/ and prefs/ give /org/k/app/prefs/.
  expect_output({"list-children", "org.k.app"}, "fixed   org.k.fixed\nprefs   org.k.prefs:/org/k/app/prefs/\n");
  const std::string app =
      "org.k.app colour 'red'\norg.k.app count 5\norg.k.app name 'anon'\norg.k.app sizes [1, 2]\n";
  // The walk goes below direct children, unlike reset-recursively: org.k.deep is reached through
  // org.k.prefs.
  expect_output({"list-recursively", "org.k.app"},
                app + "org.k.fixed on true\norg.k.prefs level 1\norg.k.deep depth 0\n");
  // The fixed-path child is listed once, on its own.
  expect_output({"list-recursively"}, app + "org.k.prefs level 1\norg.k.deep depth 0\norg.k.fixed on true\n");
}

TEST_F(Kvconf, AListingThatStandardOutputRefusedIsAFailure) {
  RunResult r = run_program("/bin/sh", {"-c", "exec \"$0\" list-recursively > /dev/full", PROGRAM_KVCONF}, env_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error writing output\n");
}

TEST_F(Kvconf, KeyQueries) {
  expect_output({"get", "org.k.app", "sizes"}, "[1, 2]\n");
  expect_output({"get", "org.k.prefs:/p/", "level"}, "1\n");
  expect_output({"range", "org.k.app", "name"}, "type s\n");
  expect_output({"range", "org.k.app", "sizes"}, "type ai\n");
  expect_output({"range", "org.k.app", "count"}, "range i 0 10\n");
  expect_output({"range", "org.k.app", "colour"}, "enum\n'red'\n'blue'\n");
  expect_output({"describe", "org.k.app", "name"}, "Name of the user\n");
  // With no description to print, the summary takes its place.
  expect_output({"describe", "org.k.app", "count"}, "How many\n");
  expect_output({"writable", "org.k.app", "name"}, "true\n");
}

TEST_F(Kvconf, SetIsSeenByGioInAnotherProcess) {
  // A bare hello is not GVariant text for a string, yet kvconf has to accept it as one.
  expect_output({"set", "org.k.app", "name", "hello"}, "");
  EXPECT_EQ(gio_value("org.k.app", "/org/k/app/", "name"), "'hello'\n");
  // Text that is already a quoted string must be parsed, not quoted again; the quotes in the
  // output of get come from printing the value.
  expect_output({"set", "org.k.app", "name", "'quoted'"}, "");
  expect_output({"get", "org.k.app", "name"}, "'quoted'\n");
  expect_output({"set", "org.k.prefs:/p/", "level", "8"}, "");
  EXPECT_EQ(gio_value("org.k.prefs", "/p/", "level"), "8\n");
  expect_output({"set", "org.k.app", "colour", "blue"}, "");
  EXPECT_EQ(gio_value("org.k.app", "/org/k/app/", "colour"), "'blue'\n");

  expect_error({"set", "org.k.app", "count", "11"}, "The provided value is outside of the valid range\n");
  expect_error({"set", "org.k.app", "colour", "green"}, "The provided value is outside of the valid range\n");
  RunResult unparsable = kvconf({"set", "org.k.app", "count", "many"});
  EXPECT_NE(unparsable.err.find("many"), std::string::npos) << unparsable.err;
  EXPECT_EQ(unparsable.status, 1);
  // The opening quote has no partner, so this must be refused and not stored as a bare word.
  RunResult bad_quote = kvconf({"set", "org.k.app", "name", "'open"});
  EXPECT_EQ(bad_quote.status, 1);
  // Refused sets must leave the store alone: count still has its default 5, and name the value of
  // the last successful set.
  EXPECT_EQ(gio_value("org.k.app", "/org/k/app/", "count"), "5\n");
  EXPECT_EQ(gio_value("org.k.app", "/org/k/app/", "name"), "'quoted'\n");

  expect_output({"reset", "org.k.app", "name"}, "");
  EXPECT_EQ(gio_value("org.k.app", "/org/k/app/", "name"), "'anon'\n");
}

TEST_F(Kvconf, ResetRecursivelyStopsAtDirectChildren) {
  expect_output({"set", "org.k.app", "count", "7"}, "");
  expect_output({"set", "org.k.fixed", "on", "false"}, "");
  // The paths must be the ones the child links produce, /org/k/app/ plus prefs/ and then deep/. At
  // another path the value would not belong to a child of org.k.app.
  expect_output({"set", "org.k.prefs:/org/k/app/prefs/", "level", "3"}, "");
  expect_output({"set", "org.k.deep:/org/k/app/prefs/deep/", "depth", "4"}, "");
  expect_output({"reset-recursively", "org.k.app"}, "");
  EXPECT_EQ(gio_value("org.k.app", "/org/k/app/", "count"), "5\n");
  EXPECT_EQ(gio_value("org.k.fixed", "/org/k/app/fixed/", "on"), "true\n");
  EXPECT_EQ(gio_value("org.k.prefs", "/org/k/app/prefs/", "level"), "1\n");
  EXPECT_EQ(gio_value("org.k.deep", "/org/k/app/prefs/deep/", "depth"), "4\n");
}

// Reads what the process wrote within a short wait; empty when nothing came.
std::string read_available(int fd) {
  pollfd ready{fd, POLLIN, 0};
  // Waits up to 200 milliseconds, so that the read below does not block on a silent monitor. A
  // timeout (0) and a poll error (-1) both give an empty string.
  if (poll(&ready, 1, 200) <= 0) return "";
  char buffer[4096];
  // One read takes what is there, up to 4096 bytes, and may stop in the middle of a line. Callers
  // therefore append the pieces and search the joined text.
  ssize_t count = read(fd, buffer, sizeof buffer);
  return count > 0 ? std::string(buffer, count) : "";
}

TEST_F(Kvconf, MonitorSeesChangesMadeThroughGio) {
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  // The launcher knows nothing of env_; without these variables the monitor would look for other
  // schemas and might watch another store.
  for (const auto &[name, value] : env_.env) g_subprocess_launcher_setenv(launcher, name.c_str(), value->c_str(), TRUE);
  GError *error = nullptr;
  GSubprocess *monitor =
      g_subprocess_launcher_spawn(launcher, &error, PROGRAM_KVCONF, "monitor", "org.k.app", "count", nullptr);
  ASSERT_NE(monitor, nullptr) << error->message;
  // The descriptor belongs to the pipe stream of monitor, so it must not be used once monitor is
  // released.
  int fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(monitor)));

  // This process writes through GIO's own keyfile backend into the same file.
  std::string keyfile = std::string(g_get_user_config_dir()) + "/glib-2.0/settings/keyfile";
  // The file name has to be the keyfile backend's default, since the monitor chooses its backend
  // by environment and is given no name. The root path / covers the paths of all the schemas.
  GSettingsBackend *backend = g_keyfile_settings_backend_new(keyfile.c_str(), "/", nullptr);
  GSettingsSchemaSource *source =
      g_settings_schema_source_new_from_directory(schemas_.path().c_str(), nullptr, FALSE, &error);
  GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.k.app", FALSE);
  GSettings *settings = g_settings_new_full(schema, backend, nullptr);

  // The monitor may not be listening yet: change the value until it reports.
  std::string seen;
  // Alternating 8 and 9 makes each write a real change; repeating one value might notify nobody. A
  // silent monitor gets 50 waits of 200 milliseconds, about 10 seconds, before the loop gives up.
  for (int attempt = 0; attempt < 50 && seen.find("count: ") == std::string::npos; ++attempt) {
    g_settings_set_int(settings, "count", attempt % 2 == 0 ? 8 : 9);
    g_settings_sync();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    seen += read_available(fd);
  }
  // Written ahead of the final count, so that a wrongly reported name has its chance to appear
  // before the line that ends the wait.
  g_settings_set_string(settings, "name", "ignored by a key monitor");
  g_settings_set_int(settings, "count", 3);
  g_settings_sync();
  // Searching for the newline too waits for the whole line, which the reads may deliver in pieces.
  for (int wait = 0; wait < 50 && seen.find("count: 3\n") == std::string::npos; ++wait) seen += read_available(fd);
  // How fast the monitor starts decides which write it reports first, so 8 and 9 are both
  // accepted.
  EXPECT_TRUE(seen.starts_with("count: 8\n") || seen.starts_with("count: 9\n")) << seen;
  EXPECT_TRUE(seen.ends_with("count: 3\n")) << seen;
  EXPECT_EQ(seen.find("name"), std::string::npos) << seen;

  // The monitor runs until it is stopped, so it is killed, and the wait collects it before its
  // object is released.
  g_subprocess_force_exit(monitor);
  g_subprocess_wait(monitor, nullptr, nullptr);
  g_object_unref(monitor);
  g_object_unref(launcher);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  g_settings_schema_source_unref(source);
  g_object_unref(backend);
}

}  // namespace
