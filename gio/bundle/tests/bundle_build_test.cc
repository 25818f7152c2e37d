// bundle-build run on real specifications; its bundles are read back by
// GIO (through python3-gi), its C sources compiled with gcc, its
// dependency rules read by GNU make.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::read_file;
using tlx::test::RunOptions;
using tlx::test::RunResult;
using tlx::test::write_file;

// The build passes in the program's path as a macro, so the tests run the binary it names rather
// than one looked up through PATH.
constexpr const char *kBundleBuild = PROGRAM_BUNDLE_BUILD;
constexpr const char *kPython = "/usr/bin/python3";

// Turns output into a set of lines for tests where order doesn't matter. Duplicates collapse, so a
// test that cares how often a line appears has to count it separately, as
// MissingStrippersAreNamedOncePerRun does. A final newline adds no empty entry, and empty text
// gives an empty set.
std::set<std::string> lines_of(const std::string &text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// Puts body between the root tags exactly as given, with no escaping. That lets a test pass markup
// that is not allowed, or a character reference such as &#10;, straight to the parser.
std::string spec_of(const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rbundles>\n" + body + "</rbundles>\n";
}

// googletest builds a new fixture object for each test, so each one starts with its own directory
// holding src/ten.txt, whose ten bytes are the content most expectations are worked out from.
class BundleBuildTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "src");
    // Serves as the whole PATH in build(), so a search for a preprocessor by name finds nothing,
    // whatever is installed on the machine.
    fs::create_directories(dir_ / "empty-path");
    write_file(dir_ / "src/ten.txt", "0123456789");
  }

  // Runs bundle-build in the test directory with no preprocessor found
  // unless env names one.
  RunResult build(std::vector<std::string> args, RunOptions options = {}) {
    // Replaces a working directory set by the caller. A test that has to run from somewhere else
    // calls run_program itself, as the preprocessor order test does.
    options.cwd = dir_.path();
    if (!options.env.count("PATH")) options.env["PATH"] = (dir_ / "empty-path").string();
    // An entry the test did not set is given no value, so that settings in the shell that started
    // the tests can't change the result.
    for (const char *variable : {"XMLCHECK", "JSON_PRETTY", "GDK_PIXBUF_PIXDATA", "MSYSTEM", "CC"})
      if (!options.env.count(variable)) options.env[variable] = std::nullopt;
    return tlx::test::run_program(kBundleBuild, args, options);
  }

  // What GIO sees in the bundle: see read_bundle.py.
  std::string read_back(const fs::path &bundle) {
    // Runs with default options, not the narrowed environment of build(): the reader is a tool of
    // the test, not its subject.
    const RunResult r = tlx::test::run_program(kPython, {READ_BUNDLE, bundle.string()});
    // EXPECT, not ASSERT, because the ASSERT macros return without a value and so don't compile in
    // a function that returns a string. After a failure the caller still gets whatever was printed
    // and goes on to compare it.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Can be called again within a test to put a new specification under the same name, which is how
  // the table of bad specifications works.
  void write_spec(const std::string &body, const char *name = "app.rbundle.xml") {
    write_file(dir_ / name, spec_of(body));
  }

  // A shell script standing in for a preprocessor.
  fs::path script(const char *name, const std::string &body) {
    const fs::path path = dir_ / name;
    // The script inherits the PATH of bundle-build, which is the empty directory, so it must set
    // its own before it can call cat or sed.
    write_file(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
    // bundle-build starts the script as a program, which needs the execute bit.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  tlx::test::TempDir dir_;
};

TEST_F(BundleBuildTest, StoresEntriesUnderTheirPathsWithDirectories) {
  // The alias a/b.txt makes a directory a/ that no element names, and the second bundle has no
  // prefix, so its file lands directly under "/". In the listing the compressed entry shows the
  // same ten bytes as the plain one, since it is read back decompressed, and its size is still 10
  // because size is taken before compression.
  write_spec("  <rbundle prefix=\"/org/x/\">\n"
             "    <file alias=\"a/b.txt\">ten.txt</file>\n"
             "    <file alias=\"c.txt\" compressed=\"true\">ten.txt</file>\n"
             "  </rbundle>\n"
             "  <rbundle>\n"
             "    <file compressed=\"false\">ten.txt</file>\n"
             "  </rbundle>\n");
  const RunResult r = build({"--sourcedir", "src", "app.rbundle.xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(tlx::test::BytesEqual("/ [org/ ten.txt]\n"
                                    "/org/ [x/]\n"
                                    "/org/x/ [a/ c.txt]\n"
                                    "/org/x/a/ [b.txt]\n"
                                    "/org/x/a/b.txt 10 0 30313233343536373839\n"
                                    "/org/x/c.txt 10 1 30313233343536373839\n"
                                    "/ten.txt 10 0 30313233343536373839\n",
                                    read_back(dir_ / "app.rbundle")));
  // As stored: (uuay) of size, flags and the bytes with a NUL, or the zlib
  // stream (level 9 header 78 da).
  const std::string image = read_file(dir_ / "app.rbundle");
  // The 19 bytes are 4 of size (0x0a = 10, low byte first), 4 of flags, 10 of content and the NUL.
  // The length is passed because the literal contains NULs. The literal is split before the digits
  // because "\001" would be read as one octal escape instead of a NUL followed by "01".
  EXPECT_NE(image.find(std::string("\x0a\0\0\0\0\0\0\0" "0123456789\0", 19)), std::string::npos);
  // Here the 10 bytes are size 10, flags 1 and the two bytes that open the zlib stream.
  EXPECT_NE(image.find(std::string("\x0a\0\0\0\x01\0\0\0\x78\xda", 10)), std::string::npos);
}

TEST_F(BundleBuildTest, AnEmptySpecificationGivesAnEmptyTable) {
  // A prefix alone adds nothing to the table, not even the directories above it, so there is no
  // entry for GIO to show.
  write_spec("  <rbundle prefix=\"/p\"/>\n");
  const RunResult r = build({"app.rbundle.xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir_ / "app.rbundle"), 32u);
  // rfind with position 0 can match just at the start, which makes this a prefix test. The reader
  // is expected to report the error on its standard output and still exit with 0, as read_back
  // checks the status.
  EXPECT_EQ(read_back(dir_ / "app.rbundle").rfind("error: ", 0), 0u);
}

std::string repeat(const std::string &text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(BundleBuildTest, RefusesBadSpecifications) {
  fs::create_directories(dir_ / "src/subdir");
  struct Case {
    std::string body;
    const char *message;  // after "app.rbundle.xml: " and GLib's position
  };
  // Some cases also fix the order of checks. The second ten.txt points at a directory, which can't
  // be read, yet the duplicate path is what gets reported. The trailing comma in
  // "xml-stripblanks," yields an empty option name, refused before any warning about the absent
  // stripper. An absent to-pixdata program is an error, while an absent stripper only warns. In
  // the last case 1024 times "d/" already exceeds the limit of 1024, because the root "/" counts
  // as a directory too.
  const Case cases[] = {
      {"<file>ten.txt</file>", "Element <file> not allowed inside <rbundles>"},
      {"<rbundle><rbundle/></rbundle>", "Element <rbundle> not allowed inside <rbundle>"},
      {"<rbundle><file>ten.txt<file/></file></rbundle>", "Element <file> not allowed inside <file>"},
      {"stray", "text may not appear inside <rbundles>"},
      {"<rbundle prefix=\"/x\"><file>ten.txt</file><file alias=\"ten.txt\">subdir</file></rbundle>",
       "File /x/ten.txt appears multiple times in the resource"},
      {"<rbundle><file>nope.txt</file></rbundle>", "Failed to locate “nope.txt” in any source directory"},
      {"<rbundle><file> ten.txt </file></rbundle>", "Failed to locate “ ten.txt ” in any source directory"},
      {"<rbundle><file preprocess=\"xml-stripblanks,\">ten.txt</file></rbundle>",
       "Unknown processing option “”"},
      {"<rbundle><file preprocess=\"gzip\">ten.txt</file></rbundle>", "Unknown processing option “gzip”"},
      {"<rbundle><file preprocess=\"to-pixdata\">ten.txt</file></rbundle>",
       "to-pixdata preprocessing requested, but GDK_PIXBUF_PIXDATA is not set, and "
       "gdk-pixbuf-pixdata is not in PATH"},
      {"<rbundle prefix=\"/d\"><file alias=\"dir/\">ten.txt</file></rbundle>",
       "Resource path “/d/dir/” names a directory, not a file"},
      {"<rbundle><file alias=\"\">ten.txt</file></rbundle>", "Resource path “/” names a directory, not a file"},
      {"<rbundle><file alias=\"/\">ten.txt</file></rbundle>", "Resource path “/” names a directory, not a file"},
      {"<rbundle prefix=\"/\"><file alias=\"/\">ten.txt</file></rbundle>",
       "Resource path “/” names a directory, not a file"},
      {"<rbundle><file compressed=\"maybe\">ten.txt</file></rbundle>", "maybe"},
      // Deeper than rbundle and the structure check accept.
      {"<rbundle><file alias=\"" + repeat("d/", 1024) + "f\">ten.txt</file></rbundle>",
       "lies more than 1024 directories deep"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    write_spec(c.body);
    const RunResult r = build({"--sourcedir", "src", "app.rbundle.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The file name must come first, so nothing else, such as a preprocessor warning, may be
    // printed ahead of the error.
    EXPECT_EQ(r.err.rfind("app.rbundle.xml: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(".\n")) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "app.rbundle"));
    // Clears a bundle written by mistake, so that one failing case doesn't make the later ones
    // fail as well. Removing a file that isn't there is not an error.
    fs::remove(dir_ / "app.rbundle");
  }

  // Without source directories, names are taken from the current one.
  write_spec("<rbundle><file>ten.txt</file></rbundle>");
  // The working directory is the parent of src, so ten.txt is not found there.
  RunResult r = build({"app.rbundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to locate “ten.txt” in current directory"), std::string::npos);

  write_spec("<rbundle><file>subdir</file></rbundle>");
  // A directory passes the search for the file and fails when it is read, so the message names the
  // path it was found under.
  r = build({"--sourcedir", "src", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error reading file src/subdir: "), std::string::npos) << r.err;

  // A resource path longer than a GVDB key can be.
  write_spec("<rbundle><file alias=\"" + std::string(70000, 'k') + "\">ten.txt</file></rbundle>");
  r = build({"--sourcedir", "src", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 1);
  // The resource path is 70001 bytes with its leading "/", but a GVDB item stores just the part
  // that follows its parent's key. The parent is "/", which leaves 70000. This message, unlike
  // those above, does not start with the specification's name.
  EXPECT_EQ(r.err, "key of 70000 bytes is longer than the 65535 a GVDB item can hold\n");
  EXPECT_FALSE(fs::exists(dir_ / "app.rbundle"));
}

TEST_F(BundleBuildTest, CommandLineErrors) {
  // A well-formed specification without bundles, so the failures below come from the arguments and
  // not from the file.
  write_spec("");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--version"}, 0, "2.82.4\n", ""},
      {{}, 1, "", "You should give exactly one file name\n"},
      {{"app.rbundle.xml", "other.xml"}, 1, "", "You should give exactly one file name\n"},
      {{"--bogus", "app.rbundle.xml"}, 1, "", "Unknown option --bogus\n"},
      {{"missing.xml"}, 1, "", "Failed to open file “missing.xml”: No such file or directory\n"},
  };
  for (const auto &c : cases) {
    // The case without arguments has no args[0] to show.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const RunResult r = build(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(BundleBuildTest, NeverOverwritesTheSpecification) {
  // The specification is valid and its file can be found from the working directory, so the clash
  // of names is the one reason left to refuse it.
  const std::string spec = spec_of("<rbundle><file>src/ten.txt</file></rbundle>");
  write_file(dir_ / "app.rbundle", spec);
  struct Case {
    std::vector<std::string> args;
    const char *err;
  };
  // In the first case no target is given, and the default name made from app.rbundle is the input
  // itself. The last case has a harmless target, which shows that the dependency file is checked
  // as well.
  const Case cases[] = {
      {{"app.rbundle"}, "Output file ./app.rbundle would overwrite the resource XML file\n"},
      {{"--target", "./app.rbundle", "app.rbundle"},
       "Output file ./app.rbundle would overwrite the resource XML file\n"},
      {{"--target", "out", "--dependency-file", "app.rbundle", "app.rbundle"},
       "Output file app.rbundle would overwrite the resource XML file\n"},
  };
  for (const auto &c : cases) {
    const RunResult r = build(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir_ / "app.rbundle"), spec);
  }
}

TEST_F(BundleBuildTest, ChoosesTheOutputFromTheOptions) {
  write_spec("<rbundle><file>src/ten.txt</file></rbundle>");
  struct Case {
    std::vector<std::string> args;
    const char *file;
    const char *starts;
  };
  // With --generate the extension of the target decides the kind of output, ignoring case, so
  // out.HPP becomes a header. An unknown extension, or no target at all, gives a bundle,
  // recognised by the "GVariant" signature that opens a GVDB file. --c-name changes the names
  // inside the output but not the default file name, so the last case still writes app.h.
  const Case cases[] = {
      {{}, "app.rbundle", "GVariant"},
      {{"--generate-source"}, "app.c", "#include <gio/gio.h>\n\n#if defined (__ELF__)"},
      {{"--generate-header"}, "app.h", "#ifndef __RESOURCE_app_H__\n"},
      {{"--generate", "--target", "out.cpp"}, "out.cpp", "#include <gio/gio.h>\n\n#if"},
      {{"--generate", "--target", "out.HPP"}, "out.HPP", "#ifndef __RESOURCE_app_H__\n"},
      {{"--generate", "--target", "out.bin"}, "out.bin", "GVariant"},
      {{"--generate"}, "app.rbundle", "GVariant"},
      {{"--generate-header", "--c-name", "other"}, "app.h", "#ifndef __RESOURCE_other_H__\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = c.args;
    args.push_back("app.rbundle.xml");
    const RunResult r = build(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir_ / c.file).rfind(c.starts, 0), 0u);
    // app.rbundle and app.h are each expected by two cases. Without the removal, the later one
    // could pass on the file left by the earlier one.
    fs::remove(dir_ / c.file);
  }

  // The name becomes part of identifiers in the generated C code, so a quote in it has to be
  // refused.
  RunResult r = build({"--generate-source", "--c-name", "a\"b", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "--c-name needs a C identifier, not “a\"b”\n");
  // A C identifier can't start with a digit, so the default taken from this file name is unusable,
  // and the program must say so before it creates 123.c.
  write_file(dir_ / "123.rbundle.xml", read_file(dir_ / "app.rbundle.xml"));
  r = build({"--generate-source", "123.rbundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No C identifier can be made from 123.rbundle.xml; give one with --c-name\n");
  EXPECT_FALSE(fs::exists(dir_ / "123.c"));
  r = build({"--generate-header", "--target", "no-dir/app.h", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't write to file no-dir/app.h\n");
}

// A write that fails leaves what stood at the target: an earlier file keeps
// its bytes, and a device (here reached through a link) stays in place.
TEST_F(BundleBuildTest, AFailedWriteNeverRemovesTheTarget) {
  write_spec("<rbundle><file>ten.txt</file></rbundle>");
  write_file(dir_ / "out.c", "earlier");
  // Past one 512-byte block, writes fail instead of ending the process.
  tlx::test::RunOptions options;
  options.cwd = dir_.path();
  // The signal for exceeding the file size limit is ignored, and an ignored signal stays ignored
  // across exec, so bundle-build sees a failed write instead of being killed. The first argument
  // after the script becomes $0 and the others $@, which passes the command through without
  // quoting it again.
  RunResult r = tlx::test::run_program(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", PROGRAM_BUNDLE_BUILD, "--sourcedir", "src",
                  "--generate-source", "--target", "out.c", "app.rbundle.xml"},
      options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't write to file out.c\n");
  EXPECT_EQ(read_file(dir_ / "out.c"), "earlier");
  for (const auto &entry : fs::directory_iterator(dir_.path()))  // no temporary file left
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

  // Opening /dev/full succeeds and writing to it fails with "No space left on device". Output that
  // replaced or removed its target by name would destroy the link, which the checks below would
  // notice.
  fs::create_symlink("/dev/full", dir_ / "full");
  for (const char *option : {"--generate-source", "--generate-header", "--generate"}) {
    SCOPED_TRACE(option);
    r = build({"--sourcedir", "src", option, "--target", "full", "app.rbundle.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "can't write to file full\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "full"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  // The dependency file reports failure in its own words, including the system's reason.
  r = build({"--sourcedir", "src", "--generate-dependencies", "--dependency-file", "full", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error writing dependency file: No space left on device\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "full"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(BundleBuildTest, DependenciesSayTheSourceOrHeaderIsNotWritten) {
  write_spec("<rbundle><file>ten.txt</file></rbundle>");
  // Asking for dependencies takes precedence over the kind of output. The run succeeds and lists
  // the files, and the note on standard error tells the user that the C file was skipped. With
  // --generate the note follows the target's extension, and a plain bundle run gets none.
  const struct {
    std::vector<std::string> args;
    const char *note;
  } cases[] = {
      {{"--generate-source"}, "With --generate-dependencies no C source is written\n"},
      {{"--generate-header"}, "With --generate-dependencies no C header is written\n"},
      {{"--generate", "--target", "x.c"}, "With --generate-dependencies no C source is written\n"},
      {{}, ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"--generate-dependencies", "--sourcedir", "src"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("app.rbundle.xml");
    const RunResult r = build(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "src/ten.txt\n");
    EXPECT_EQ(r.err, c.note);
    EXPECT_FALSE(fs::exists(dir_ / "app.c"));
    EXPECT_FALSE(fs::exists(dir_ / "x.c"));
  }
  // The list that standard output did not take is a failure.
  tlx::test::RunOptions options;
  options.cwd = dir_.path();
  // The shell does the redirection so that the output goes to the full device and not to the test.
  // A buffered write may not fail until it is flushed, so the program has to check that its output
  // really went out before it reports success.
  const RunResult r = tlx::test::run_program(
      "/bin/sh", {"-c", "exec \"$0\" \"$@\" > /dev/full", PROGRAM_BUNDLE_BUILD, "--generate-dependencies",
                  "--sourcedir", "src", "app.rbundle.xml"},
      options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error writing output\n");
}

TEST_F(BundleBuildTest, PreprocessorsGetTheirArgumentsAndRunInOrder) {
  // Each stand-in notes its arguments and marks the text it passes on.
  const std::string log = (dir_ / "log").string();
  // Logs the script's name and arguments with the test directory cut off, which keeps the expected
  // lines free of a path that changes between runs. The sed expression uses "|" as its delimiter
  // because the path contains slashes.
  const std::string note = "echo \"$0 $*\" | sed 's|" + dir_.path().string() + "/||g' >> " + log + "\n";
  // The positions follow from the command line expected below: after --nonet --noblanks --output,
  // the output file is $4 and the input $5. For json.sh they are $2 and $3, while pix.sh takes the
  // input first.
  const auto xml = script("xml.sh", note + "{ cat \"$5\"; echo xml; } > \"$4\"\n");
  const auto json = script("json.sh", note + "{ cat \"$3\"; echo json; } > \"$2\"\n");
  const auto pixdata = script("pix.sh", note + "{ cat \"$1\"; echo pix; } > \"$2\"\n");
  write_file(dir_ / "src/-dash.txt", "dash\n");
  // The steps are listed in the reverse of the order in which they must run, so following the
  // attribute's order would show up in the result.
  write_spec("<rbundle>\n"
             "  <file preprocess=\"to-pixdata,json-stripblanks,xml-stripblanks\">ten.txt</file>\n"
             "  <file preprocess=\"json-stripblanks\">-dash.txt</file>\n"
             "</rbundle>\n");
  RunOptions options;
  options.env = {{"XMLCHECK", xml.string()},
                 {"JSON_PRETTY", json.string()},
                 {"GDK_PIXBUF_PIXDATA", pixdata.string()}};
  // Running inside src lets -dash.txt be found without a directory in front of it. With
  // --sourcedir the path would begin with "src/" and the leading dash would never reach the
  // program. build() would override this directory, so it isn't used here.
  options.cwd = dir_ / "src";
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  // A temporary directory of its own makes any file left behind visible in the check that it is
  // empty.
  options.env["TMPDIR"] = tmp.string();
  options.env["PATH"] = (dir_ / "empty-path").string();
  const RunResult r = tlx::test::run_program(
      kBundleBuild, {"--target", "../out.rbundle", "../app.rbundle.xml"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  // 10 bytes of the source, then "xml\n" (4), "json\n" (5) and "pix\n" (4) make 23. The marks
  // stand in the order in which the programs ran, which the log comparison below can't show
  // because it uses a set.
  EXPECT_NE(read_back(dir_ / "out.rbundle").find("/ten.txt 23 0 " "30313233343536373839" "786d6c0a" "6a736f6e0a" "7069780a"),
            std::string::npos);
  // Temporary files are gone; the step order is fixed; a name starting
  // with '-' can't pass for an option.
  EXPECT_TRUE(fs::is_empty(tmp));
  std::string calls = read_file(log);
  // Temporary names differ from run to run. "tmp/resource-" is 13 characters and the variable part
  // another 8, so 21 are replaced. The replacement doesn't contain the searched text, so the loop
  // ends.
  for (std::string::size_type at; (at = calls.find("tmp/resource-")) != std::string::npos;)
    calls.replace(at, 21, "TMP");
  std::set<std::string> expected{
      "xml.sh --nonet --noblanks --output TMP ten.txt",
      "json.sh --output TMP TMP",
      "pix.sh TMP TMP",
      "json.sh --output TMP ./-dash.txt",
  };
  EXPECT_EQ(lines_of(calls), expected) << calls;
}

TEST_F(BundleBuildTest, MissingStrippersAreNamedOncePerRun) {
  // Two files ask for both strippers in opposite order, which makes four requests for two
  // warnings.
  write_spec("<rbundle>\n"
             "  <file alias=\"a\" preprocess=\"xml-stripblanks,json-stripblanks\">ten.txt</file>\n"
             "  <file alias=\"b\" preprocess=\"json-stripblanks,xml-stripblanks\">ten.txt</file>\n"
             "</rbundle>\n");
  const RunResult r = build({"--sourcedir", "src", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.err),
            (std::set<std::string>{"xml-stripblanks preprocessing requested, but XMLCHECK is not "
                                   "set, and xmlcheck is not in PATH",
                                   "json-stripblanks preprocessing requested, but JSON_PRETTY is "
                                   "not set, and json-pretty is not in PATH"}));
  // The set above would hide a repeated warning, so the line ends are counted too.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
  // Without its stripper a file is stored unchanged, here with its original 10 bytes.
  EXPECT_NE(read_back(dir_ / "app.rbundle").find("/a 10 0 30313233343536373839"), std::string::npos);
}

TEST_F(BundleBuildTest, AFailingPreprocessorFailsTheEntry) {
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  // Uses nothing but shell built-ins and fails without writing any output.
  const auto fail = script("fail.sh", "echo broken >&2\nexit 3\n");
  write_spec("<rbundle><file preprocess=\"xml-stripblanks\">ten.txt</file></rbundle>");
  RunOptions options;
  options.env = {{"XMLCHECK", fail.string()}, {"TMPDIR", tmp.string()}};
  const RunResult r = build({"--sourcedir", "src", "app.rbundle.xml"}, options);
  EXPECT_EQ(r.status, 1);
  // The preprocessor's own message reaches the user first, followed by the error that names the
  // specification.
  EXPECT_EQ(r.err.rfind("broken\napp.rbundle.xml: ", 0), 0u) << r.err;
  // Temporary files must also go away when the step that uses them fails.
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_FALSE(fs::exists(dir_ / "app.rbundle"));
}

TEST_F(BundleBuildTest, StripsWithTheSystemsOwnPreprocessors) {
#if defined(PROGRAM_XMLCHECK) && defined(PROGRAM_JSON_PRETTY)
  // The blanks around the b element are dropped, but those inside " x " belong to text that is not
  // blank and stay.
  write_file(dir_ / "src/doc.xml", "<a>\n  <b> x </b>\n</a>\n");
  write_file(dir_ / "src/j.json", "{ \"a\" : [1, 2] }\n");
  write_spec("<rbundle>\n"
             "  <file preprocess=\"xml-stripblanks\">doc.xml</file>\n"
             "  <file preprocess=\"json-stripblanks\" compressed=\"true\">j.json</file>\n"
             "</rbundle>\n");
  RunOptions options;
  options.env = {{"XMLCHECK", PROGRAM_XMLCHECK}, {"JSON_PRETTY", PROGRAM_JSON_PRETTY}};
  const RunResult r = build({"--sourcedir", "src", "app.rbundle.xml"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  auto hex = [](const std::string &text) {
    std::string out;
    // Each byte becomes two digits, as '{' (0x7b) becomes "7b". The loop variable is unsigned
    // because a byte above 0x7f in a signed char would give a negative index.
    for (unsigned char c : text) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out;
  };
  const std::string seen = read_back(dir_ / "app.rbundle");
  const std::string xml = "<?xml version=\"1.0\"?>\n<a><b> x </b></a>\n";
  const std::string json = "{\"a\":[1,2]}\n";
  EXPECT_NE(seen.find("/doc.xml " + std::to_string(xml.size()) + " 0 " + hex(xml)), std::string::npos) << seen;
  // The entry carries the compressed flag, yet its size and bytes are those of the stripped text:
  // 12 bytes, counting the newline.
  EXPECT_NE(seen.find("/j.json " + std::to_string(json.size()) + " 1 " + hex(json)), std::string::npos) << seen;
#else
  GTEST_SKIP() << "xmlcheck or json-pretty is not built in this tree";
#endif
}

// gcc and a program linked with the generated source, finding its data
// through GIO.
class GeneratedSourceTest : public BundleBuildTest {
 protected:
  // Builds the source and the header with the same arguments, so that both agree on names and
  // registration, then compiles them with main_c and returns the result of running the program.
  // build_args go before the specification's name, and the kind and target go in front of them.
  RunResult compile_and_run(const std::vector<std::string> &build_args, const std::string &main_c) {
    std::vector<std::string> args = build_args;
    args.insert(args.end(), {"--sourcedir", "src", "app.rbundle.xml"});
    std::vector<std::string> source_args = args;
    source_args.insert(source_args.begin(), {"--generate-source", "--target", "app.c"});
    std::vector<std::string> header_args = args;
    header_args.insert(header_args.begin(), {"--generate-header", "--target", "app.h"});
    EXPECT_EQ(build(source_args).status, 0);
    EXPECT_EQ(build(header_args).status, 0);
    write_file(dir_ / "main.c", main_c);
    // Warnings count as errors, so generated code that compiles with a complaint fails the test.
    std::vector<std::string> gcc{"-std=gnu11", "-Wall", "-Wextra", "-Werror", "-o", "prog", "main.c", "app.c"};
    // The include directories and libraries arrive from the build as colon-separated lists.
    std::istringstream includes(GIO_INCLUDE_DIRS);
    for (std::string dir; std::getline(includes, dir, ':');) gcc.push_back("-I" + dir);
    std::istringstream libraries(GIO_LIBRARIES);
    for (std::string lib; std::getline(libraries, lib, ':');) gcc.push_back(lib);
    RunOptions options;
    options.cwd = dir_.path();
    const RunResult compiled = tlx::test::run_program("/usr/bin/gcc", gcc, options);
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    return tlx::test::run_program(dir_ / "prog", {}, options);
  }
};

// Makes no call to register anything, so the lookup can succeed only if the generated source did
// so before main started. It writes the data with its exact size, so the NUL stored after the
// content would show in the output if it were counted.
constexpr const char *kLookupMain = R"(#include <gio/gio.h>
#include <stdio.h>
#include "app.h"
int main (void)
{
  GBytes *data = g_resources_lookup_data ("/x/ten.txt", G_RESOURCE_LOOKUP_FLAGS_NONE, NULL);
  if (data == NULL || app_get_resource () == NULL)
    return 1;
  fwrite (g_bytes_get_data (data, NULL), 1, g_bytes_get_size (data), stdout);
  g_bytes_unref (data);
  return 0;
}
)";

TEST_F(GeneratedSourceTest, RegistersItselfInBothLayouts) {
  write_spec("<rbundle prefix=\"/x\"><file compressed=\"true\">ten.txt</file></rbundle>");
  // Both layouts go through gcc, so the second one is checked as valid C and not against another
  // compiler.
  for (const char *compiler : {"gcc", "msvc"}) {
    SCOPED_TRACE(compiler);
    const RunResult r = compile_and_run({"-C", compiler}, kLookupMain);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0123456789");
  }
  // app.c now holds the output of the last pass, the msvc layout, which writes the data as an
  // array of numbers. Octal 0107, 0126 and 0141 are 'G', 'V' and 'a', the start of the bundle's
  // signature.
  const std::string source = read_file(dir_ / "app.c");
  EXPECT_NE(source.find("app_resource_data = { {\n  0107, 0126, 0141"), std::string::npos);
}

TEST_F(GeneratedSourceTest, ManualRegistrationWaitsForTheCall) {
  write_spec("<rbundle prefix=\"/x\"><file>ten.txt</file></rbundle>");
  // The exit status tells which step went wrong: 2 when the data is there before registration, 1
  // when it is missing afterwards, 3 when it can still be found after unregistering. --internal
  // must leave the functions callable from main.c, which is another source file of the same
  // program.
  const RunResult r = compile_and_run({"--manual-register", "--internal", "-C", "gcc"}, R"(#include <gio/gio.h>
#include <stdio.h>
#include "app.h"
int main (void)
{
  if (g_resources_lookup_data ("/x/ten.txt", 0, NULL) != NULL)
    return 2;
  app_register_resource ();
  GBytes *data = g_resources_lookup_data ("/x/ten.txt", 0, NULL);
  if (data == NULL)
    return 1;
  fwrite (g_bytes_get_data (data, NULL), 1, g_bytes_get_size (data), stdout);
  app_unregister_resource ();
  return g_resources_lookup_data ("/x/ten.txt", 0, NULL) == NULL ? 0 : 3;
}
)");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0123456789");
}

TEST_F(BundleBuildTest, ListsDependencies) {
  write_file(dir_ / "src/two.txt", "2");
  // gone.txt doesn't exist, which would stop a normal build but not a listing of dependencies.
  write_spec("<rbundle><file>ten.txt</file><file>two.txt</file><file>gone.txt</file></rbundle>");
  // Only located: a missing file is listed as written, nothing is written.
  RunResult r = build({"--generate-dependencies", "--sourcedir", "src", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out), (std::set<std::string>{"src/ten.txt", "src/two.txt", "gone.txt"}));
  EXPECT_FALSE(fs::exists(dir_ / "app.rbundle"));

  write_spec("<rbundle><file>ten.txt</file></rbundle>");
  r = build({"--generate-dependencies", "--dependency-file", "-", "--generate-phony-targets",
             "--target", "out dir/x.rbundle", "--sourcedir", "src", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With "-" the rule goes to standard output ahead of the plain list. The pieces are the rule
  // with the space in its target escaped, an empty rule for src/ten.txt, and the list with the
  // same file. The directory "out dir" doesn't exist and needn't, as no bundle is written.
  EXPECT_EQ(r.out, "out\\ dir/x.rbundle: app.rbundle.xml src/ten.txt\n\nsrc/ten.txt:\n\n\nsrc/ten.txt\n");

  // The character reference puts a real line feed into the name. Written into a rule, the rest of
  // it, "all:", would read as a target of its own, so the program must refuse and leave no
  // dependency file.
  write_spec("<rbundle><file>ten&#10;all:</file></rbundle>");
  r = build({"--generate-dependencies", "--dependency-file", "deps.d", "app.rbundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File name ten\nall: contains a line end and can't be written as a dependency\n");
  EXPECT_FALSE(fs::exists(dir_ / "deps.d"));
}

TEST_F(BundleBuildTest, MakeReadsTheDependencyRule) {
  // Each name holds something make treats specially: a space separates names, "$" starts a
  // variable, "#" starts a comment, and a backslash before a space would itself be taken as an
  // escape.
  const std::vector<std::string> names{"a b.txt", "c$d.txt", "e#f.txt", "g\\ h.txt"};
  std::string body = "<rbundle>";
  for (const auto &name : names) {
    write_file(dir_ / "src" / name, name);
    body += "<file>" + name + "</file>";
  }
  write_spec(body + "</rbundle>");
  for (bool phony : {false, true}) {
    SCOPED_TRACE(phony ? "with phony targets" : "without phony targets");
    std::vector<std::string> args{"--sourcedir", "src", "--target", "out.rbundle",
                                  "--dependency-file", "deps.d", "app.rbundle.xml"};
    if (phony) args.insert(args.begin(), "--generate-phony-targets");
    ASSERT_EQ(build(args).status, 0);
    // deps.d supplies the prerequisites and this rule the recipe. The recipe never runs, because
    // make is only asked a question.
    write_file(dir_ / "Makefile", "include deps.d\nout.rbundle:\n\ttouch $@\n");
    RunOptions options;
    options.cwd = dir_.path();
    auto make_question = [&] {
      // With -q make changes nothing and answers by its status: 0 for up to date, 1 for out of
      // date, 2 for an error.
      return tlx::test::run_program("/usr/bin/make", {"-q", "out.rbundle"}, options);
    };
    // Up to date, then out of date once any one file is newer than it.
    EXPECT_EQ(make_question().status, 0) << make_question().err;
    const auto built = fs::last_write_time(dir_ / "out.rbundle");
    for (const auto &name : names) {
      SCOPED_TRACE(name);
      const fs::path file = dir_ / "src" / name;
      const auto before = fs::last_write_time(file);
      // A full hour ahead makes the file newer whatever the resolution of the file system's clock.
      // The old time is put back afterwards, so each name is tested on its own and a badly escaped
      // one can't hide behind another.
      fs::last_write_time(file, built + std::chrono::hours(1));
      EXPECT_EQ(make_question().status, 1);
      fs::last_write_time(file, before);
    }
    // A file that went away stops make unless it has a phony rule.
    fs::rename(dir_ / "src/a b.txt", dir_ / "moved");
    const RunResult gone = make_question();
    // Without a rule for the missing file make gives up with 2. An empty rule lets it treat the
    // file as just updated, so the bundle merely counts as out of date.
    EXPECT_EQ(gone.status, phony ? 1 : 2) << gone.err;
    // The second pass builds from the same files, so this one has to be back in place.
    fs::rename(dir_ / "moved", dir_ / "src/a b.txt");
  }
}

}  // namespace
