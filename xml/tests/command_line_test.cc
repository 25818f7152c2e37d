// The command line as a whole: options, files, usage and version texts and
// the exit codes.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "checker.h"
#include "support/files.h"

namespace xmlcheck::test {
namespace {

using tlx::test::BytesEqual;
using tlx::test::read_file;

bool starts_with(const std::string &text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The size check must come first: with a suffix longer than the text the subtraction would wrap
// round, and compare() would throw for a position past the end.
bool ends_with(const std::string &text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class XmlcheckCommandLineTest : public CheckerTest {};

// The usage goes to the error output, so standard output stays empty for a caller that reads the
// result from there. The text is checked in pieces: its start, its end and three passages between.
TEST_F(XmlcheckCommandLineTest, NoArgumentsPrintsTheUsageAndFails) {
  RunResult r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(starts_with(r.err, "Usage : " + program() +
                                    " [options] XMLfiles ...\n\tParse the XML files and output the result of the parsing\n"
                                    "\t--version : display the version of the XML library used\n"));
  EXPECT_NE(r.err.find("\t--pretty STYLE : pretty-print in a particular style\n"
                       "\t                 0 Do not pretty print\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("\t--catalogs : use SGML catalogs from $SGML_CATALOG_FILES\n"
                       "\t             otherwise XML Catalogs starting from \n"
                       "\t         file:///etc/xml/catalog are activated by default\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("\t--dtdattr : loaddtd + populate the tree with inherited attributes \n"), std::string::npos);
  EXPECT_TRUE(ends_with(r.err, "\t--max-ampl value: set maximum amplification factor\n\nLibxml project home page: "
                              "https://gitlab.gnome.org/GNOME/libxml2\n"));
}

TEST_F(XmlcheckCommandLineTest, VersionAloneSucceedsAndDoesNotEndTheRun) {
  // No file is needed here, although other options without a file end in the usage text and code 1
  // (see the NoFile case below).
  RunResult alone = run({"--version"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, "");
  EXPECT_TRUE(starts_with(alone.err, program() + ": using libxml version "));
  EXPECT_NE(alone.err.find("\n   compiled with: Threads Tree Output "), std::string::npos);
  EXPECT_TRUE(ends_with(alone.err, " \n"));
  EXPECT_EQ(alone.err.find("Warning"), std::string::npos);

  RunResult with_file = run({"--version", write("a.xml", kSimpleDoc)});
  EXPECT_EQ(with_file.status, 0);
  EXPECT_EQ(with_file.out, kSimpleDoc);
  // A file adds its document on standard output and leaves the version text as it was.
  EXPECT_EQ(with_file.err, alone.err);
}

// The form a bundle compiler runs as a preprocessor.
TEST_F(XmlcheckCommandLineTest, PreprocessorFormWritesTheCompactDocumentToTheOutputFile) {
  // The line breaks and indentation between list and item are text nodes of blanks alone;
  // --noblanks drops them, so the root element comes out on one line while the text "one" stays.
  std::string source = write("src.xml", "<?xml version=\"1.0\"?>\n<list>\n  <item n=\"1\">one</item>\n  <item/>\n</list>\n");
  RunResult r = run({"--nonet", "--noblanks", "--output", path("out.xml"), source});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(BytesEqual("<?xml version=\"1.0\"?>\n<list><item n=\"1\">one</item><item/></list>\n",
                         read_file(path("out.xml"))));
}

TEST_F(XmlcheckCommandLineTest, PreprocessorFormWritesNothingForABrokenSource) {
  RunResult r = run({"--nonet", "--noblanks", "--output", path("out.xml"), write("bad.xml", kMalformedDoc)});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  // A caller that looks for the output file must not find an empty or partial one after a parse
  // failure.
  EXPECT_FALSE(std::filesystem::exists(path("out.xml")));
}

TEST_F(XmlcheckCommandLineTest, PreprocessorFormReportsAnUnwritableOutput) {
  // /dev/full can be opened but refuses each write, so this reaches the failure while saving; the
  // missing directory below fails earlier, when the file is to be created. Both end in code 6.
  RunResult full = run({"--nonet", "--noblanks", "--output", "/dev/full", write("a.xml", kSimpleDoc)});
  EXPECT_EQ(full.status, 6);
  EXPECT_NE(full.err.find("failed save to /dev/full\n"), std::string::npos);
  // Reads the a.xml that the run above wrote, so the two runs must keep this order.
  RunResult missing_dir = run({"--nonet", "--noblanks", "--output", path("no/such/dir.xml"), path("a.xml")});
  EXPECT_EQ(missing_dir.status, 6);
  EXPECT_EQ(missing_dir.out, "");
}

std::vector<std::string> directory_listing(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  // directory_iterator gives entries in no fixed order, hence the sort before the result is
  // compared with a list.
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save that fails part way (a file size limit, as a full disk would) keeps
// the earlier output file whole and leaves no temporary beside it, whichever
// serialiser writes it; a good save replaces it with its permissions kept.
TEST_F(XmlcheckCommandLineTest, FailedSaveKeepsTheEarlierOutputFile) {
  // The text alone is 5000 bytes, well beyond the single block that the size limit below allows,
  // so no serialiser can finish the file.
  write("big.xml", "<r>" + std::string(5000, 'x') + "</r>\n");
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, {"--format"}, {"--html"}, {"--html", "--format"}, {"--html", "--xmlout"}}) {
    // Set up afresh in each round, because the good save at the end of the round before has
    // replaced the content.
    write("out.xml", "<old/>\n");
    // Read and write for the owner and read for the group is 0640. A newly created file would
    // often get 0644 instead, so permissions lost in the replacement would show.
    std::filesystem::permissions(path("out.xml"), std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write |
                                                      std::filesystem::perms::group_read);
    // The word after the script becomes $0, so "$@" starts with the checker's path and exec runs
    // it with the remaining arguments. Ignoring XFSZ matters: by default that signal kills a
    // process that passes the file size limit, and since an ignored signal stays ignored across
    // exec, the checker sees a failed write instead.
    std::vector<std::string> args = {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh", program()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--output", path("out.xml"), path("big.xml")});
    // Goes round run(), because the program started is the shell. The scratch directory is not
    // made current then, so the files are named through path().
    RunResult limited = tlx::test::run_program("/bin/sh", args);
    EXPECT_EQ(limited.status, 6) << limited.err;
    EXPECT_EQ(read_file(path("out.xml")), "<old/>\n");
    // Compares the whole listing, so a leftover temporary file under whatever name is caught.
    EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"big.xml", "out.xml"}));

    std::vector<std::string> good = options;
    good.insert(good.end(), {"--output", path("out.xml"), write("small.xml", "<s/>")});
    RunResult saved = run(good);
    EXPECT_EQ(saved.status, 0) << saved.err;
    // The option sets write this element in different forms, so no more than its start is
    // compared.
    EXPECT_NE(read_file(path("out.xml")).find("<s"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(path("out.xml")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // The next round expects exactly big.xml and out.xml in the directory.
    std::filesystem::remove(path("small.xml"));
  }
}

// An output name that leads to a device is written in place and stays.
TEST_F(XmlcheckCommandLineTest, OutputThroughALinkToADeviceIsWrittenInPlace) {
  std::filesystem::create_symlink("/dev/null", path("null-link"));
  // The save has to recognise the device behind the link whichever writer is chosen.
  for (const std::vector<std::string> &options : {std::vector<std::string>{}, {"--html"}, {"--debug"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--output", path("null-link"), write("a.xml", kSimpleDoc)});
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Saving to a temporary file and renaming it over the name would turn the link into a regular
    // file; renaming over the link's target would replace the device itself, which the next line
    // checks.
    EXPECT_TRUE(std::filesystem::is_symlink(path("null-link")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  }
}

// What the checker prints on standard output must reach it: with standard
// output on a full device every kind of result fails with the output code,
// except the shell's dialogue, which leaves the exit code alone.
TEST_F(XmlcheckCommandLineTest, ResultsLostOnAFullStandardOutputFail) {
  std::string doc = write("a.xml", kSimpleDoc);
  // One way of printing to standard output, with the exit code expected when that output cannot be
  // written.
  struct Case {
    std::vector<std::string> options;
    int status;
  };
  for (const Case &c : {Case{{"--xpath", "count(//b)"}, 6}, Case{{"--xpath", "//b"}, 6}, Case{{"--sax"}, 6},
                        Case{{"--stream", "--debug"}, 6}, Case{{}, 6}, Case{{"--shell"}, 0}}) {
    // Here the checker's path is $0 and "$@" holds its arguments alone, unlike the script of the
    // save test. The redirection sits inside the shell because it has to apply to the checker's
    // own standard output.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", program()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(doc);
    RunOptions options;
    // Input for the --shell case: the listing it asks for is lost on the full device, and the code
    // still stays 0.
    options.stdin_data = "ls\n";
    RunResult r = tlx::test::run_program("/bin/sh", args, options);
    // args[3] is the first option of the case, or the document's path where the case has no
    // options.
    EXPECT_EQ(r.status, c.status) << args[3] << "\n" << r.err;
    if (c.status == 6) {
      // The message depends on which writer hit the full device; in the second form "-" stands for
      // standard output.
      EXPECT_TRUE(ends_with(r.err, "Can't write data\n") || ends_with(r.err, "failed save to -\n")) << r.err;
    }
  }
}

// One command line with its expected end. The name becomes part of the test's name, so it must be
// unique in the list and made of letters and digits.
struct ExitCase {
  const char *name;
  std::vector<std::string> args;  // "@name" stands for a fixture file's path
  int status;
  std::string error_part;          // a piece the error output must contain ("" for none)
};

// GoogleTest finds this by the argument's namespace and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

class XmlcheckExitCodeTest : public CheckerTest, public testing::WithParamInterface<ExitCase> {};

// Each case runs in a new scratch directory with the same five fixtures. Names such as
// @missing.xml or @no/dir/out.xml are expanded like the others but never created, which is what
// their cases need.
TEST_P(XmlcheckExitCodeTest, EndsWithItsCode) {
  write("good.xml", kSimpleDoc);
  write("bad.xml", kMalformedDoc);
  write("valid.xml", kValidDoc);
  write("invalid.xml", kInvalidDoc);
  write("broken.rng", "<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\"><start><nope/></start></grammar>");
  std::vector<std::string> args;
  // Reading arg[0] is defined for an empty argument too: it gives the terminating null, so the
  // argument is passed on unchanged.
  for (const std::string &arg : GetParam().args) args.push_back(arg[0] == '@' ? path(arg.substr(1)) : arg);
  RunResult r = run(args);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  // An empty part means that the error text is not checked; it does not demand an empty error
  // output.
  if (!GetParam().error_part.empty()) {
    EXPECT_NE(r.err.find(GetParam().error_part), std::string::npos) << r.err;
  }
}

// The wrapped values, modulo 4294967296: -5 becomes 4294967291, too large for --maxmem, which
// already refuses 2147483648; -1 becomes 4294967295, the largest --max-ampl; -4294967295 becomes
// 1, the smallest. The magnitude must itself fit in 32 bits, so -4294967296 is refused. With two
// files, the exit code is that of the last one that failed: bad then good gives 4, since a success
// does not clear the code, while bad then invalid gives 3.
INSTANTIATE_TEST_SUITE_P(
    Codes, XmlcheckExitCodeTest,
    testing::Values(
        ExitCase{"WellFormed", {"--noout", "@good.xml"}, 0, ""},
        ExitCase{"OptionAfterFile", {"@good.xml", "--noout"}, 0, ""},
        ExitCase{"UnknownOption", {"--bogus", "@good.xml"}, 1, "Unknown option --bogus\nUsage : "},
        ExitCase{"NoFile", {"--noout"}, 1, "Usage : "},
        ExitCase{"MaxmemMissingValue", {"@good.xml", "--maxmem"}, 1, "maxmem: missing integer value\n"},
        ExitCase{"MaxAmplMissingValue", {"@good.xml", "--max-ampl"}, 1, "max-ampl: missing integer value\n"},
        ExitCase{"MaxmemTrailingLetter", {"--maxmem", "12x", "@good.xml"}, 1, "maxmem: invalid integer: 12x\n"},
        // Values read as an unsigned 32-bit strtoul reads them: a minus sign
        // wraps modulo 2^32, a plus sign and leading blanks are allowed.
        ExitCase{"MaxmemNegativeWrapsOutOfRange", {"--maxmem", "-5", "@good.xml"}, 1,
                 "maxmem: integer out of range: -5\n"},
        ExitCase{"MaxAmplMinusOneIsTheLargest", {"--max-ampl", "-1", "--noout", "@good.xml"}, 0, ""},
        ExitCase{"MaxAmplNegativeWrapsToOne", {"--max-ampl", "-4294967295", "--noout", "@good.xml"}, 0, ""},
        ExitCase{"MaxAmplNegativeBeyond32Bits", {"--max-ampl", "-4294967296", "@good.xml"}, 1,
                 "max-ampl: integer out of range: -4294967296\n"},
        ExitCase{"MaxmemPlusSign", {"--maxmem", "+100000000", "--noout", "@good.xml"}, 0, ""},
        ExitCase{"MaxmemLeadingBlanks", {"--maxmem", " \t100000000", "--noout", "@good.xml"}, 0, ""},
        ExitCase{"MaxmemEmptyIsNoLimit", {"--maxmem", "", "--noout", "@good.xml"}, 0, ""},
        ExitCase{"MaxmemSignAlone", {"--maxmem", "-", "@good.xml"}, 1, "maxmem: invalid integer: -\n"},
        ExitCase{"MaxmemTwoSigns", {"--maxmem", "+-5", "@good.xml"}, 1, "maxmem: invalid integer: +-5\n"},
        ExitCase{"MaxmemTrailingBlank", {"--maxmem", "5 ", "@good.xml"}, 1, "maxmem: invalid integer: 5 \n"},
        ExitCase{"MaxmemTooLarge", {"--maxmem", "2147483648", "@good.xml"}, 1,
                 "maxmem: integer out of range: 2147483648\n"},
        ExitCase{"MaxAmplZero", {"--max-ampl", "0", "@good.xml"}, 1, "max-ampl: integer out of range: 0\n"},
        ExitCase{"MaxAmplBeyond32Bits", {"--max-ampl", "4294967297", "@good.xml"}, 1,
                 "max-ampl: integer out of range: 4294967297\n"},
        ExitCase{"MaxAmplLargest", {"--max-ampl", "4294967295", "--noout", "@good.xml"}, 0, ""},
        ExitCase{"DtdNotLoaded", {"--noout", "--dtdvalid", "@missing.dtd", "@good.xml"}, 2, "Could not parse DTD "},
        ExitCase{"Invalid", {"--noout", "--valid", "@invalid.xml"}, 3, ""},
        ExitCase{"Malformed", {"--noout", "@bad.xml"}, 4, ""},
        ExitCase{"MissingFile", {"--noout", "@missing.xml"}, 4, ""},
        ExitCase{"MissingFilePushed", {"--push", "@missing.xml"}, 4, "Can't open "},
        ExitCase{"MissingFileThroughCallbacks", {"--testIO", "@missing.xml"}, 4, "Can't open "},
        ExitCase{"SchemaDoesNotCompile", {"--noout", "--relaxng", "@broken.rng", "@good.xml"}, 5,
                 "failed to compile\n"},
        ExitCase{"OutputInMissingDirectory", {"--output", "@no/dir/out.xml", "@good.xml"}, 6, ""},
        ExitCase{"PatternDoesNotCompile", {"--stream", "--pattern", "//[", "@good.xml"}, 7,
                 "Pattern //[ failed to compile\n"},
        ExitCase{"MemoryLimit", {"--maxmem", "1000", "--noout", "@good.xml"}, 9,
                 "Maximum memory exceeded (1000 bytes)\n"},
        ExitCase{"XPathSyntax", {"--xpath", "//[", "@good.xml"}, 10, "XPath compilation failure\n"},
        ExitCase{"XPathEmpty", {"--xpath", "//nothing", "@good.xml"}, 11, "XPath set is empty\n"},
        ExitCase{"LastFailureWins", {"--noout", "@bad.xml", "@good.xml"}, 4, ""},
        ExitCase{"LaterFailureOverwrites", {"--noout", "--valid", "@bad.xml", "@invalid.xml"}, 3, ""}),
    [](const testing::TestParamInfo<ExitCase> &info) { return std::string(info.param.name); });

// The dash takes the place of a file name, and the document comes out as it would from a file.
TEST_F(XmlcheckCommandLineTest, LoneDashReadsStandardInput) {
  RunResult r = run_with_input({"-"}, std::string(kSimpleDoc));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSimpleDoc);
  EXPECT_EQ(r.err, "");
}

TEST_F(XmlcheckCommandLineTest, ValueOptionInLastPlaceGetsNoValue) {
  // With nothing after it --output is passed over, so the document goes to standard output and the
  // run succeeds. The numeric options differ: --maxmem and --max-ampl in last place end the run
  // with code 1.
  RunResult r = run({write("a.xml", kSimpleDoc), "--output"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSimpleDoc);
}

TEST_F(XmlcheckCommandLineTest, RepeatMultipliesAndShellRunsOnce) {
  std::string file = write("a.xml", kSimpleDoc);
  // The option given twice makes 1000 iterations, as the timing line on the error output shows.
  RunResult twice = run({"--noout", "--timing", "--repeat", "--repeat", file});
  EXPECT_EQ(twice.status, 0);
  EXPECT_TRUE(starts_with(twice.err, "1000 iterations took ")) << twice.err;

  RunResult shell = run_with_input({"--shell", "--repeat", file}, "");
  EXPECT_EQ(shell.status, 0);
  // A single prompt proves a single start: with no input each start of the shell would print one
  // prompt and leave.
  EXPECT_EQ(shell.out, "/ > ");
}

TEST_F(XmlcheckCommandLineTest, RefusesAnOutputFileThatIsALaterInput) {
  std::string first = write("first.xml", kSimpleDoc);
  std::string second = write("second.xml", "<second/>\n");
  // Saving the result of the first file would overwrite the second before it is read, so the run
  // is refused before anything is written; the content check below confirms that second.xml is
  // untouched.
  RunResult r = run({"--output", second, first, second});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "output file " + second + " is also an input file\n");
  EXPECT_EQ(read_file(second), "<second/>\n");

  // A single input is read before the output is written, so it may be rewritten in place.
  std::string only = write("only.xml", "<only   a='1'/>");
  RunResult in_place = run({"--output", only, only});
  EXPECT_EQ(in_place.status, 0);
  // The added declaration, the single blank and the double quotes show that the file really was
  // rewritten and not merely left alone.
  EXPECT_EQ(read_file(only), "<?xml version=\"1.0\"?>\n<only a=\"1\"/>\n");
}

TEST_F(XmlcheckCommandLineTest, MoreThanSixtyFourPathsAreCut) {
  std::string paths;
  // Builds "d0;d1;" and so on up to "d64;", which is 65 entries and one more than the limit of 64.
  for (int i = 0; i < 65; ++i) paths += "d" + std::to_string(i) + ";";
  RunResult r = run({"--path", paths, "--noout", write("a.xml", kSimpleDoc)});
  EXPECT_EQ(r.status, 1);
  // The comparison is exact, so the message appears once and nothing else is reported.
  EXPECT_EQ(r.err, "MAX_PATHS reached: too many paths\n");
}

}  // namespace
}  // namespace xmlcheck::test
