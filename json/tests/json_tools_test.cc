// End-to-end tests of json-pretty and json-verify: the built programs run on
// real files; Python's json module reads their output independently.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tlx::test {
namespace {

namespace fs = std::filesystem;

// The root comes from the build as a macro. The corpus may be absent, in which case the tests that
// need it skip themselves.
const fs::path kCorpus = fs::path(TLX_CORPORA_DIR) / "json-test-suite" / "test_parsing";

RunResult pretty(const std::vector<std::string> &args) { return run_program(PROGRAM_JSON_PRETTY, args); }
RunResult verify(const std::vector<std::string> &args) { return run_program(PROGRAM_JSON_VERIFY, args); }

// The tools name input files by URI in their messages, so the expected texts are built with the
// same GIO conversion. The string is copied before g_free releases the one GIO allocated.
std::string uri_of(const fs::path &path) {
  GFile *file = g_file_new_for_path(path.c_str());
  char *uri = g_file_get_uri(file);
  std::string result = uri;
  g_free(uri);
  g_object_unref(file);
  return result;
}

// GIO's own message for loading a file that is not there.
std::string gio_load_error(const fs::path &path) {
  GFile *file = g_file_new_for_path(path.c_str());
  GError *error = nullptr;
  // The load has to fail. Taking the text from GIO at run time spares the test a fixed copy of a
  // message that belongs to the library.
  GBytes *bytes = g_file_load_bytes(file, nullptr, nullptr, &error);
  EXPECT_EQ(bytes, nullptr);
  std::string message = error != nullptr ? error->message : "";
  g_clear_error(&error);
  g_object_unref(file);
  return message;
}

std::vector<fs::path> corpus_files(const std::string &prefix) {
  std::vector<fs::path> files;
  // Without this test directory_iterator would throw on a missing corpus; the empty list lets
  // callers skip.
  if (!fs::is_directory(kCorpus)) return files;
  for (const auto &entry : fs::directory_iterator(kCorpus)) {
    // An empty prefix matches every name, which JudgesTheCorpus uses to get the whole corpus.
    if (entry.path().filename().string().starts_with(prefix)) files.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting keeps command lines and failure output the same
  // from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// Builds the vector from the iterator range; each path turns into a string through its implicit
// conversion.
std::vector<std::string> strings(const std::vector<fs::path> &paths) {
  return {paths.begin(), paths.end()};
}

// Python's json module reads each pair (input, output) and compares the
// values; the output must be plain JSON (no NaN or Infinity). Prints one line
// per pair that differs or does not parse.
const char kCompareScript[] = R"(
import json, sys
def strict(text):
    def refuse(name): raise ValueError('not JSON: ' + name)
    return json.loads(text, parse_constant=refuse)
args = sys.argv[1:]
for source, formatted in zip(args[0::2], args[1::2]):
    try:
        if strict(open(source, 'rb').read()) != strict(open(formatted, 'rb').read()):
            print(source + ': values differ')
    except Exception as e:
        print(source + ': ' + str(e))
)";

// The words after the script become sys.argv[1:], read as source, output, source, output, so pairs
// must have an even length: zip would silently drop a last odd one. An empty standard output means
// that all pairs agree. Python compares values and not spelling, so 1e17 equals 1e+17, and object
// members may come in any order.
RunResult python_compare(const std::vector<std::string> &pairs) {
  std::vector<std::string> args = {"-c", kCompareScript};
  args.insert(args.end(), pairs.begin(), pairs.end());
  return run_program("/usr/bin/python3", args);
}

TEST(JsonPretty, WritesTheCompactFormWithALineEnd) {
  TempDir dir;
  write_file(dir / "in.json", " { \"a\" : [ 1, 2.5, \"x\\n\" ], \"b\" : { } , \"c\":null}\n");
  // The second round shows that an indentation without --prettify changes nothing: the same
  // compact bytes are expected.
  for (const std::vector<std::string> &extra : {std::vector<std::string>{}, {"--indent-spaces", "7"}}) {
    std::vector<std::string> args = extra;
    args.push_back((dir / "in.json").string());
    RunResult result = pretty(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(BytesEqual("{\"a\":[1,2.5,\"x\\n\"],\"b\":{},\"c\":null}\n", result.out));
    EXPECT_EQ(result.err, "");
  }
}

// The generator leaves some control characters raw inside strings, which
// JSON forbids: they are written as escapes, in both layouts, and json-verify
// --strict takes the result.
TEST(JsonPretty, EscapesEveryControlCharacterInStrings) {
  TempDir dir;
  std::string text = "[\"";
  for (int c = 1; c < 0x20; ++c) text += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
  // Puts an escape in an object key and in a member's value as well, since both are strings that
  // the output must escape.
  text += "\", {\"k\\u001f\": \"\\u001f\"}]\n";
  write_file(dir / "in.json", text);
  for (const std::vector<std::string> &extra : {std::vector<std::string>{}, {"-p"}}) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"--output", (dir / "out.json").string(), (dir / "in.json").string()});
    RunResult result = pretty(args);
    // Stops the test here on failure, because out.json would then be absent or left from the round
    // before, and checking it would prove nothing.
    ASSERT_EQ(result.status, 0) << result.err;
    RunResult check = run_program(PROGRAM_JSON_VERIFY, {"--strict", (dir / "out.json").string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

TEST(JsonPretty, PrettifiesWithTheGivenIndentation) {
  TempDir dir;
  write_file(dir / "in.json", "{\"list\":[1,{\"deep\":true}]}");
  RunResult result = pretty({"--prettify", "-i", "3", (dir / "in.json").string()});
  EXPECT_EQ(result.status, 0);
  // With 3 spaces a level, "list" is at level 1. The array's elements are at level 2 and "deep",
  // inside one of them, at level 3, so it gets 9 spaces.
  EXPECT_NE(result.out.find("\n   \"list\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n         \"deep\""), std::string::npos) << result.out;
  write_file(dir / "out.json", result.out);
  // The searches above only look at the layout; this comparison makes sure that the values
  // survived it.
  RunResult compared = python_compare({(dir / "in.json").string(), (dir / "out.json").string()});
  EXPECT_EQ(compared.out, "");
}

// Every valid document of the corpus keeps its value through json-pretty,
// compact and indented, and comes out as valid JSON; the few whose values
// json-glib cannot keep are refused instead.
TEST(JsonPretty, KeepsTheValueOfEveryValidCorpusDocument) {
  std::vector<fs::path> valid = corpus_files("y_");
  if (valid.empty()) GTEST_SKIP() << "JSON test corpus not found at " << kCorpus;
  // Added after the emptiness test, so that this one file cannot hide a missing corpus.
  valid.push_back(fs::path(JSON_TEST_DATA_DIR) / "numbers.json");
  TempDir dir;
  std::vector<std::string> pairs;
  int refused = 0;
  for (const fs::path &source : valid) {
    for (const std::vector<std::string> &mode : {std::vector<std::string>{}, {"-p"}, {"-p", "-i", "0"}}) {
      // Keeps the output names apart: pairs grows by two with each success, so the modes of one
      // source end in, say, ".0", ".2" and ".4". A refused run leaves the number as it was, but it
      // adds no pair that a reused name could spoil.
      fs::path out = dir / (source.filename().string() + "." + std::to_string(pairs.size()));
      std::vector<std::string> args = mode;
      args.insert(args.end(), {"--output", out.string(), source.string()});
      RunResult result = pretty(args);
      // A run must either succeed without a message or be refused with the "cannot be kept"
      // message. Any other failure of a valid document fails the test.
      if (result.status == 0) {
        EXPECT_EQ(result.err, "") << source;
        pairs.insert(pairs.end(), {source.string(), out.string()});
      } else {
        EXPECT_EQ(result.status, 1) << source;
        EXPECT_NE(result.err.find("error parsing file: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("cannot be kept"), std::string::npos) << result.err;
        ++refused;
      }
    }
  }
  // Only the documents with "\u0000" in a string.
  EXPECT_EQ(refused, 2 * 3);
  // One Python process compares everything at the end, so the output files must last until here;
  // dir removes them only when it goes out of scope.
  RunResult compared = python_compare(pairs);
  EXPECT_EQ(compared.status, 0);
  EXPECT_EQ(compared.out, "");
}

// Columns point at the first character of the value: in {"x": -1.5e999} six characters come before
// the minus sign, so it is at column 7.
TEST(JsonPretty, RefusesValuesItWouldChangeAndNestingTooDeep) {
  TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"[100000000000000000000]", "line 1, column 2: integer 100000000000000000000 beyond the 64-bit range cannot be kept"},
      {"{\"x\": -1.5e999}", "line 1, column 7: number -1.5e999 beyond the range of a double cannot be kept"},
      {"[0.5, 1e-400]", "line 1, column 7: number 1e-400 too small for a double cannot be kept"},
      {"[\"a\\u0000b\"]", "line 1, column 4: \"\\u0000\" in a string cannot be kept"},
      {std::string(5000, '[') + std::string(5000, ']'),
       "line 1, column 1001: arrays and objects nested deeper than 1000 levels"},
  };
  for (const auto &[text, message] : cases) {
    write_file(dir / "in.json", text);
    RunResult result = pretty({"-o", (dir / "out.json").string(), (dir / "in.json").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "json-pretty: " + uri_of(dir / "in.json") + ": error parsing file: " + message + "\n");
    // A refused input must not even create the output file. No round creates it, so the test also
    // holds for the later rounds.
    EXPECT_FALSE(fs::exists(dir / "out.json"));
  }
}

TEST(JsonPretty, WritesTheLastFileIntoTheOutputCutToTheNewText) {
  TempDir dir;
  // Much longer than the new text, so any byte left over from the old content would show in the
  // comparison below.
  write_file(dir / "out.json", std::string(10000, 'x'));
  write_file(dir / "a.json", "[1, 2, 3]");
  write_file(dir / "b.json", "{\"b\": true}");
  RunResult result = pretty({"-o", (dir / "out.json").string(), (dir / "a.json").string(),
                             (dir / "b.json").string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // With several inputs and one output, each result replaces the one before: nothing of a.json
  // remains.
  EXPECT_TRUE(BytesEqual("{\"b\":true}\n", read_file(dir / "out.json")));
  // The output must not be writable by other users.
  EXPECT_EQ(fs::status(dir / "out.json").permissions() & fs::perms::others_write, fs::perms::none);
}

// The call form of the bundle compiler: "--output", a temporary file, the
// source; a source name starting with '-' comes after "--".
TEST(JsonPretty, RunsAsABundlePreprocessor) {
  TempDir dir;
  write_file(dir / "-data.json", "{\n  \"name\": \"kit\",\n  \"sizes\": [1e17, 0.1]\n}\n");
  RunOptions options;
  // Both file names are relative, so the program has to run inside the directory to find the
  // source and to put tmp-out there.
  options.cwd = dir.path();
  RunResult result = run_program(PROGRAM_JSON_PRETTY, {"--output", "tmp-out", "--", "-data.json"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // The numbers are spelled anew but keep their values: 0.10000000000000001 has 17 significant
  // digits and reads back as the same double as 0.1.
  EXPECT_TRUE(BytesEqual("{\"name\":\"kit\",\"sizes\":[1e+17,0.10000000000000001]}\n",
                         read_file(dir / "tmp-out")));
}

TEST(JsonPretty, HandlesEveryFileAfterAFailure) {
  TempDir dir;
  write_file(dir / "good.json", "[true]");
  write_file(dir / "bad.json", "[1,");
  // The good file comes last, so its text on standard output shows that the two failures before it
  // did not end the run.
  RunResult result = pretty({(dir / "missing.json").string(), (dir / "bad.json").string(),
                             (dir / "good.json").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "[true]\n");
  std::string missing = "json-pretty: " + uri_of(dir / "missing.json") + ": error opening file: ";
  EXPECT_TRUE(result.err.starts_with(missing)) << result.err;
  // The text searched for spans the end of one message and the start of the next, which fixes
  // their order and shows that nothing is printed between them.
  EXPECT_NE(result.err.find("No such file or directory\njson-pretty: " + uri_of(dir / "bad.json") +
                            ": error parsing file: "),
            std::string::npos)
      << result.err;
}

TEST(JsonPretty, ReportsOutputFailures) {
  TempDir dir;
  write_file(dir / "in.json", "[1]");
  std::string in = (dir / "in.json").string();

  RunResult unopenable = pretty({"-o", (dir / "no/such/dir").string(), in});
  EXPECT_EQ(unopenable.status, 1);
  // An output that cannot be opened is named by its plain path, while inputs are named by URI.
  EXPECT_EQ(unopenable.err, "json-pretty: " + (dir / "no/such/dir").string() +
                                ": error opening file: No such file or directory\n");

  // Every write to /dev/full fails with "no space left". The same input is given twice to show
  // that the second file is still tried after the first has failed.
  RunResult full = pretty({"-o", "/dev/full", in, in});
  EXPECT_EQ(full.status, 1);
  std::string once = "json-pretty: " + uri_of(in) + ": error writing to stdout";
  // This message has no line end, so the two follow each other directly.
  EXPECT_EQ(full.err, once + once);

  // A file size limit of one 512-byte block lets a 512-byte text through and
  // stops its line end; the next file is still handled.
  write_file(dir / "block.json", "[\"" + std::string(508, 'a') + "\"]");
  // Going over a file size limit normally kills the process with SIGXFSZ. The shell ignores the
  // signal, and that setting survives exec, so the write fails with "File too large" and the
  // program can report it. The first word after the script becomes $0, here the program itself.
  std::string script = "trap '' XFSZ; ulimit -f 1; exec \"$0\" -o \"$1\" \"$2\" \"$3\"";
  RunResult limited = run_program("/bin/sh", {"-c", script, PROGRAM_JSON_PRETTY, (dir / "out").string(),
                                              (dir / "block.json").string(), in});
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "json-pretty: File too large\n");
  // The second input fits under the limit, so its text is what the output holds in the end.
  EXPECT_EQ(read_file(dir / "out"), "[1]\n");
}

// Sorted names of the entries in a directory, so that a test can state exactly what a run may
// leave behind and notice a stray temporary file.
std::vector<std::string> directory_listing(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A write that fails part way (here a file size limit, as a full disk would)
// leaves the earlier output file whole and no temporary beside it.
TEST(JsonPretty, FailedWriteKeepsTheEarlierOutputFile) {
  TempDir dir;
  write_file(dir / "out.json", "[\"old\"]\n");
  // Mode 0640 is not what a new file gets under the common umask of 022, so the check further down
  // can tell kept permissions from default ones.
  fs::permissions(dir / "out.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // At 4004 bytes the text itself goes over the 512-byte limit, not just its line end, hence a
  // different message from the one in ReportsOutputFailures.
  write_file(dir / "big.json", "[\"" + std::string(4000, 'a') + "\"]");
  std::string script = "trap '' XFSZ; ulimit -f 1; exec \"$0\" -o \"$1\" \"$2\"";
  RunResult limited = run_program("/bin/sh", {"-c", script, PROGRAM_JSON_PRETTY, (dir / "out.json").string(),
                                              (dir / "big.json").string()});
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "json-pretty: " + uri_of(dir / "big.json") + ": error writing to stdout");
  EXPECT_EQ(read_file(dir / "out.json"), "[\"old\"]\n");
  // The exact listing is what proves that no temporary file stayed behind.
  EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"big.json", "out.json"}));

  // A good run replaces the file and keeps its permissions.
  write_file(dir / "small.json", "[ 1 ]");
  RunResult good = pretty({"-o", (dir / "out.json").string(), (dir / "small.json").string()});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(read_file(dir / "out.json"), "[1]\n");
  // Replacing the file must carry the old mode over to the new content.
  EXPECT_EQ(fs::status(dir / "out.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"big.json", "out.json", "small.json"}));
}

// A name that leads to something other than a regular file is written in
// place and stays what it is; a link to a regular file replaces that file.
TEST(JsonPretty, WritesThroughLinksAndIntoDevicesInPlace) {
  TempDir dir;
  write_file(dir / "in.json", "[true]");
  fs::create_symlink("/dev/null", dir / "null-link");
  RunResult device = pretty({"-o", (dir / "null-link").string(), (dir / "in.json").string()});
  EXPECT_EQ(device.status, 0) << device.err;
  // If the program replaced the name instead of writing through it, the link would have become a
  // regular file.
  EXPECT_TRUE(fs::is_symlink(dir / "null-link"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  write_file(dir / "target.json", "old");
  // The link's target is relative and is resolved from the directory of the link, not from the
  // working directory of the program.
  fs::create_symlink("target.json", dir / "file-link");
  RunResult linked = pretty({"-o", (dir / "file-link").string(), (dir / "in.json").string()});
  EXPECT_EQ(linked.status, 0) << linked.err;
  // Link and target are checked separately: the new text must arrive in target.json while
  // file-link remains a link to it.
  EXPECT_TRUE(fs::is_symlink(dir / "file-link"));
  EXPECT_EQ(read_file(dir / "target.json"), "[true]\n");
  EXPECT_EQ(directory_listing(dir.path()),
            (std::vector<std::string>{"file-link", "in.json", "null-link", "target.json"}));
}

TEST(JsonPretty, RefusesAnOutputThatIsAlsoOneOfSeveralInputs) {
  TempDir dir;
  write_file(dir / "a.json", "[1]");
  write_file(dir / "b.json", "[2]");
  // The inputs are a.json and then b.json: writing the first result would destroy b.json before it
  // is read.
  RunResult result = pretty({"-o", (dir / "b.json").string(), (dir / "a.json").string(),
                             (dir / "b.json").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "json-pretty: " + (dir / "b.json").string() +
                            ": the output file is also one of several input files\n");
  // The missing line end shows that the file was not touched, because json-pretty ends its output
  // with one.
  EXPECT_EQ(read_file(dir / "b.json"), "[2]");
  // One input formatted in place is fine: it is read before the output opens.
  RunResult in_place = pretty({"-o", (dir / "b.json").string(), (dir / "b.json").string()});
  EXPECT_EQ(in_place.status, 0);
  // Here the added line end proves that the file really was rewritten.
  EXPECT_EQ(read_file(dir / "b.json"), "[2]\n");
}

// Inputs are read as streams up to 256 MiB: a device without end and a file
// one byte over are refused with the limit named, while a file of exactly
// the limit is read (and then judged by the parser).
TEST(JsonTools, RefuseInputsBeyondTheSizeLimit) {
  // 256 shifted left by 20 is 268435456, the number of bytes that the message names.
  constexpr std::uintmax_t kLimit = std::uintmax_t{256} << 20;
  const std::string refusal = ": error reading file: input larger than the limit of 256 MiB (268435456 bytes)\n";
  TempDir dir;
  fs::path over = dir / "over.json";
  write_file(over, "");
  fs::resize_file(over, kLimit + 1);  // sparse: reads as zero bytes
  // The device never ends and the regular file is one byte too long; both must give the same
  // refusal from both tools.
  for (const std::string &input : {std::string("/dev/zero"), over.string()}) {
    RunResult verified = verify({"--strict", input});
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(verified.err, "json-verify: " + uri_of(input) + refusal);
    RunResult formatted = pretty({input});
    EXPECT_EQ(formatted.status, 1);
    EXPECT_EQ(formatted.out, "");
    EXPECT_EQ(formatted.err, "json-pretty: " + uri_of(input) + refusal);
  }
  fs::resize_file(over, kLimit);
  RunResult at_limit = verify({"--strict", over.string()});
  EXPECT_EQ(at_limit.status, 1);
  // The file is full of zero bytes, so a complaint about column 1 can only come from the syntax
  // check. That shows the size test let exactly the limit through.
  EXPECT_EQ(at_limit.err, "json-verify: " + uri_of(over) + ": error parsing file: line 1, column 1: expected a value\n");
}

TEST(JsonTools, ReportCommandLineErrors) {
  // The typographic quotes are part of GLib's and the tools' messages, so the programs must run in
  // a UTF-8 locale for these bytes to match.
  const std::string pretty_try = "Try “json-pretty --help” for more information.\n";
  const std::string verify_try = "Try “json-verify --help” for more information.\n";
  // The word "x" in these rows is a file name that is not opened: option errors end the run first.
  // It is there so that "missing files" cannot be the reason for the failure.
  struct Case {
    const char *program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {PROGRAM_JSON_PRETTY, {}, "json-pretty: missing files\n" + pretty_try},
      {PROGRAM_JSON_VERIFY, {"--strict"}, "json-verify: missing files\n" + verify_try},
      {PROGRAM_JSON_PRETTY, {"--bogus", "x"}, "Error parsing commandline options: Unknown option --bogus\n\n" + pretty_try},
      {PROGRAM_JSON_VERIFY, {"-p", "x"}, "Error parsing commandline options: Unknown option -p\n\n" + verify_try},
      {PROGRAM_JSON_PRETTY, {"--indent-spaces=two", "x"},
       "Error parsing commandline options: Cannot parse integer value “two” for --indent-spaces\n\n" + pretty_try},
      {PROGRAM_JSON_PRETTY, {"-i", "-1", "x"},
       "Error parsing commandline options: indentation of -1 spaces for --indent-spaces is out of range (0 to 1024)\n\n" +
           pretty_try},
      {PROGRAM_JSON_PRETTY, {"--indent-spaces=1025", "x"},
       "Error parsing commandline options: indentation of 1025 spaces for --indent-spaces is out of range (0 to 1024)\n\n" +
           pretty_try},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    RunResult result = run_program(c.program, args);
    // The full error text is compared, and standard output must stay empty, so a usage error
    // cannot be mistaken for a result in a pipe.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(JsonTools, ShowTheirHelp) {
  RunResult result = pretty({"--help"});
  EXPECT_EQ(result.status, 0);
  // json-pretty writes FILE with a single ellipsis character, while json-verify, checked below,
  // uses three dots.
  EXPECT_NE(result.out.find("json-pretty [OPTION…] FILE…\n\nFormat JSON files."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  -i, --indent-spaces=SPACES     Indentation spaces\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  -o, --output=FILE              Output file\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("json-pretty formats JSON resources.\n"), std::string::npos) << result.out;
  result = verify({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("json-verify [OPTION…] FILE...\n\nValidate JSON files."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("json-verify validates JSON data at the given URI.\n"), std::string::npos) << result.out;
}

TEST(JsonVerify, PrintsNothingForValidFilesAndNamesEachFailure) {
  TempDir dir;
  write_file(dir / "good.json", "{\"a\": [1, 2]}");
  write_file(dir / "bad.json", "{\"a\": [1, 2}");
  // The comment and the hexadecimal number are accepted by default but not under --strict, where
  // the comment's slash at column 5 is the first fault.
  write_file(dir / "lenient.json", "[1, /* note */ 0x10]");
  RunResult good = verify({(dir / "good.json").string(), (dir / "lenient.json").string()});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(good.err, "");

  RunResult mixed = verify({"--strict", (dir / "missing.json").string(), (dir / "lenient.json").string(),
                            (dir / "good.json").string(), (dir / "bad.json").string()});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.out, "");
  std::string prefix = "json-verify: ";
  // Messages follow the order of the command line. good.json stands between two failing files and
  // adds nothing, and the exact comparison would show any line about it.
  EXPECT_TRUE(BytesEqual(
      prefix + uri_of(dir / "missing.json") + ": error reading file: " + gio_load_error(dir / "missing.json") + "\n" +
          prefix + uri_of(dir / "lenient.json") + ": error parsing file: line 1, column 5: expected a value\n" +
          prefix + uri_of(dir / "bad.json") + ": error parsing file: line 1, column 12: expected ',' or ']'\n",
      mixed.err));
}

// Strict checking accepts every valid corpus document and refuses every
// invalid one; neither tool crashes on any file of the corpus, deep nesting
// included.
TEST(JsonVerify, JudgesTheCorpus) {
  std::vector<fs::path> valid = corpus_files("y_");
  std::vector<fs::path> invalid = corpus_files("n_");
  if (valid.empty()) GTEST_SKIP() << "JSON test corpus not found at " << kCorpus;
  // The second word only ends the options, so the same files are judged once strictly and once
  // leniently.
  for (const char *flag : {"--strict", "--"}) {
    std::vector<std::string> args = {flag};
    for (const fs::path &file : valid) args.push_back(file.string());
    RunResult result = verify(args);
    EXPECT_EQ(result.status, 0) << flag;
    EXPECT_EQ(result.err, "") << flag;
  }
  std::vector<std::string> args = {"--strict"};
  for (const fs::path &file : invalid) args.push_back(file.string());
  RunResult strict = verify(args);
  EXPECT_EQ(strict.status, 1);
  for (const fs::path &file : invalid) {
    EXPECT_NE(strict.err.find(uri_of(file) + ": error parsing file: "), std::string::npos) << file;
  }
  // Each message takes one line, so the number of line ends must equal the number of invalid
  // files; the searches above would miss extra lines.
  EXPECT_EQ(std::count(strict.err.begin(), strict.err.end(), '\n'), static_cast<long>(invalid.size()));

  std::vector<std::string> everything = strings(corpus_files(""));
  RunResult lenient = verify(everything);
  // Lenient parsing takes some files that strict checking refuses, but the nesting limit holds in
  // both modes, so the file with 100000 opening brackets fails here too.
  EXPECT_EQ(lenient.status, 1);
  std::string deep = uri_of(kCorpus / "n_structure_100000_opening_arrays.json") +
                     ": error parsing file: line 1, column 1001: arrays and objects nested deeper than 1000 levels\n";
  EXPECT_NE(lenient.err.find(deep), std::string::npos) << lenient.err;
  TempDir dir;
  // All the results go to one output, each replacing the last. What matters is that the run
  // reaches its end with status 1 and the nesting message, not what the file holds.
  everything.insert(everything.begin(), {"-p", "-o", (dir / "out").string()});
  RunResult formatted = pretty(everything);
  EXPECT_EQ(formatted.status, 1);
  EXPECT_NE(formatted.err.find(deep), std::string::npos);
}

}  // namespace
}  // namespace tlx::test
