// End-to-end tests of libquery: the built program runs on metadata files
// written by each test into two search directories, "first" and "second".
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tlx::test {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// The member order matters, since the tests fill it by position: output, error text, exit status.
struct Expected {
  std::string out;
  std::string err;
  int status;
};

// One test's package files, in a temporary directory of their own. Each query starts a new
// process, so a file that a test rewrites between two queries is read afresh by the second one.
class Tree {
 public:
  // Writes dir/file (dir "first" or "second").
  void add(const std::string &file, const std::string &text) {
    // Also makes nested directories. "first" and "second" exist only once a file has been put into
    // them, so many tests run with a search directory that is missing.
    std::filesystem::create_directories((dir_ / file).parent_path());
    write_file(dir_ / file, text);
  }

  // A package with the three fields checks want, and more lines.
  void package(const std::string &file, const std::string &version, const std::string &lines = "") {
    // The Name field follows the file name without its extension: second/u-uninstalled.lq is named
    // u-uninstalled.
    std::string name = std::filesystem::path(file).stem().string();
    // The extra lines come after the Version field, so a test can repeat a field by passing it
    // once more in lines.
    add(file, "Name: " + name + "\nDescription: the " + name + " package\nVersion: " + version + "\n" + lines);
  }

  std::string path(const std::string &file) const { return (dir_ / file).string(); }

  RunResult query(const std::vector<std::string> &args, const Env &extra = {}) const {
    return run_program(PROGRAM_LIBQUERY, args, options(extra));
  }

  // The query run by the shell after `setup` (such as a resource limit or a
  // redirection of standard output).
  RunResult query_after(const std::string &setup, const std::vector<std::string> &args) const {
    // "sh" becomes $0 and the program with its arguments becomes "$@", so the arguments need no
    // quoting. exec puts the program in the shell's place: it inherits the limit or redirection,
    // and the status is its own. If the setup fails, && keeps the program from running.
    std::vector<std::string> shell_args = {"-c", setup + " && exec \"$@\"", "sh", PROGRAM_LIBQUERY};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    return run_program("/bin/sh", shell_args, options({}));
  }

  RunOptions options(const Env &extra) const {
    RunOptions options;
    // "first" gets path position 1 and "second" position 2. LIBQUERY_LIBDIR is set as well,
    // because set_up_search_dirs falls back to the default search path when it is not.
    options.env = {
        {"LIBQUERY_PATH", path("first") + ";" + path("second")},
        {"LIBQUERY_LIBDIR", ""},
    };
    // These variables would change the results if they came in from the environment of whoever
    // runs the tests, so they are entered without a value.
    for (const char *name : {"LIBQUERY_DEBUG_SPEW", "LIBQUERY_SYSROOT_DIR", "LIBQUERY_LOG", "CPATH", "C_INCLUDE_PATH",
                             "CPP_INCLUDE_PATH", "INCLUDE", "LIBQUERY_SYSTEM_INCLUDE_PATH",
                             "LIBQUERY_SYSTEM_LIBRARY_PATH", "LIBQUERY_ALLOW_SYSTEM_CFLAGS",
                             "LIBQUERY_ALLOW_SYSTEM_LIBS", "LIBQUERY_DISABLE_UNINSTALLED", "LIBQUERY_TOP_BUILD_DIR"}) {
      options.env[name] = std::nullopt;
    }
    // Comes last, so a test's own setting wins over the ones above, the search path included.
    for (const auto &[name, value] : extra) options.env[name] = value;
    return options;
  }

  // The output and error text are compared byte by byte, so a stray warning fails a test too. The
  // checks do not stop at the first mismatch, and the arguments are joined into the failure
  // message to tell the calls of one test apart.
  void expect(const std::vector<std::string> &args, const Expected &expected, const Env &extra = {}) const {
    RunResult result = query(args, extra);
    std::string call;
    for (const std::string &arg : args) call += " " + arg;
    EXPECT_TRUE(BytesEqual(expected.out, result.out)) << "stdout of" << call;
    EXPECT_TRUE(BytesEqual(expected.err, result.err)) << "stderr of" << call;
    EXPECT_EQ(result.status, expected.status) << call;
  }

 private:
  TempDir dir_;
};

// Other compile flags come before -I, which is why -DX leads although b lists it second. b and a
// both give -DX; the two end up side by side and one is dropped.
TEST(Libquery, PrintsFlagsInDependencyAndPathOrder) {
  Tree tree;
  tree.package("first/b.lq", "1", "Requires: a\nCflags: -I/b -DX\nLibs: -L/lb -lb -pthread\n");
  tree.package("second/a.lq", "1", "Cflags: -I/a -DX\nLibs: -L/la -la\n");
  tree.expect({"--cflags", "b"}, {"-DX -I/b -I/a\n", "", 0});
  // -L directories move to the front of the link flags, while -pthread keeps its place between -lb
  // and -la.
  tree.expect({"--cflags", "--libs", "b"}, {"-DX -I/b -I/a -L/lb -L/la -lb -pthread -la\n", "", 0});
  tree.expect({"--libs-only-l", "b"}, {"-lb -la\n", "", 0});
  tree.expect({"--libs-only-L", "--libs-only-other", "b", "b"}, {"-L/lb -L/la -pthread\n", "", 0});
  tree.expect({"--cflags-only-I", "a", "a"}, {"-I/a\n", "", 0});

  // With a found in an earlier directory than b, path order puts its -I
  // first. Equal flags are dropped only when they are neighbours.
  Tree swapped;
  // The -D flags still follow the requirements, b before a, which gives -DX, then -DY -DX. The two
  // -DX are not neighbours, so both stay.
  swapped.package("second/b.lq", "1", "Requires: a\nCflags: -I/b -DX\n");
  swapped.package("first/a.lq", "1", "Cflags: -I/a -DY -DX\n");
  swapped.expect({"--cflags", "b"}, {"-DX -DY -DX -I/a -I/b\n", "", 0});
}

// d is required by both b and c but is printed once, behind the two packages that need it.
TEST(Libquery, WalksSharedRequirementsOnce) {
  Tree tree;
  tree.package("first/app.lq", "1", "Requires: b, c\nLibs: -lapp\n");
  tree.package("first/b.lq", "1", "Requires: d\nLibs: -lb\n");
  tree.package("first/c.lq", "1", "Requires: d\nLibs: -lc\n");
  tree.package("first/d.lq", "1", "Libs: -ld\n");
  tree.expect({"--libs", "app"}, {"-lapp -lb -lc -ld\n", "", 0});
  // A cycle back to b: the walk meets b first through d.
  tree.package("first/d.lq", "1", "Requires: b\nLibs: -ld\n");
  // Loading ends despite the cycle, because b is already in the table when d asks for it.
  tree.expect({"--libs", "app"}, {"-lapp -lc -ld -lb\n", "", 0});
  tree.expect({"--print-requires", "app", "d"}, {"b\nc\nb\n", "", 0});
}

// -I/usr/include goes as a system directory, but the same directory after -idirafter stays. Of the
// -L flags only "/usr/lib:/lib" is dropped: the lists are split on ';', so a text with a colon
// counts as one directory.
TEST(Libquery, RemovesSystemDirectoriesAndInsertsTheSysroot) {
  Tree tree;
  tree.package("first/s.lq", "1",
               "Cflags: -I/usr/include -I/opt/inc -isystem /x -idirafter /usr/include\n"
               "Libs: -L/usr/lib -L/lib -L/usr/lib:/lib -lz\n");
  tree.expect({"--cflags", "--libs", "s"}, {"-I/opt/inc -isystem /x -idirafter /usr/include -L/usr/lib -L/lib -lz\n", "", 0});
  // With this variable present, -I/usr/include is kept.
  tree.expect({"--cflags", "s"}, {"-I/usr/include -I/opt/inc -isystem /x -idirafter /usr/include\n", "", 0},
              {{"LIBQUERY_ALLOW_SYSTEM_CFLAGS", ""}});
  // The first variable replaces the built-in list and CPATH adds to it. Both -I directories are
  // named in CPATH, so neither is printed.
  tree.expect({"--cflags", "--libs", "s"}, {"-isystem /x -idirafter /usr/include -L/usr/lib -L/lib -lz\n", "", 0},
              {{"LIBQUERY_SYSTEM_INCLUDE_PATH", "/opt/none"}, {"CPATH", "/usr/include;/opt/inc"}});
  // The list has two entries, "/usr/lib" and "/usr/lib:/lib". Both matching flags go, and -L/lib
  // remains because no entry equals it.
  tree.expect({"--libs", "s"}, {"-L/lib -lz\n", "", 0}, {{"LIBQUERY_SYSTEM_LIBRARY_PATH", "/usr/lib;/usr/lib:/lib"}});
  // The Microsoft compiler's INCLUDE takes the place of the other compilers' variables.
  tree.expect({"--msvc-syntax", "--cflags", "s"}, {"-I/usr/include -isystem /x -idirafter /usr/include\n", "", 0},
              {{"LIBQUERY_SYSTEM_INCLUDE_PATH", "/none"}, {"INCLUDE", "/opt/inc"}, {"CPATH", "/usr/include"}});
  // The directories that are left get the sysroot in front, and those dropped without a sysroot
  // are dropped here too.
  tree.expect({"--cflags", "--libs", "s"},
              {"-IC:/sr/opt/inc -isystem C:/sr/x -idirafter C:/sr/usr/include -LC:/sr/usr/lib -LC:/sr/lib -lz\n", "", 0},
              {{"LIBQUERY_SYSROOT_DIR", "C:/sr"}});
  tree.expect({"--variable", "lq_sysrootdir", "s"}, {"C:/sr\n", "", 0}, {{"LIBQUERY_SYSROOT_DIR", "C:/sr"}});
}

TEST(Libquery, FollowsPrivateRequirementsForCompileFlagsAndStaticLinks) {
  Tree tree;
  tree.package("first/top.lq", "1",
               "Requires: pub\nRequires.private: priv\nCflags: -DTOP\nLibs: -ltop\nLibs.private: -lextra\n");
  tree.package("first/pub.lq", "1", "Cflags: -DPUB\nLibs: -lpub\n");
  tree.package("first/priv.lq", "1", "Cflags: -DPRIV\nLibs: -lpriv\n");
  tree.expect({"--cflags", "top"}, {"-DTOP -DPRIV -DPUB\n", "", 0});
  tree.expect({"--libs", "top"}, {"-ltop -lpub\n", "", 0});
  tree.expect({"--static", "--libs", "top"}, {"-ltop -lextra -lpriv -lpub\n", "", 0});
  // Prints priv alone, although the record's requires_private list also holds the public targets.
  tree.expect({"--print-requires-private", "top"}, {"priv\n", "", 0});
  tree.expect({"--print-requires", "--print-requires-private", "top"}, {"pub\npriv\n", "", 0});
}

// Version parts compare as numbers, so 1.9 is below 1.10 and fine accepts old. needs fails because
// 1.9 is below 2, and the hint about new versions uses the URL of old.
TEST(Libquery, ChecksRequiredVersionsConflictsAndFields) {
  Tree tree;
  tree.package("first/old.lq", "1.9", "URL: http://old.example\n");
  tree.package("first/needs.lq", "1", "Requires: old >= 2\n");
  tree.package("first/fine.lq", "1", "Requires: old >= 1.9, old < 1.10\n");
  tree.package("first/clash.lq", "3", "Requires: fine\nConflicts: old <= 1.9\n");
  tree.package("first/lost.lq", "1", "Requires: nowhere\n");
  tree.add("first/bare.lq", "Name: bare\nVersion: 1\n");
  tree.expect({"--libs", "needs"},
              {"", "Package 'needs' requires 'old >= 2' but version of old is 1.9\nYou may find new versions of old at http://old.example\n", 1});
  // The same failure as above, but --exists prints no errors and answers with the status alone.
  tree.expect({"--exists", "needs"}, {"", "", 1});
  tree.expect({"--libs", "fine"}, {"\n", "", 0});
  // clash does not require old itself. The conflict is found through fine, which does.
  tree.expect({"--libs", "clash"},
              {"", "Version 1.9 of old creates a conflict.\n(old <= 1.9 conflicts with clash 3)\n", 1});
  // Two messages in a row: locate_file explains the failed search, then resolve_requirements names
  // the package that asked.
  tree.expect({"--libs", "lost"},
              {"", "Package nowhere was not found in the libquery search path.\nPerhaps you should add the directory "
                   "containing `nowhere.lq'\nto the LIBQUERY_PATH environment variable\nPackage 'nowhere', required by "
                   "'lost', not found\n", 1});
  tree.expect({"--libs", "bare"}, {"", "Package 'bare' has no Description: field\n", 1});
  tree.expect({"--validate", "bare"}, {"", "Package 'bare' has no Description: field\n", 1});
  tree.expect({"--validate", "fine"}, {"", "", 0});
  // --print-errors brings back the message that --exists holds back; the next call sends the same
  // text to standard output.
  tree.expect({"--exists", "--print-errors", "bare"}, {"", "Package 'bare' has no Description: field\n", 1});
  tree.expect({"--libs", "--errors-to-stdout", "bare"}, {"Package 'bare' has no Description: field\n", "", 1});
}

// A miss normally prints the long explanation and then a closing line; --short-errors leaves just
// the closing line.
TEST(Libquery, AnswersRequestsForUnknownPackagesAndVersions) {
  Tree tree;
  tree.package("first/v.lq", "2.0-rc1", "URL: http://v.example\n");
  const std::string explanation =
      "Package nope was not found in the libquery search path.\nPerhaps you should add the directory containing "
      "`nope.lq'\nto the LIBQUERY_PATH environment variable\n";
  tree.expect({"--cflags", "nope"}, {"", explanation + "No package 'nope' found\n", 1});
  tree.expect({"--cflags", "--short-errors", "nope"}, {"", "No package 'nope' found\n", 1});
  tree.expect({"--exists", "nope"}, {"", "", 1});
  // A name with no output option behaves like --exists: silent, with the answer in the status.
  tree.expect({"nope"}, {"", "", 1});
  tree.expect({"v"}, {"", "", 0});
  // A requirement may be one argument or spread over three. Here v must be at least 2.0 and below
  // 2.0.1, and 2.0-rc1 lies between the two.
  tree.expect({"--exists", "v >= 2.0", "v", "<", "2.0.1"}, {"", "", 0});
  tree.expect({"--exists", "--atleast-version", "2.0", "v"}, {"", "", 0});
  // Separators do not count in the comparison, so 2.0.rc1 equals 2.0-rc1.
  tree.expect({"--exact-version=2.0.rc1", "v"}, {"", "", 0});
  tree.expect({"--max-version=1.9", "v"}, {"", "", 1});
  tree.expect({"--modversion", "v >= 3"},
              {"", "Requested 'v >= 3' but version of v is 2.0-rc1\nYou may find new versions of v at http://v.example\n", 1});
  tree.expect({"--modversion", "v >= nope"}, {"2.0-rc1\n", "", 0});  // "nope" is the version
  tree.expect({"--modversion", "v", ">="}, {"", "Comparison operator but no version after package name 'v' in file '(command line arguments)'\n", 1});
  tree.expect({}, {"", "Must specify package names on the command line\n", 1});
  tree.expect({"--modversion"}, {"", "Must specify package names on the command line\n", 1});
}

// The output option given first wins. A later one that does not fit is reported and ignored, and
// the status comes from the query that did run. --cflags and --libs may be combined.
TEST(Libquery, RefusesIncompatibleOutputOptions) {
  Tree tree;
  tree.package("first/p.lq", "1.5", "Cflags: -DP\nLibs: -lp\n");
  tree.expect({"--modversion", "--cflags", "p"}, {"1.5\n", "Ignoring incompatible output option \"--cflags\"\n", 0});
  tree.expect({"--cflags", "--libs", "--modversion", "p"},
              {"-DP -lp\n", "Ignoring incompatible output option \"--modversion\"\n", 0});
  // The status is 1 because 1.5 is below 2, not because of the ignored option.
  tree.expect({"--atleast-version=2", "--exists", "p"},
              {"", "Ignoring incompatible output option \"--exists\"\n", 1});
  // A version test may follow --exists, so --max-version is accepted and 1.5 passes it; the second
  // version test is the one refused.
  tree.expect({"--exists", "--max-version=2", "--exact-version=1.5", "p"},
              {"", "Ignoring incompatible output option \"--exact-version\"\n", 0});
  tree.expect({"--print-requires", "--variable=x", "p"}, {"", "Ignoring incompatible output option \"--variable\"\n", 0});
}

// No package file is written here: "libquery" is the record made by add_self_package. The expected
// version repeats kLibqueryVersion, so the two must be changed together.
TEST(Libquery, AnswersAboutItself) {
  Tree tree;
  tree.expect({"--version"}, {"0.29.2\n", "", 0});
  tree.expect({"--atleast-libquery-version=0.29"}, {"", "", 0});
  tree.expect({"--atleast-libquery-version", "1.0"}, {"", "", 1});
  tree.expect({"--modversion", "libquery"}, {"0.29.2\n", "", 0});
  tree.expect({"--print-provides", "libquery"}, {"libquery = 0.29.2\n", "", 0});
  RunResult help = tree.query({"--help"});
  EXPECT_EQ(help.status, 0);
  // Two lines of the help text are checked with their exact column spacing; the rest may change
  // freely.
  EXPECT_NE(help.out.find("  --define-variable=NAME=VALUE           set variable NAME to VALUE\n"), std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("  --msvc-syntax                          output -l and -L flags for the Microsoft compiler (cl)\n"),
            std::string::npos)
      << help.out;
}

// Quotes are removed and the pieces joined by a space, while a value with an unclosed quote is
// kept as written. Values from several packages share one line, and an unknown variable gives an
// empty one.
TEST(Libquery, ReadsVariables) {
  Tree tree;
  tree.package("first/var.lq", "1",
               "prefix=/opt/var\nlibdir=${prefix}/lib\nquoted=\"a b\" c\nbroken='open\nbuilddir=${lq_top_builddir}\n");
  tree.package("first/other.lq", "1", "libdir=/other\n");
  tree.expect({"--variable=libdir", "var", "other"}, {"/opt/var/lib /other\n", "", 0});
  tree.expect({"--variable=quoted", "var"}, {"a b c\n", "", 0});
  tree.expect({"--variable=broken", "var"}, {"'open\n", "", 0});
  tree.expect({"--variable=missing", "var"}, {"\n", "", 0});
  tree.expect({"--variable=builddir", "var"}, {"$(top_builddir)\n", "", 0});
  tree.expect({"--variable=builddir", "var"}, {"/build\n", "", 0}, {{"LIBQUERY_TOP_BUILD_DIR", "/build"}});
  // The variable's name is made of the package, var, and its variable, libdir, in capitals. Its
  // value replaces the one from the file.
  tree.expect({"--variable=libdir", "var"}, {"/env\n", "", 0}, {{"LIBQUERY_VAR_LIBDIR", "/env"}});
  // The new prefix takes effect before libdir is expanded, so /opt/var/lib becomes /new/lib.
  tree.expect({"--define-variable=prefix=/new", "--variable=libdir", "var"}, {"/new/lib\n", "", 0});
  tree.expect({"--define-variable", " prefix = /spaced", "--variable=prefix", "var"}, {"/spaced\n", "", 0});
  tree.expect({"--define-variable=prefix", "--variable=prefix", "var"},
              {"", "--define-variable argument does not have a value for the variable\n", 1});
  // lq_sysrootdir already has a global value, so define_global fails. Options act in the order
  // given: the message appears only when --print-errors stands before the definition.
  tree.expect({"--define-variable=lq_sysrootdir=/x", "--print-errors", "var"}, {"", "", 1});
  tree.expect({"--print-errors", "--define-variable=lq_sysrootdir=/x", "var"},
              {"", "Variable 'lq_sysrootdir' defined twice globally\n", 1});
  // Names are sorted within a package and a blank line separates packages. lqfiledir is listed
  // although the files do not define it.
  tree.expect({"--print-variables", "var", "other"}, {"broken\nbuilddir\nlibdir\nlqfiledir\nprefix\nquoted\n\nlibdir\nlqfiledir\n", "", 0});
  tree.expect({"--print-provides", "var"}, {"var = 1\n", "", 0});
}

// The variant wins although it lies in the later directory, because load_package tries the
// suffixed name in all directories before it tries the plain one.
TEST(Libquery, PrefersUninstalledPackages) {
  Tree tree;
  tree.package("first/u.lq", "1", "Libs: -lu\n");
  tree.package("second/u-uninstalled.lq", "1", "Libs: -lu-build\n");
  tree.package("second/i.lq", "1", "Libs: -li\n");
  tree.expect({"--libs", "u"}, {"-lu-build\n", "", 0});
  tree.expect({"--libs", "u"}, {"-lu\n", "", 0}, {{"LIBQUERY_DISABLE_UNINSTALLED", ""}});
  tree.expect({"--uninstalled", "u"}, {"", "", 0});
  tree.expect({"--uninstalled", "i"}, {"", "", 1});
  // A path names the file directly, without the preference.
  const std::string upper = tree.path("first/U.LQ");
  tree.expect({"--libs", upper},
              {"", "Failed to open '" + upper + "': No such file or directory\nNo package '" + upper + "' found\n", 1});
  tree.add("first/U.LQ", "Name: U\nDescription: upper\nVersion: 2\nLibs: -lU\n");
  tree.expect({"--libs", "--print-provides", tree.path("first/U.LQ")},
              {"-lU\n", "Ignoring incompatible output option \"--print-provides\"\n", 0});
  // The key is the base name without its last three characters, so U.LQ gives U.
  tree.expect({"--print-provides", tree.path("first/U.LQ")}, {"U = 2\n", "", 0});
}

// After many lookups the search directories are read once and only the
// listed files are tested; the search order must stay the same.
TEST(Libquery, FindsPackagesTheSameWayOverManyLookups) {
  // Each p package takes two lookups, one for the uninstalled variant and one for the plain name.
  // p0 to p15 use up the 32 direct ones, so p16 and all later names go through the index.
  Tree tree;
  std::vector<std::string> args = {"--modversion"};
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    std::string name = "p" + std::to_string(i);
    tree.package((i % 2 ? "first/" : "second/") + name + ".lq", std::to_string(i));
    args.push_back(name);
    expected += std::to_string(i) + "\n";
  }
  // Present in both directories: the answer must be version 1, from "first", also when the index
  // is used.
  tree.package("second/dup.lq", "2");
  tree.package("first/dup.lq", "1");
  tree.package("first/late.lq", "1");
  tree.package("second/late-uninstalled.lq", "3");
  args.insert(args.end(), {"dup", "late"});
  // The missing directory cannot be listed, so it stays a candidate at position 0 and is merged
  // with the listed ones. dup is then tested in {0, 1, 2} and late-uninstalled in {0, 2}.
  tree.expect(args, {expected + "1\n3\n", "", 0}, {{"LIBQUERY_PATH", tree.path("missing") + ";" + tree.path("first") + ";" + tree.path("second")}});
}

// Requirements are not followed when listing, so the unknown package in alpha does no harm. The
// first column is the key taken from the file name, the second the Name field, which is why alpha
// stands beside alpha2.
TEST(Libquery, ListsAllPackages) {
  Tree tree;
  tree.package("first/alpha.lq", "1", "Requires: missing\n");
  tree.package("second/b.lq", "1");
  // The directory scanned last wins; listing is lenient, so the repeated
  // field keeps its first value.
  tree.add("second/alpha.lq", "Name: alpha2\nDescription: from second\nDescription: twice\nVersion: 2\n");
  tree.add("second/notes.txt", "not a package");
  tree.expect({"--list-all"}, {"alpha alpha2 - from second\nb     b - the b package\n", "", 0});
  // A missing field still ends the run, even in lenient listing, and then no package is printed at
  // all. The reason appears only with --print-errors.
  tree.add("first/broken.lq", "Name: broken\n");
  tree.expect({"--list-all"}, {"", "", 1});
  tree.expect({"--list-all", "--print-errors"}, {"", "Package 'broken' has no Version: field\n", 1});
}

// The package helper has already written Version: 1 to dup.lq, so the extra line makes the field
// appear twice. That is an error here, while --list-all tolerates a repeated field.
TEST(Libquery, ReportsFatalParseErrorsOnlyWhenAsked) {
  Tree tree;
  tree.package("first/bad.lq", "1", "Libs: ${undefined}\n");
  tree.package("first/dup.lq", "1", "Version: 2\n");
  const std::string bad = tree.path("first/bad.lq");
  tree.expect({"--exists", "bad"}, {"", "", 1});
  tree.expect({"--libs", "bad"}, {"", "Variable 'undefined' not defined in '" + bad + "'\n", 1});
  tree.expect({"--cflags", "dup"}, {"", "Version field occurs twice in '" + tree.path("first/dup.lq") + "'\n", 1});
  tree.expect({"--cflags", "--silence-errors", "dup"}, {"", "", 1});
}

// Each variable is expanded when it is defined, so values that double with
// every line would fill memory: a value may be 64 KiB long once expanded.
TEST(Libquery, BoundsTheExpandedSizeOfValues) {
  Tree tree;
  // 64 is 2^6 characters and each step doubles it, so v10 has 2^16 = 65536 and just fits. v11
  // would have 131072, which makes it the one named in the error; v40 would need 2^46 bytes.
  std::string doubling = "v0=" + std::string(64, 'x') + "\n";
  for (int i = 1; i <= 40; ++i) {
    doubling += "v" + std::to_string(i) + "=${v" + std::to_string(i - 1) + "}${v" + std::to_string(i - 1) + "}\n";
  }
  tree.package("first/bomb.lq", "1", doubling + "Libs: ${v40}\n");
  const std::string bomb = tree.path("first/bomb.lq");
  tree.expect({"--libs", "bomb"}, {"", "Value of 'v11' in '" + bomb + "' is longer than 65536 bytes once expanded\n", 1});
  tree.expect({"--exists", "bomb"}, {"", "", 1});
  // Listing reads leniently: the long values are dropped, the package listed.
  RunResult listed = tree.query({"--list-all"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "bomb bomb - the bomb package\n");

  // Tests both sides of the limit: 65536 bytes pass, and the added z makes 65537, which fails. The
  // limit applies to fields such as Libs as well as to variables.
  std::string limit(65536, 'y');
  tree.package("first/edge.lq", "1", "big=" + limit + "\nCflags: ${big}\n");
  tree.package("first/over.lq", "1", "big=" + limit + "\nLibs: ${big}z\n");
  tree.expect({"--cflags", "edge"}, {limit + "\n", "", 0});
  tree.expect({"--libs", "over"},
              {"", "Value of 'Libs' in '" + tree.path("first/over.lq") + "' is longer than 65536 bytes once expanded\n",
               1});
}

// Requirements are resolved without recursion: a chain 10,000 packages deep
// needs no more stack than a short one (here 1 MiB, as on Windows).
TEST(Libquery, ResolvesVeryDeepRequirementChains) {
  Tree tree;
  constexpr int kDepth = 10000;
  std::string expected;
  for (int i = 0; i < kDepth; ++i) {
    // p0 requires p1 and so on up to p9999, which has no requirement. Resolving p0 therefore has
    // the whole chain on the explicit stack at once.
    std::string requires_line = i + 1 < kDepth ? "Requires: p" + std::to_string(i + 1) + " >= 1\n" : "";
    tree.package("first/p" + std::to_string(i) + ".lq", "1", requires_line + "Libs: -lp" + std::to_string(i) + "\n");
    expected += (i > 0 ? " -lp" : "-lp") + std::to_string(i);
  }
  // ulimit counts in KiB, so this is the 1 MiB stack.
  RunResult result = tree.query_after("ulimit -s 1024", {"--libs", "p0"});
  EXPECT_EQ(result.status, 0) << result.err.substr(0, 500);
  EXPECT_EQ(result.out, expected + "\n");
  // A missing package at the far end still fails the whole chain.
  tree.package("first/p" + std::to_string(kDepth - 1) + ".lq", "1", "Requires: gone\n");
  RunResult missing = tree.query_after("ulimit -s 1024", {"--libs", "p0"});
  EXPECT_EQ(missing.status, 1);
  // Searches for one line instead of comparing the whole text, because the explanation of the
  // failed search is printed as well. Failure output is cut to 500 characters to stay readable.
  EXPECT_NE(missing.err.find("Package 'gone', required by 'p9999', not found\n"), std::string::npos)
      << missing.err.substr(0, 500);
}

// Output that never reaches standard output fails the run.
TEST(Libquery, ReportsLostStandardOutput) {
  Tree tree;
  tree.package("first/o.lq", "1.5", "Libs: -lo\n");
  // Covers output written by different parts of the program. On /dev/full every write fails for
  // lack of space, so a program that did not check its output would still end with status 0.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--modversion", "o"}, {"--libs", "o"}, {"--print-variables", "o"}, {"--list-all"}, {"--version"}}) {
    RunResult result = tree.query_after("exec >/dev/full", args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err, "Error writing output\n") << args[0];
  }
  // Nothing to write: a full or closed standard output changes nothing.
  EXPECT_EQ(tree.query_after("exec >/dev/full", {"--exists", "o"}).status, 0);
  // >&- closes standard output before the program starts.
  EXPECT_EQ(tree.query_after("exec >&-", {"--exists", "o"}).status, 0);
  RunResult closed = tree.query_after("exec >&-", {"--modversion", "o"});
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "Error writing output\n");
}

// The log is appended to, so the earlier line must survive. A found package is logged with its
// operator and version, or with "(any) (null)" when none was given, and a missing one with
// NOT-FOUND.
TEST(Libquery, WritesTheQueryLog) {
  Tree tree;
  tree.package("first/l.lq", "1.0");
  std::string log = tree.path("query.log");
  write_file(log, "earlier\n");
  tree.expect({"--exists", "l >= 0.5", "gone"}, {"", "", 1}, {{"LIBQUERY_LOG", log}});
  tree.expect({"l"}, {"", "", 0}, {{"LIBQUERY_LOG", log}});
  EXPECT_EQ(read_file(log), "earlier\nl >= 0.5\ngone NOT-FOUND\nl (any) (null)\n");
  // A log that cannot be opened ends the run with a message, even for a query that is otherwise
  // silent.
  tree.expect({"l"}, {"", "Cannot open log file: " + tree.path("no/dir/log") + "\n", 1},
              {{"LIBQUERY_LOG", tree.path("no/dir/log")}});
}

// The file lies in sdk/lib/libquery, so --define-prefix takes the directory above lib, first/sdk,
// in place of /usr, and libdir follows because it is built from the prefix.
TEST(Libquery, RewritesPrefixesAndSpeaksMicrosoftSyntax) {
  Tree tree;
  tree.add("first/sdk/lib/libquery/sdk.lq",
           "prefix=/usr\nlibdir=${prefix}/lib\nName: sdk\nDescription: d\nVersion: 1\nLibs: -L${libdir} -lsdk\n");
  std::string file = tree.path("first/sdk/lib/libquery/sdk.lq");
  tree.expect({"--libs", file}, {"-L/usr/lib -lsdk\n", "", 0});
  tree.expect({"--define-prefix", "--libs", file}, {"-L" + tree.path("first/sdk") + "/lib -lsdk\n", "", 0});
  // Of two opposing options the last one counts.
  tree.expect({"--define-prefix", "--dont-define-prefix", "--libs", file}, {"-L/usr/lib -lsdk\n", "", 0});
  // Here libdir is treated as the prefix variable, so it is the one that gets the directory.
  tree.expect({"--define-prefix", "--prefix-variable=libdir", "--variable=libdir", file},
              {tree.path("first/sdk") + "\n", "", 0});
  tree.expect({"--msvc-syntax", "--libs", file}, {"/libpath:/usr/lib sdk.lib\n", "", 0});
  // The sysroot goes between /libpath: and the directory; the library name is left alone.
  tree.expect({"--msvc-syntax", "--libs", file}, {"/libpath:C:/sr/usr/lib sdk.lib\n", "", 0},
              {{"LIBQUERY_SYSROOT_DIR", "C:/sr"}});
}

TEST(Libquery, ShowsItsDebugTrace) {
  Tree tree;
  tree.package("second/t.lq", "1", "Libs: -lt\n");
  // The search path has three entries, the middle one empty. It still counts, which is why t is
  // found at position 3.
  RunResult result = tree.query({"--libs", "t"}, {{"LIBQUERY_PATH", "a;;" + tree.path("second")}, {"LIBQUERY_DEBUG_SPEW", ""}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "-lt\n");
  // Looks for single lines instead of the whole trace, so other debug messages can change without
  // breaking the test.
  for (const std::string &line :
       {std::string("Adding directory '' from LIBQUERY_PATH\n"), std::string("Looking for package 't'\n"),
        "Reading 't' from file '" + tree.path("second") + "/t.lq'\n", std::string("Path position of 't' is 3\n"),
        std::string("  line>Libs: -lt\n"), std::string("returning flags string \"-lt\"\n")}) {
    EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
  }
  EXPECT_TRUE(result.err.starts_with("LIBQUERY_DEBUG_SPEW variable enabling debug spew\n")) << result.err;
  // --debug starts with the option parser, after the search path is set up.
  RunResult debug = tree.query({"--debug", "--exists", "t"});
  EXPECT_EQ(debug.status, 0);
  EXPECT_TRUE(debug.err.starts_with("no output option set") || debug.err.starts_with("Error printing disabled"))
      << debug.err;
  EXPECT_NE(debug.err.find("Looking for package 't'\n"), std::string::npos) << debug.err;
}

// The check for NEEDED makes sure that readelf did list the dependencies; without it, empty output
// would pass the two checks that follow.
TEST(Libquery, LinksGlibStatically) {
  RunResult result = run_program("/usr/bin/readelf", {"-d", PROGRAM_LIBQUERY});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(result.out.find("libglib"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("libintl"), std::string::npos) << result.out;
}

// GLib's translation calls are answered by libquery's own stub: the program
// defines every entry point instead of taking the C library's.
TEST(Libquery, AnswersTranslationCallsItself) {
  RunResult symbols = run_program("/usr/bin/nm", {PROGRAM_LIBQUERY});
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  // nm marks a function defined in the program with T and one taken from a library with U. The
  // blank before the name and the line end after it keep gettext from matching dgettext.
  for (const char *name : {"gettext", "dgettext", "dcgettext", "ngettext", "dngettext", "dcngettext", "textdomain",
                           "bindtextdomain", "bind_textdomain_codeset"}) {
    EXPECT_NE(symbols.out.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
    EXPECT_EQ(symbols.out.find(std::string(" U ") + name + "@"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tlx::test
