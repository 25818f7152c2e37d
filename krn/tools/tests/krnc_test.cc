// krnc's command line, messages, exit statuses and output files.
#include <gtest/gtest.h>
#include <krn/krn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "krnc_support.h"

namespace krn_test {
namespace {

using tlx::test::read_file;
using tlx::test::write_file;

const char kUsage[] =
    "Usage:\n"
    "  krnc [OPTION...] INPUT_FILE\n"
    "\n"
    "Help Options:\n"
    "  -h, --help              Show help options\n"
    "\n"
    "Application Options:\n"
    "  -v, --verbose           Output more information\n"
    "  -o, --output FILE       Write output to FILE\n"
    "  --implementation        Produce C code implementing functions\n"
    "  --header                Produce C header for functions\n"
    "  --test                  Produce test code for functions\n"
    "  --assembly              Produce assembly code for functions\n"
    "  --binary                Produce raw machine code for functions\n"
    "  --include FILE          Add #include <FILE> to code\n"
    "  --target TARGET         Generate assembly for TARGET\n"
    "  --compat VERSION        Generate code compatible with Krn version VERSION\n"
    "  --inline                Generate inline functions in header\n"
    "  --no-inline             Do not generate inline functions in header\n"
    "  --internal              Mark functions in header for internal visibility\n"
    "  --no-internal           Do not mark functions in header for internal visibility\n"
    "  --decorator DECORATOR   Decorate functions in header with DECORATOR\n"
    "  --init-function FUNCTION  Generate initialization function\n"
    "  --lazy-init             Do Krn compile at function execution\n"
    "  --no-backup             Do not generate backup functions\n"
    "\n";

const char kTwoPrograms[] =
    ".function add_bytes\n"
    ".dest 1 d\n"
    ".source 1 a\n"
    ".source 1 b\n"
    "addusb d, a, b\n"
    "\n"
    ".function copy_words\n"
    ".dest 2 d\n"
    ".source 2 s\n"
    "copyw d, s\n";

struct Case {
  const char *what;
  std::vector<std::string> args;  // "IN" is replaced by the fixture's path
  const char *err;
  int status;
};

class Krnc : public testing::Test {
 protected:
  void SetUp() override { write_file(dir_ / "in.krn", kTwoPrograms); }
  std::vector<std::string> with_input(std::vector<std::string> args) {
    for (std::string &a : args)
      if (a == "IN") a = (dir_ / "in.krn").string();
    return args;
  }
  tlx::test::TempDir dir_;
};

TEST_F(Krnc, CommandLineFailuresAndInformation) {
  const Case cases[] = {
      {"no arguments", {}, "No input file specified\n", 1},
      {"unknown option", {"--frob", "IN"}, "Unknown option: --frob\n", 1},
      {"lone dash", {"-"}, "Unknown option: -\n", 1},
      {"no --name=value form", {"--output=x.c", "IN"}, "Unknown option: --output=x.c\n", 1},
      {"second input", {"IN", "other.krn"}, "More than one input file specified: other.krn\n", 1},
      {"help", {"--help", "--frob"}, kUsage, 0},
      {"short help", {"-h"}, kUsage, 0},
      {"version", {"--version"}, "Krn Compiler 0.4.42\n", 0},
      {"missing value", {"IN", "--output"}, kUsage, 0},
      {"missing compat value", {"IN", "--compat"}, kUsage, 0},
      {"two-number compat", {"--compat", "0.4", "IN"}, "Unknown version \"0.4\"\n", 1},
      {"compat below minimum", {"--compat", "0.4.4.99", "IN"},
       "Compatibility version \"0.4.4.99\" not supported.  Minimum 0.4.5\n", 1},
      {"unknown assembly target", {"--assembly", "--target", "vax", "IN"}, "Unknown target \"vax\"\n", 1},
      {"unknown binary target", {"--binary", "-t", "vax", "IN"}, "Unknown target \"vax\"\n", 1},
      {"unknown target in any mode", {"--target", "a\"b", "IN"}, "Unknown target \"a\"b\"\n", 1},
      {"target checked before compat", {"--assembly", "-t", "vax", "--compat", "1", "IN"},
       "Unknown target \"vax\"\n", 1},
      {"init function not an identifier", {"--init-function", "init(void);", "IN"},
       "init function name \"init(void);\" is not a C identifier\n", 1},
      {"unreadable input", {"missing.krn"}, "Could not read input file: missing.krn\n", 1},
      {"unwritable output", {"IN", "-o", "no/such/dir/out.c"},
       "Could not write output file: no/such/dir/out.c\n", 1},
  };
  for (const Case &c : cases) {
    const auto r = krnc(with_input(c.args), dir_.path());
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.c"));
}

TEST_F(Krnc, ParseErrorsAreReportedWithLinesAndFailTheRun) {
  write_file(dir_ / "bad.krn",
             ".function f\n.dest 3 d\n.source 1 s\ncopyb d, s\nfrob d, s\n");
  const auto r = krnc({(dir_ / "bad.krn").string()}, dir_.path());
  EXPECT_EQ(r.err,
            "<input> @ 2: error: size '3' is not 1, 2, 4 or 8\n"
            "<input> @ 4: error: unknown variable 'd'\n"
            "<input> @ 5: error: unknown opcode 'frob'\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.c"));
}

TEST_F(Krnc, FileWithoutProgramsFails) {
  write_file(dir_ / "empty.krn", "# nothing here\n");
  const auto quiet = krnc({"empty.krn"}, dir_.path());
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 1);
  const auto verbose = krnc({"-v", "empty.krn"}, dir_.path());
  EXPECT_EQ(verbose.err, "no programs found\n");
  EXPECT_EQ(verbose.status, 1);
}

TEST_F(Krnc, ParseOnlyWritesNothing) {
  write_file(dir_ / "one.krn", ".function f\n.dest 1 d\n.source 1 s\ncopyb d, s\n");
  const Case cases[] = {
      {"two programs", {"--parse-only", "-v", "IN"}, "2 programs parsed\n", 0},
      {"one program", {"--parse-only", "--verbose", "one.krn"}, "1 program parsed\n", 0},
      {"quiet", {"--parse-only", "IN", "-o", "never.c"}, "", 0},
  };
  for (const Case &c : cases) {
    const auto r = krnc(with_input(c.args), dir_.path());
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().extension(), ".krn") << entry.path();
}

TEST_F(Krnc, DefaultOutputNamesByMode) {
  const std::pair<const char *, const char *> modes[] = {
      {"--implementation", "out.c"}, {"--header", "out.h"}, {"--test", "out_test.c"},
      {"--assembly", "out.s"}};
  for (const auto &[option, name] : modes) {
    const auto r = krnc({option, "in.krn"}, dir_.path());
    EXPECT_EQ(r.status, 0) << option << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << option;
  }
}

TEST_F(Krnc, HeadCommentNamesTheInputFile) {
  std::filesystem::create_directories(dir_ / "dir/sub");
  write_file(dir_ / "dir/sub/file.krn", kTwoPrograms);
  write_file(dir_ / "back\\slash.krn", kTwoPrograms);
  const std::pair<const char *, const char *> cases[] = {
      {"dir/sub/file.krn", "\n/* autogenerated from file.krn */\n\n"},
      {"back\\slash.krn", "\n/* autogenerated from back\\slash.krn */\n\n"},
  };
  for (const auto &[input, head] : cases) {
    ASSERT_EQ(krnc({"--header", input, "-o", "h.h"}, dir_.path()).status, 0);
    EXPECT_EQ(read_file(dir_ / "h.h").substr(0, std::string(head).size()), head) << input;
  }
}

// A failed run leaves no output behind, not even one of an earlier run.
TEST_F(Krnc, CompileFailureRemovesTheOutput) {
  write_file(dir_ / "mismatch.krn",
             ".function good\n.dest 1 d\n.source 1 s\ncopyb d, s\n"
             ".function bad\n.dest 2 d\n.source 1 s\ncopyb d, s\n");
  const Case cases[] = {
      {"implementation", {"mismatch.krn"},
       "Failed to compile no krn for 'bad'\nFailed to compile backup code for 'bad'\n", 1},
      {"without backups", {"--no-backup", "mismatch.krn"}, "Failed to compile no krn for 'bad'\n", 1},
      {"test", {"--test", "mismatch.krn", "-o", "out.c"}, "Failed to compile backup code for 'bad'\n", 1},
      {"assembly", {"--assembly", "mismatch.krn", "-o", "out.c"}, "Failed to compile assembly for 'bad'\n", 1},
      {"assembly for c", {"--assembly", "-t", "c", "mismatch.krn", "-o", "out.c"},
       "Failed to compile assembly for 'bad'\n", 1},
  };
  for (const Case &c : cases) {
    write_file(dir_ / "out.c", "an earlier output\n");
    const auto r = krnc(c.args, dir_.path());
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.c")) << c.what;
  }
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(Krnc, FeatureBeyondTheCompatibilityLevelStopsTheRun) {
  struct Feature {
    const char *source;
    const char *too_old;  // the last level without the feature
    const char *enough;
    std::vector<std::string> modes;  // the outputs that carry the feature
  };
  const std::vector<std::string> all = {"--implementation", "--header", "--test"};
  const std::vector<std::string> built = {"--implementation", "--test"};
  const std::vector<std::string> implementation = {"--implementation"};
  const Feature features[] = {
      {".floatparam 4 k\nmulf d4, d4, k\n", "0.4.5", "0.4.5.1", all},
      {".longparam 8 k\n", "0.4.7", "0.4.7.1", all},
      {".doubleparam 8 k\n", "0.4.7", "0.4.7.1", all},
      {".const 8 k 5\n", "0.4.8", "0.4.8.1", implementation},
      {"swap subl d4, d4, d4\n", "0.4.6", "0.4.6.1", built},
      {".dest 4 hi\n.source 8 q\nsplitql hi, d4, q\n", "0.4.6", "0.4.6.1", built},
      {".source 2 w\n.dest 2 o\nclampsw o, w, w, w\n", "0.4.6", "0.4.6.1", built},
      {".n multiple 8\n", "0.4.14", "0.4.14.1", implementation},
      {".n min 8\n", "0.4.14", "0.4.14.1", implementation},
      {".n max 8\n", "0.4.14", "0.4.14.1", implementation},
      {".source 4 aligned align 16\n", "0.4.14", "0.4.14.1", implementation},
  };
  for (const Feature &f : features) {
    write_file(dir_ / "f.krn", std::string(".function first\n.dest 1 d\n.source 1 s\ncopyb d, s\n"
                                           ".function late\n.dest 4 d4\n") + f.source);
    for (const std::string &mode : all) {
      const bool carried = std::find(f.modes.begin(), f.modes.end(), mode) != f.modes.end();
      write_file(dir_ / "out.c", "an earlier output\n");
      const auto old = krnc({mode, "--compat", f.too_old, "f.krn", "-o", "out.c"}, dir_.path());
      EXPECT_EQ(old.err, carried ? "Feature used that is incompatible with --compat in program late\n" : "")
          << f.source << mode;
      EXPECT_EQ(old.status, carried ? 1 : 0) << f.source << mode;
      EXPECT_EQ(std::filesystem::exists(dir_ / "out.c"), !carried) << f.source << mode;
      const auto ok = krnc({mode, "--compat", f.enough, "f.krn", "-o", "ok.c"}, dir_.path());
      EXPECT_EQ(ok.err, "") << f.source << mode;
      EXPECT_EQ(ok.status, 0) << f.source << mode;
    }
  }
}

TEST_F(Krnc, BinaryModeWritesOneCodeFilePerProgram) {
  const auto r = krnc({"--binary", "--target", "generic", "in.krn"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string listing = read_file(dir_ / "out.s");
  EXPECT_NE(listing.find("/* add_bytes */\n; block program add_bytes"), std::string::npos) << listing;
  EXPECT_NE(listing.find("/* copy_words */\n"), std::string::npos);
  // Each file holds the program's code, which rebuilds the program.
  for (const char *name : {"add_bytes", "copy_words"}) {
    const std::string bytes = read_file(dir_ / (std::string(name) + "_generic.bin"));
    ASSERT_FALSE(bytes.empty()) << name;
    KrnProgram *p = krn_program_new_from_static_bytecode(reinterpret_cast<const krn_uint8 *>(bytes.data()));
    EXPECT_STREQ(p->name, name);
    EXPECT_EQ(krn_program_compile(p), KRN_COMPILE_RESULT_OK);
    krn_program_free(p);
  }
  const auto dflt = krnc({"--binary", "in.krn", "-o", "default.s"}, dir_.path());
  EXPECT_EQ(dflt.status, 0) << dflt.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "add_bytes_generic.bin"));
}

TEST_F(Krnc, UnwritableCodeFileFailsTheRun) {
  // A directory in the way of the first file.
  std::filesystem::create_directory(dir_ / "add_bytes_generic.bin");
  const auto r = krnc({"--binary", "in.krn"}, dir_.path());
  EXPECT_EQ(r.err, "Could not write output file: add_bytes_generic.bin\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.s"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "copy_words_generic.bin"));
}

}  // namespace
}  // namespace krn_test
