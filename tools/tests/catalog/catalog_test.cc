// tlx-catalog end to end: the built program on private registries made of
// fixture plug-ins, comparing whole outputs and exit statuses.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::BytesEqual;
using tlx::test::RunOptions;
using tlx::test::RunResult;

// A parent gets only the low eight bits of an exit status, so a return of -1 arrives as 255.
constexpr int kFailure = 255;  // the tool's -1

// A new fixture object, and so a new temporary directory, serves each test: the plug-in folder
// starts empty and there is no registry yet. A test copies modules in with add() or
// add_standard(), then runs the tool as a child process through catalog(), and compares its output
// with literal text or with a file read by expected(). Runs within one test share the registry
// file, so what the first one scans and stores is there for those that follow.
class CatalogTest : public testing::Test {
 protected:
  // The folder has to exist before add(), as copy_file makes no missing parent directories.
  void SetUp() override { fs::create_directories(plugins()); }

  fs::path plugins() const { return temp_ / "plugins"; }

  // The name in the folder is the caller's choice and may differ from the plug-in's own: a-old.so
  // holds fixture-old. A name can be used once in a test, since copy_file throws when the target
  // exists.
  void add(const char *module, const std::string &as) { fs::copy_file(module, plugins() / as); }

  // The plug-ins most tests need.
  void add_standard() {
    add(PROGRAM_FIXTURE_KITCHEN, "fixture-kitchen.so");
    add(PROGRAM_FIXTURE_CODECS, "fixture-codecs.so");
    add(PROGRAM_FIXTURE_SHAPES, "fixture-shapes.so");
  }

  // An entry without a value stands for a variable to be removed, which is not the same as an
  // empty one: TLX_CATALOG_NO_COLORS turns colour off even when it is empty, so clearing it takes
  // nullopt.
  RunOptions options() const {
    RunOptions o;
    o.env["TLX_PLUGIN_PATH"] = plugins().string();
    // Kept beside the plug-in folder, so that a run does not read or write the user's registry and
    // a second run of the same test finds the first one's.
    o.env["TLX_REGISTRY"] = (temp_ / "registry.bin").string();
    o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    o.env["TLX_CATALOG_NO_COLORS"] = std::nullopt;
    o.env["TLX_DEBUG"] = std::nullopt;
    return o;
  }

  RunResult catalog(const std::vector<std::string> &args, RunOptions o) {
    return tlx::test::run_program(PROGRAM_TLX_CATALOG, args, o);
  }
  RunResult catalog(const std::vector<std::string> &args) { return catalog(args, options()); }

  // An expected output, with @PLUGINS@ standing for this test's plug-in directory.
  std::string expected(const std::string &name) const {
    std::string text = tlx::test::read_file(fs::path(TLX_CATALOG_EXPECTED_DIR) / name);
    const std::string marker = "@PLUGINS@";
    // The search goes on at the start of the text just put in, not behind it, so the loop ends
    // only if the plug-in path does not itself contain the marker.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, marker.size(), plugins().string());
    }
    return text;
  }

  tlx::test::TempDir temp_;
};

// Rows that ask for existence tell three results apart: 0 for found, 1 for missing, 2 for present
// but too old. Version 1.28.9 asked of a 1.28.8 element gives 2, while 2.0 asked of an unknown
// name gives 1, so presence is settled before the version. Usage and lookup errors give kFailure.
TEST_F(CatalogTest, CommandLineChecksAndExitStatuses) {
  add_standard();
  // The dynamic loader calls a file smaller than an ELF header too short; 200 bytes get past that
  // check and reach the "invalid ELF header" message expected below.
  tlx::test::write_file(plugins() / "notes.txt", std::string(200, 'x'));  // long enough to have a header
  std::string not_a_module = (plugins() / "notes.txt").string();
  // Both outputs are std::string, not literals, because some rows build their text from paths
  // known only at run time.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"--version"}, "tlx-catalog version 1.28.8\nTelixa 1.28.8\nUnknown package origin\n", "", 0},
      {{"-a", "--version", "fxkitchen"}, "tlx-catalog version 1.28.8\nTelixa 1.28.8\nUnknown package origin\n", "",
       0},
      {{"-a", "fxkitchen"}, "", "-a requires no extra arguments\n", kFailure},
      {{"-a", "--atleast-version", "x", "fxkitchen"}, "", "-a requires no extra arguments\n", kFailure},
      {{"-u", "fxkitchen"}, "", "-u requires no extra arguments\n", kFailure},
      {{"--atleast-version", "1", "fxkitchen"}, "", "Can't parse version '1' passed to --atleast-version\n", kFailure},
      {{"--exists"}, "", "--exists requires an extra command line argument\n", kFailure},
      {{"--exists", "--plugin", "fixture-kitchen"}, "", "Checking for plugins is not supported yet\n", kFailure},
      {{"--exists", "fxkitchen"}, "", "", 0},
      {{"--exists", "fxkitchen", "nosuchthing"}, "", "", 0},  // the first word is checked
      {{"--exists", "nosuchthing", "fxkitchen"}, "", "", 1},
      {{"--exists", "fxkitchen-typefind"}, "", "", 0},
      {{"--atleast-version", "1.28", "fxkitchen"}, "", "", 0},  // implies --exists, micro 0
      {{"--atleast-version", "1.28.8", "fxkitchen"}, "", "", 0},
      {{"--atleast-version", "1.28.9", "fxkitchen"}, "", "", 2},
      {{"--atleast-version", "2.0", "nosuchthing"}, "", "", 1},
      {{"--sort", "size"}, "", "Error initializing: Error parsing option --sort\n", kFailure},
      {{"nosuchthing"}, "", "No such element or plugin 'nosuchthing'\n", kFailure},
      {{"--plugin", "fxkitchen"}, "", "No such element or plugin 'fxkitchen'\n", kFailure},
      // An element that can't be created: its page fails, and no plug-in has its name.
      {{"fxabstract"}, "couldn't construct element for some reason\n", "No such element or plugin 'fxabstract'\n",
       kFailure},
      {{"fxabstracttracer"}, "couldn't construct tracer for some reason\n",
       "No such element or plugin 'fxabstracttracer'\n", kFailure},
      {{not_a_module}, "",
       "Could not load plugin file: Opening module failed: " + not_a_module + ": invalid ELF header\n", kFailure},
      {{plugins().string()}, "", "Could not load plugin file: " + plugins().string() + " is a directory\n",
       kFailure},
      {{"/dev/null"}, "", "Could not load plugin file: /dev/null is not a regular file\n", kFailure},
  };
  for (const Case &c : cases) {
    // All rows go through the same three expectations, so a failure needs the arguments to show
    // which row it belongs to.
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult result = catalog(c.args);
    EXPECT_TRUE(BytesEqual(c.out, result.out));
    EXPECT_TRUE(BytesEqual(c.err, result.err));
    EXPECT_EQ(result.status, c.status);
  }
}

// The rows share one registry, built by the run of the first. It covers a module that ends up on
// the blacklist, b-crash.so, and still standard error must stay empty and the status 0 in all of
// them.
TEST_F(CatalogTest, FeatureListWithFiltersSortingAndBlacklist) {
  add_standard();
  add(PROGRAM_FIXTURE_OLD, "a-old.so");
  add(PROGRAM_FIXTURE_CRASH, "b-crash.so");
  struct Case {
    std::vector<std::string> args;
    const char *expected;
  } cases[] = {
      {{}, "list.txt"},
      {{"--sort", "none"}, "list-unsorted.txt"},
      {{"--types", "codec/encoder"}, "list-encoders.txt"},
      {{"-b"}, "blacklist.txt"},
      {{"-u"}, "uri-handlers.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    RunResult result = catalog(c.args);
    EXPECT_TRUE(BytesEqual(expected(c.expected), result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

// With nothing blacklisted the total ends after the feature count, and counts of one take the
// singular.
TEST_F(CatalogTest, ListWithoutBlacklistShowsNoBlacklistCount) {
  add(PROGRAM_FIXTURE_OLD, "a-old.so");
  RunResult result = catalog({});
  EXPECT_TRUE(BytesEqual("fixture-old:  fxoldsink: Old fixture sink\n\nTotal count: 1 plugin, 1 feature\n", result.out));
}

// One word is enough to choose the kind of page: fxkitchen names an element, fixture-kitchen a
// plug-in, fxkitchen-typefind a typefinder and fxtracer a tracer.
TEST_F(CatalogTest, WholePages) {
  add_standard();
  struct Case {
    std::vector<std::string> args;
    const char *expected;
  } cases[] = {
      {{"fxkitchen"}, "element-fxkitchen.txt"},
      {{"fixture-kitchen"}, "plugin-fixture-kitchen.txt"},
      {{"fxkitchen-typefind"}, "typefind-fxkitchen.txt"},
      {{"fxbare-typefind"}, "typefind-fxbare.txt"},
      {{"fxtracer"}, "tracer-fxtracer.txt"},
      {{"fxurisink"}, "element-fxurisink.txt"},
      {{"fxfullbin"}, "element-fxfullbin.txt"},
      {{"fxplain"}, "element-fxplain.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    RunResult result = catalog(c.args);
    EXPECT_TRUE(BytesEqual(expected(c.expected), result.out));
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(CatalogTest, DocumentationLinesFollowTheBuildSettings) {
  add_standard();
  // fxplain names its own documentation and fxhidden is left out; the
  // plug-in of both is documented.
  EXPECT_EQ(catalog({"fxplain"}).out.find("  Documentation            https://docs.telixa.invalid/plugins/fixture-shapes/fx"),
            std::string::npos);
  // Two searches pin down the link of fxhidden: this one rules out a page of its own, and the
  // next, by its newline right after the slash, requires the link to stop at the plug-in's folder.
  EXPECT_EQ(catalog({"fxhidden"}).out.find("/fixture-shapes/fxhidden.html"), std::string::npos);
  EXPECT_NE(catalog({"fxhidden"}).out.find("  Documentation            https://docs.telixa.invalid/plugins/fixture-shapes/\n"),
            std::string::npos);
  // An empty bin has no Children section.
  EXPECT_EQ(catalog({"fxemptybin"}).out.find("Children"), std::string::npos);
}

// A list or page that standard output did not take is a failure.
TEST_F(CatalogTest, AFailedWriteOfTheOutputIsAFailure) {
  add_standard();
  // No arguments gives the list and a name gives a page, so both kinds of output meet the failing
  // write.
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"fxkitchen"}}) {
    // After -c and the script, sh takes the next word as $0 and the rest as $@, so the tool gets
    // its arguments unchanged. exec puts the tool in the shell's place, which makes the status its
    // own. /dev/full refuses writes with "no space left"; only standard output goes there, so the
    // error message can still be read.
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" > /dev/full", PROGRAM_TLX_CATALOG};
    words.insert(words.end(), args.begin(), args.end());
    RunResult result = tlx::test::run_program("/bin/sh", words, options());
    EXPECT_EQ(result.status, kFailure);
    EXPECT_EQ(result.err, "Error writing output\n");
  }
}

// fixture-old is not copied into the plug-in folder here; its path on the command line is the only
// way to it, for the page as well as for the install information.
TEST_F(CatalogTest, ModuleFileOutsideThePathIsLoadedForItsPage) {
  add_standard();
  RunResult result = catalog({PROGRAM_FIXTURE_OLD});
  EXPECT_NE(result.out.find("  Filename                 " PROGRAM_FIXTURE_OLD "\n"), std::string::npos);
  EXPECT_NE(result.out.find("  fxoldsink: Old fixture sink\n"), std::string::npos);
  EXPECT_EQ(result.status, 0);
  RunResult install = catalog({"--print-plugin-auto-install-info", PROGRAM_FIXTURE_OLD});
  EXPECT_EQ(install.out, "element-fxoldsink\n");
}

// a-old.so alone gives a registry of one plug-in with one feature, so the expected text stays at
// what that one has to show.
TEST_F(CatalogTest, PrintAllPrefixesEveryLineOfEachPage) {
  add(PROGRAM_FIXTURE_OLD, "a-old.so");
  RunResult result = catalog({"-a"});
  EXPECT_TRUE(BytesEqual(expected("print-all-old.txt"), result.out));
  EXPECT_EQ(result.status, 0);
}

TEST_F(CatalogTest, FirstRunScansThroughTheWorkerAndTheSecondReadsTheCache) {
  add(PROGRAM_FIXTURE_OLD, "a-old.so");
  add(PROGRAM_FIXTURE_CRASH, "b-crash.so");
  RunOptions logged = options();
  // Logging goes to standard error, where the line about the worker starting is the evidence that
  // a scan took place.
  logged.env["TLX_DEBUG"] = "*:4";
  RunResult first = catalog({"-b"}, logged);
  EXPECT_NE(first.err.find("started plug-in load worker " PROGRAM_TLX_LOAD_WORKER), std::string::npos);
  EXPECT_NE(first.out.find("  b-crash.so\n"), std::string::npos);
  // The same registry file is used again. No worker may start, yet the blacklist must come out the
  // same, so the crashed module's entry has to be stored in the registry too.
  RunResult second = catalog({"-b"}, logged);
  EXPECT_EQ(second.err.find("started plug-in load worker"), std::string::npos);
  EXPECT_EQ(second.out, first.out);
}

TEST_F(CatalogTest, InstallInformationOfEveryCodecKind) {
  add_standard();
  RunResult result = catalog({"--print-plugin-auto-install-info", "fixture-codecs"});
  EXPECT_TRUE(BytesEqual(expected("install-fixture-codecs.txt"), result.out));
  // Standard error is searched for pieces, not compared whole, because GLib puts the process id
  // and the time in front of a failed assertion. Neither message changes the status.
  EXPECT_NE(result.err.find("Couldn't find static pad template for decoder 'fxparse'\n"), std::string::npos);
  EXPECT_NE(result.err.find("print_plugin_automatic_install_info_codecs: assertion 'klass != NULL' failed"),
            std::string::npos);
  EXPECT_EQ(result.status, 0);
}

TEST_F(CatalogTest, InstallInformationOfAllPluginsFollowsTheSortKey) {
  add_standard();
  add(PROGRAM_FIXTURE_OLD, "a-old.so");  // first in the registry, third by name
  // Runs the tool once for each name and joins the outputs. The run over all plug-ins must equal
  // these single runs in the right order, so no stored text is needed.
  auto lines_of = [&](const std::vector<const char *> &plugins) {
    std::string all;
    for (const char *plugin : plugins) {
      all += catalog({"--print-plugin-auto-install-info", plugin}).out;
    }
    return all;
  };
  RunResult sorted = catalog({"--print-plugin-auto-install-info"});
  std::string by_name = lines_of({"fixture-codecs", "fixture-kitchen", "fixture-old", "fixture-shapes"});
  EXPECT_TRUE(BytesEqual(by_name, sorted.out));
  EXPECT_EQ(sorted.status, 0);
  RunResult unsorted = catalog({"--print-plugin-auto-install-info", "--sort", "none"});
  std::string by_registry = lines_of({"fixture-old", "fixture-codecs", "fixture-kitchen", "fixture-shapes"});
  EXPECT_TRUE(BytesEqual(by_registry, unsorted.out));
}

TEST_F(CatalogTest, FeatureThatNoLongerLoadsFallsBackToThePluginPage) {
  add(PROGRAM_FIXTURE_FLAKY, "fxflaky.so");
  // This run has to come first and succeed: it stores the feature in the registry while the module
  // still loads. With TLX_FIXTURE_FAIL set from the start, there would be no known feature to fall
  // back from.
  ASSERT_EQ(catalog({"--exists", "fxflaky"}).status, 0);  // the registry, built while it loads
  RunOptions failing = options();
  failing.env["TLX_FIXTURE_FAIL"] = "1";
  RunResult result = catalog({"fxflaky"}, failing);
  EXPECT_TRUE(BytesEqual(expected("flaky-fallback.txt"), result.out));
  EXPECT_EQ(result.status, 0);
  // Without a plug-in of their name, the other pages end the run.
  struct Case {
    const char *name;
    const char *out;
  } cases[] = {
      {"fxflaky-typefind", "typefind plugin couldn't be loaded\n"},
      {"fxflaky-tracer", "tracer plugin couldn't be loaded\n"},
  };
  // The load failure is told on standard output; the word is then tried as a plug-in name, and
  // that miss gives the error and the status.
  for (const Case &c : cases) {
    RunResult page = catalog({c.name}, failing);
    EXPECT_EQ(page.out, c.out);
    EXPECT_EQ(page.err, std::string("No such element or plugin '") + c.name + "'\n");
    EXPECT_EQ(page.status, kFailure);
  }
}

TEST_F(CatalogTest, PluginPageWithStatusNotesAndEveryFeatureKind) {
  add(PROGRAM_FIXTURE_ALPHA, "fixture-alpha.so");
  RunResult result = catalog({"fixture-alpha"});
  EXPECT_TRUE(BytesEqual(expected("plugin-fixture-alpha.txt"), result.out));
  EXPECT_EQ(result.status, 0);
}

// Runs the catalog on a pseudo-terminal and returns what it wrote there.
std::string run_on_terminal(const std::vector<std::string> &args, const RunOptions &o) {
  int master = -1;
  // The child gets the new terminal as standard input, output and error, so the tool finds itself
  // on a terminal and both its outputs arrive mixed in one stream.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Runs in the child only, so the test program's own environment stays as it was.
    for (const auto &[name, value] : o.env) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::vector<char *> argv;
    // The pointers borrow the strings of args, which live until execv replaces the process.
    // args[0] must be a path, as execv does not search PATH.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the destructors and exit handlers of the test
    // program, of which the child is a copy.
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    out.append(buffer, static_cast<size_t>(n));
  }
  // Reading is finished before the wait; a child blocked on a full terminal buffer would otherwise
  // not come to its end.
  close(master);
  waitpid(pid, nullptr, 0);
  return out;
}

TEST_F(CatalogTest, ColourOnlyOnATerminalWithoutTheVariable) {
  add(PROGRAM_FIXTURE_OLD, "a-old.so");
  std::vector<std::string> args{PROGRAM_TLX_CATALOG, "fxoldsink"};
  EXPECT_NE(run_on_terminal(args, options()).find("\033[33mFactory Details:\033[0m"), std::string::npos);
  RunOptions no_colors = options();
  // Empty on purpose: that the variable is set is enough, whatever its value.
  no_colors.env["TLX_CATALOG_NO_COLORS"] = "";
  EXPECT_EQ(run_on_terminal(args, no_colors).find('\033'), std::string::npos);
  // The variable is unset again in this run, so the option alone must stop the colour.
  args.push_back("--no-colors");
  EXPECT_EQ(run_on_terminal(args, options()).find('\033'), std::string::npos);
  // Even when asked for by option, colour stays out of output that is not a terminal.
  RunResult piped = catalog({"--color", "fxoldsink"});
  EXPECT_EQ(piped.out.find('\033'), std::string::npos);
}

}  // namespace
