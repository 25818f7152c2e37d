/*
 * Tests the metadata reader from the bottom up: joining lines, escaping text for the shell,
 * cutting and parsing requirement lists, then loading whole files into records. The first groups
 * work on text in memory, while the loading tests go through load(), which writes a real file and
 * captures standard error. Settings such as strict mode belong in the Loaded session before load()
 * is called, since reading acts on them. A new session is used for each load, because the fatal
 * mark stays set once a parse error has raised it.
 */
#include "metadata_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tlx::libquery {
namespace {

// Reads the bytes through an in-memory stream until the reader reports the end. The stream is
// opened for reading, so the cast does not lead to a write into the const string.
std::vector<std::string> logical_lines(const std::string &bytes) {
  FILE *file = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  std::vector<std::string> lines;
  std::string line;
  while (read_logical_line(file, line)) lines.push_back(line);
  fclose(file);
  return lines;
}

TEST(ReadLogicalLine, JoinsContinuationsAndDropsComments) {
  // A carriage return before a line end stays in the text, but one after it is taken as part of
  // the line end. A backslash joins lines outside comments only, turns "\#" into a plain "#", and
  // is kept before other characters or at the end of the input.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
      {"a\n\rb", {"a", "b"}},
      {"# only a comment\nx=1 # trailing\n", {"", "x=1 "}},
      {"# comment \\\nnext", {"", "next"}},
      {"v=a\\#b\n", {"v=a#b"}},
      {"Libs: -la \\\n -lb\n", {"Libs: -la  -lb"}},
      {"x=1\\\r\n2\n", {"x=12"}},
      {"x=1\\\n\r2", {"x=12"}},
      {"x=a\\tb\n", {"x=a\\tb"}},
      {"x=end\\", {"x=end\\"}},
      {"\n\n", {"", ""}},
  };
  for (const auto &[bytes, expected] : cases) EXPECT_EQ(logical_lines(bytes), expected) << bytes;
}

TEST(EscapeForShell, EscapesWhatAShellTreatsSpecially) {
  EXPECT_EQ(escape_for_shell("$()+,-./09:=@AZ^_az~"), "$()+,-./09:=@AZ^_az~");
  EXPECT_EQ(escape_for_shell(" !\"#%&'*;<>?[\\]`{|}"), "\\ \\!\\\"\\#\\%\\&\\'\\*\\;\\<\\>\\?\\[\\\\\\]\\`\\{\\|\\}");
  // Bytes outside ASCII are escaped one at a time, so a two-byte character gets two backslashes.
  EXPECT_EQ(escape_for_shell("a\tb\x7f\xc3\xa9"), "a\\\tb\\\x7f\\\xc3\\\xa9");
}

TEST(SplitModuleList, CutsAtSeparatorsOutsideOperatorsAndVersions) {
  // The pieces keep the separators before them, as in ", b >= 1.2", so joined together they give
  // back the input.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a, b >= 1.2 c", {"a", ", b >= 1.2", " c"}},
      {"a,", {"a", ","}},
      {"foo>=1.0 bar", {"foo>=1.0", " bar"}},
      {"  x  <  2,y", {"  x  <  2", ",y"}},
      {"", {}},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(split_module_list(text), expected) << text;
}

// Writes requirements as compact text for comparison, with "-" where no version was given.
std::string describe(const std::vector<VersionRequirement> &entries) {
  std::string out;
  for (const VersionRequirement &e : entries) {
    out += "[" + e.name + " " + comparison_to_str(e.comparison) + " " + e.version.value_or("-") + "]";
  }
  return out;
}

TEST(ParseModuleList, MakesRequirementsAndReportsBadOnes) {
  struct Case {
    const char *text;
    bool strict;
    const char *expected;
    const char *error;  // the error-channel text, "" for none
  } cases[] = {
      {"a, b >= 1.2 c", true, "[a (any) -][b >= 1.2][c (any) -]", ""},
      {"x != 2 y = 3.0,z<4", true, "[x != 2][y = 3.0][z<4 (any) -]", ""},
      {"a,", true, "[a (any) -]", "Empty package name in Requires or Conflicts in file 'f.lq'\n"},
      {"a,", false, "[a (any) -]", "Empty package name in Requires or Conflicts in file 'f.lq'\n"},
      {"a >= , b", false, "[a >= 0][b (any) -]",
       "Comparison operator but no version after package name 'a' in file 'f.lq'\n"},
      {"a => 1 b", false, "[a (any) -][b (any) -]",
       "Unknown version comparison operator '=>' after package name 'a' in file 'f.lq'\n"},
  };
  for (const Case &c : cases) {
    // The fatal mark is not cleared by parsing, so each case needs a session of its own.
    Session session;
    session.parse.strict = c.strict;
    session.messages.errors = TRUE;
    testing::internal::CaptureStderr();
    std::vector<VersionRequirement> entries = parse_module_list(session, nullptr, c.text, "f.lq");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.error) << c.text;
    EXPECT_EQ(session.fatal, c.strict && *c.error != '\0') << c.text;
    // After a fatal error the returned list is not compared, so the expected list of the strict
    // "a," case goes unused.
    if (!session.fatal) {
      EXPECT_EQ(describe(entries), c.expected) << c.text;
    }
  }
}

// The session owns the record, so the two are kept together and the pointer lives as long as the
// session.
struct Loaded {
  Session session;
  PackageRecord *record = nullptr;
  std::string err;
};

// Loads the text as the file dir/name; the session's errors are captured.
void load(Loaded &loaded, const test::TempDir &dir, const std::string &name, const std::string &text) {
  std::filesystem::path path = dir / name;
  std::filesystem::create_directories(path.parent_path());
  test::write_file(path, text);
  loaded.session.messages.errors = TRUE;
  loaded.session.globals["lq_sysrootdir"] = "/";
  testing::internal::CaptureStderr();
  // The key is always "pkg", which is why the environment variable that overrides a value is named
  // LIBQUERY_PKG_FROMENV.
  loaded.record = load_metadata_file(loaded.session, "pkg", path.string());
  loaded.err = testing::internal::GetCapturedStderr();
}

// Writes each flag as its kind number and text: 1 for -l, 2 for -L, 4 for other link flags, 8 for
// include directories and 16 for other compile flags.
std::string flags_of(const std::vector<FlagItem> &flags) {
  std::string out;
  for (const FlagItem &flag : flags) out += std::to_string(flag.kind) + ":" + flag.text + "|";
  return out;
}

TEST(LoadMetadataFile, ClassifiesFlags) {
  test::TempDir dir;
  Loaded loaded;
  load(loaded, dir, "a.lq",
       "Cflags: -I/usr/a -isystem /opt/b -DX \"-I/with blank\"\n"
       "Libs: -L/x -lm -lib:foo -framework Cocoa -L /y -Wl,-framework\n");
  ASSERT_NE(loaded.record, nullptr);
  EXPECT_EQ(flags_of(loaded.record->cflags), "8:-I/usr/a|8:-isystem /opt/b|16:-DX|8:-I/with\\ blank|");
  // -framework takes the next word with it, but -L does not: "-L /y" becomes a bare -L and a
  // separate other flag. -lib:foo is not read as a library name.
  EXPECT_EQ(flags_of(loaded.record->libs),
            "2:-L/x|1:-lm|4:-lib:foo|4:-framework Cocoa|2:-L|4:/y|4:-Wl,-framework|");

  Loaded msvc;
  msvc.session.parse.msvc_syntax = TRUE;
  load(msvc, dir, "b.lq", "Libs: -L/x -lm\n");
  ASSERT_NE(msvc.record, nullptr);
  EXPECT_EQ(flags_of(msvc.record->libs), "2:/libpath:/x|1:m.lib|");
}

TEST(LoadMetadataFile, ExpandsVariablesInLookupOrder) {
  test::TempDir dir;
  Loaded loaded;
  setenv("LIBQUERY_PKG_FROMENV", "environment", 1);
  loaded.session.globals["shadowed"] = "global";
  loaded.session.parse.strict = false;
  // The blank in the directory name shows that lqfiledir is escaped for the shell.
  load(loaded, dir, "my dir/c.lq",
       "prefix=/opt\n"
       "libdir=${prefix}/lib\n"
       "literal=$${y}\n"
       "lone=cost $5\n"
       "open=${prefix\n"
       "shadowed=own\n"
       "fromenv=own\n"
       "use=${shadowed} ${fromenv} ${later}\n"
       "later=1\n"
       "Name: c ${libdir}\n");
  ASSERT_NE(loaded.record, nullptr);
  unsetenv("LIBQUERY_PKG_FROMENV");
  const auto &vars = loaded.record->variables;
  EXPECT_EQ(vars.at("libdir"), "/opt/lib");
  EXPECT_EQ(vars.at("literal"), "${y}");
  EXPECT_EQ(vars.at("lone"), "cost $5");
  // A reference without its closing brace runs to the end of the line and is still expanded.
  EXPECT_EQ(vars.at("open"), "/opt");
  EXPECT_EQ(vars.at("lqfiledir"), (dir / "my\\ dir").string());
  // The global value and the environment both beat the file's own definitions. later is defined
  // below its use, so in lenient mode it expands to nothing and leaves the last blank.
  EXPECT_EQ(vars.at("use"), "global environment ");
  EXPECT_EQ(loaded.record->name, "c /opt/lib");
  EXPECT_FALSE(loaded.session.fatal);
  EXPECT_EQ(loaded.err, "Variable 'later' not defined in '" + (dir / "my dir/c.lq").string() + "'\n");
}

TEST(LoadMetadataFile, HandlesRepeatedFieldsByMode) {
  test::TempDir dir;
  const std::string text =
      "Name: first\nName: second\n"
      "Requires: a\nRequires: b >= 2\n"
      "Libs: -la\nLibs: -lb\n"
      "v=1\nv=2\n"
      "Whatever: x\nno tag here\n";
  Loaded lenient;
  lenient.session.parse.strict = false;
  lenient.session.parse.ignore_requires = false;
  load(lenient, dir, "d.lq", text);
  ASSERT_NE(lenient.record, nullptr);
  const std::string path = (dir / "d.lq").string();
  EXPECT_EQ(lenient.err, "Name field occurs twice in '" + path + "'\nLibs field occurs twice in '" + path +
                             "'\nDuplicate definition of variable 'v' in '" + path + "'\n");
  EXPECT_EQ(lenient.record->name, "first");
  // A repeated Requires line replaces the earlier one without a message, whereas Name, Libs and
  // variables keep their first value and report the second.
  EXPECT_EQ(describe(lenient.record->requires_entries), "[b >= 2]");
  EXPECT_EQ(flags_of(lenient.record->libs), "1:-la|");
  EXPECT_EQ(lenient.record->variables.at("v"), "1");

  Loaded strict;
  load(strict, dir, "d.lq", text);
  EXPECT_EQ(strict.record, nullptr);
  EXPECT_TRUE(strict.session.fatal);
  // Strict mode stops at the first repeat, so the later ones are not reported.
  EXPECT_EQ(strict.err, "Name field occurs twice in '" + path + "'\n");
}

TEST(LoadMetadataFile, RewritesThePrefixBesideALibqueryDirectory) {
  test::TempDir dir;
  const std::string text = "prefix=/usr\nlibdir=/usr/lib\nother=/usrlib\nName: x\n";
  Loaded loaded;
  loaded.session.parse.define_prefix = true;
  load(loaded, dir, "sdk/lib/libquery/foo.lq", text);
  ASSERT_NE(loaded.record, nullptr);
  EXPECT_EQ(loaded.record->variables.at("prefix"), (dir / "sdk").string());
  // libdir does not mention ${prefix}, but its value starts with the old prefix and a slash, so
  // that part is replaced. /usrlib shares just the letters and stays as it is.
  EXPECT_EQ(loaded.record->variables.at("libdir"), (dir / "sdk/lib").string());
  EXPECT_EQ(loaded.record->variables.at("other"), "/usrlib");
  EXPECT_EQ(loaded.record->old_prefix, "/usr");

  Loaded elsewhere;
  elsewhere.session.parse.define_prefix = true;
  // The file's directory is named pc and not libquery, so the prefix is left alone although
  // rewriting is on.
  load(elsewhere, dir, "sdk/lib/pc/foo.lq", text);
  ASSERT_NE(elsewhere.record, nullptr);
  EXPECT_EQ(elsewhere.record->variables.at("prefix"), "/usr");
  EXPECT_EQ(elsewhere.record->variables.at("libdir"), "/usr/lib");
}

TEST(LoadMetadataFile, ReportsMissingEmptyAndUnsplittableFiles) {
  test::TempDir dir;
  Loaded missing;
  missing.session.messages.errors = TRUE;
  testing::internal::CaptureStderr();
  // load() would create the file, so the missing one is asked for directly.
  EXPECT_EQ(load_metadata_file(missing.session, "k", (dir / "none.lq").string()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to open '" + (dir / "none.lq").string() + "': No such file or directory\n");
  // A file that cannot be opened gives no record but does not end the run.
  EXPECT_FALSE(missing.session.fatal);

  Loaded empty;
  load(empty, dir, "empty.lq", "");
  // An empty file is reported, yet it still gives a record.
  ASSERT_NE(empty.record, nullptr);
  EXPECT_EQ(empty.err, "Package file '" + (dir / "empty.lq").string() + "' appears to be empty\n");

  Loaded unsplittable;
  load(unsplittable, dir, "quote.lq", "Cflags: \"-I/open\n");
  EXPECT_TRUE(unsplittable.session.fatal);
  EXPECT_TRUE(unsplittable.err.starts_with("Couldn't parse Cflags field into an argument vector: "))
      << unsplittable.err;
}

}  // namespace
}  // namespace tlx::libquery
