// krnc's command line, messages, exit statuses and output files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <krn/krn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "krnc_support.h"

namespace krn_test {
namespace {

using tlx::test::read_file;
using tlx::test::write_file;

// Drives krnc through its command line and checks messages, exit statuses and the files it leaves.
// The Krnc fixture gives each test a directory with a two-program input, and tables of cases run
// against it. Failures are expected to remove the output, so several tests plant an older file
// first and look for it afterwards. The KrncLibrary tests cover a mismatched library and a failing
// write. The KrncOutput tests compare generated text with the expected C, byte for byte where
// layout matters, using generate() to run krnc and from() to cut out the part to compare.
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

// Two programs, so that tests can check the plural count and the separate code files of binary
// mode.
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

// One run of krnc and what it must print on stderr and return. The text in what labels a failing
// case.
struct Case {
  const char *what;
  std::vector<std::string> args;  // "IN" is replaced by the fixture's path
  const char *err;
  int status;
};

class Krnc : public testing::Test {
 protected:
  void SetUp() override { write_file(dir_ / "in.krn", kTwoPrograms); }
  // Takes the arguments by value because it rewrites them: an argument that is exactly IN becomes
  // the full path of in.krn, and the rest pass through unchanged.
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
      {"compat not a number", {"--compat", "v0.4.5", "IN"}, "Unknown version \"v0.4.5\"\n", 1},
      {"compat far below", {"--compat", "-99999999999.0.0", "IN"},
       "Compatibility version \"-99999999999.0.0\" not supported.  Minimum 0.4.5\n", 1},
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
    // krnc keeps stdout empty in all these cases, including help, which krn-selftest prints on
    // stdout.
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  // One check after the loop is enough, as the runs share a directory and an out.c from any of
  // them would still be there.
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

// An input without programs is a failure, but the reason is printed just with -v; the status is
// the same either way.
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
  // The counts also check the wording, "1 program" against "2 programs". The last case names an
  // output file that must not be created.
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
  // The inputs all end in .krn, so any other extension means that a run wrote something.
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().extension(), ".krn") << entry.path();
}

TEST_F(Krnc, DefaultOutputNamesByMode) {
  // No -o is given, so the name comes from the mode alone and not from the input file.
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
  // The C++ escape stands for a single backslash, which is an ordinary character in a file name
  // here. The head comment must therefore keep the whole name, while for dir/sub/file.krn it drops
  // the directories.
  write_file(dir_ / "back\\slash.krn", kTwoPrograms);
  const std::pair<const char *, const char *> cases[] = {
      {"dir/sub/file.krn", "\n/* autogenerated from file.krn */\n\n"},
      {"back\\slash.krn", "\n/* autogenerated from back\\slash.krn */\n\n"},
  };
  for (const auto &[input, head] : cases) {
    ASSERT_EQ(krnc({"--header", input, "-o", "h.h"}, dir_.path()).status, 0);
    // Compares just the start of the header, as long as the expected head, because the rest
    // depends on the programs.
    EXPECT_EQ(read_file(dir_ / "h.h").substr(0, std::string(head).size()), head) << input;
  }
}

// A failed run leaves no output behind, not even one of an earlier run.
TEST_F(Krnc, CompileFailureRemovesTheOutput) {
  // good compiles and bad does not, since copyb writes 1 byte and the destination has 2. With the
  // failing program second, krnc has already handled a valid one when it must give up.
  write_file(dir_ / "mismatch.krn",
             ".function good\n.dest 1 d\n.source 1 s\ncopyb d, s\n"
             ".function bad\n.dest 2 d\n.source 1 s\ncopyb d, s\n");
  // The messages show which steps a mode takes. The implementation tries a library compile and
  // then the C backup; --no-backup drops the second step, and --test goes through the backup
  // alone. The other modes name out.c explicitly, so that one check fits all cases.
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
    // Planted again before each run; otherwise a file removed by one case would make the next one
    // pass without doing anything.
    write_file(dir_ / "out.c", "an earlier output\n");
    const auto r = krnc(c.args, dir_.path());
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.c")) << c.what;
  }
  // The text may pass through a temporary file on its way to the output, and that must be gone
  // too.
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
  // A header carries prototypes, so of these features just the parameter types reach it. The test
  // output also carries the instructions, while 64-bit constants, limits on n and alignments count
  // against the implementation alone.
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
    // The feature sits in the second program, so the message must name late and not first. Each
    // source fragment continues after the declaration of d4 and may use it.
    write_file(dir_ / "f.krn", std::string(".function first\n.dest 1 d\n.source 1 s\ncopyb d, s\n"
                                           ".function late\n.dest 4 d4\n") + f.source);
    // Runs all three modes for each feature, including those that do not carry it, where the old
    // level must be accepted without a message.
    for (const std::string &mode : all) {
      const bool carried = std::find(f.modes.begin(), f.modes.end(), mode) != f.modes.end();
      write_file(dir_ / "out.c", "an earlier output\n");
      const auto old = krnc({mode, "--compat", f.too_old, "f.krn", "-o", "out.c"}, dir_.path());
      EXPECT_EQ(old.err, carried ? "Feature used that is incompatible with --compat in program late\n" : "")
          << f.source << mode;
      EXPECT_EQ(old.status, carried ? 1 : 0) << f.source << mode;
      // A refused run must also remove the planted file; a run that does not carry the feature
      // keeps an out.c in place.
      EXPECT_EQ(std::filesystem::exists(dir_ / "out.c"), !carried) << f.source << mode;
      const auto ok = krnc({mode, "--compat", f.enough, "f.krn", "-o", "ok.c"}, dir_.path());
      EXPECT_EQ(ok.err, "") << f.source << mode;
      EXPECT_EQ(ok.status, 0) << f.source << mode;
    }
  }
}

TEST_F(Krnc, BinaryModeWritesOneCodeFilePerProgram) {
  // Binary mode writes two kinds of output: a listing for the whole input, by default out.s, and a
  // file named after program and target for each program, such as add_bytes_generic.bin.
  const auto r = krnc({"--binary", "--target", "generic", "in.krn"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string listing = read_file(dir_ / "out.s");
  EXPECT_NE(listing.find("/* add_bytes */\n; block program add_bytes"), std::string::npos) << listing;
  EXPECT_NE(listing.find("/* copy_words */\n"), std::string::npos);
  // Each file holds the program's code, which rebuilds the program.
  for (const char *name : {"add_bytes", "copy_words"}) {
    const std::string bytes = read_file(dir_ / (std::string(name) + "_generic.bin"));
    // Must hold before the next step, which reads from the buffer without being told its length.
    ASSERT_FALSE(bytes.empty()) << name;
    // Reading the file back tests the content without fixing its bytes: it has to yield a program
    // with the same name that compiles. bytes is declared before p and lives until after p is
    // freed.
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
  // krnc cannot open a directory for writing, so the first program fails. It must stop there,
  // without writing the code of copy_words or leaving a listing.
  const auto r = krnc({"--binary", "in.krn"}, dir_.path());
  EXPECT_EQ(r.err, "Could not write output file: add_bytes_generic.bin\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.s"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "copy_words_generic.bin"));
}

// An output named through a symbolic link lands in the linked file, which
// keeps its permissions; a pipe gets the text in place and stays a pipe.
TEST_F(Krnc, OutputThroughLinksAndPipes) {
  write_file(dir_ / "real.h", "an earlier output\n");
  // Owner-only permissions differ from the usual defaults, so a file that was replaced without
  // copying its mode would show up below.
  std::filesystem::permissions(dir_ / "real.h", std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write);
  // The target is relative, and a relative link is resolved from the directory that holds the
  // link.
  std::filesystem::create_symlink("real.h", dir_ / "link.h");
  ASSERT_EQ(krnc({"--header", "in.krn", "-o", "link.h"}, dir_.path()).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.h"));
  // Read through the real name, which shows that the text reached the linked file. It is kept to
  // compare with the pipe's text later.
  const std::string header = read_file(dir_ / "real.h");
  EXPECT_NE(header.find("#pragma once\n"), std::string::npos) << header;
  EXPECT_EQ(std::filesystem::status(dir_ / "real.h").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const std::string fifo = (dir_ / "pipe.h").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader must be open before krnc starts, since opening a pipe for writing waits until
  // someone reads. O_NONBLOCK lets this open return at once although there is no writer yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Nobody reads while krnc runs, so the header has to fit in the pipe's buffer; this small input
  // keeps it short.
  const auto r = krnc({"--header", "in.krn", "-o", "pipe.h"}, dir_.path());
  std::string piped;
  char buf[4096];
  // krnc has ended by now, so read() returns the buffered text and then 0 for the end of the data,
  // which stops the loop.
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) piped.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(r.status, 0) << r.err;
  // The text names the input but not the output, so both destinations must receive the same bytes.
  EXPECT_EQ(piped, header);
  EXPECT_EQ(std::filesystem::status(dir_ / "pipe.h").type(), std::filesystem::file_type::fifo);
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace krn_test

namespace krn_test {
namespace {

TEST(KrncLibrary, AnotherLibraryVersionIsRefusedBeforeAnyOption) {
  // The message contains the program's path exactly as it was started, which is why the macro is
  // spliced into the literal.
  const std::string warning =
      "WARNING: unexpected libkrn library version 0.4.41 is being picked up by " PROGRAM_KRNC_WRONG_VERSION
      ", which is version 0.4.42. This might be because krn was installed from source and is also "
      "installed via packages, and libkrn from the wrong prefix is used. Check your system setup.\n";
  // Even --help and --version give way to the warning. x.krn does not exist, and no complaint
  // about it may appear, so the version check comes before any file is read.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"}, {"--version"}, {"x.krn"}}) {
    const auto r = tlx::test::run_program(PROGRAM_KRNC_WRONG_VERSION, args);
    EXPECT_EQ(r.err, warning) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

// A write error (here the file size limit) fails the run and leaves neither
// the output nor its temporary file.
TEST(KrncLibrary, WriteErrorFailsTheRunAndLeavesNothing) {
  tlx::test::TempDir dir;
  tlx::test::write_file(dir / "in.krn", ".function f\n.dest 1 d\n.source 1 s\ncopyb d, s\n");
  // Writing past the size limit normally raises a signal that ends the process. The shell ignores
  // that signal, and an ignored signal stays ignored across exec, so krnc sees an ordinary write
  // error and can report it.
  const auto r = tlx::test::run_program(
      "/bin/sh", {"-c", std::string("ulimit -f 4; trap '' XFSZ; exec ") + PROGRAM_KRNC + " in.krn"},
      tlx::test::RunOptions{{}, "", dir.path(), std::chrono::milliseconds(60000)});
  EXPECT_EQ(r.err, "Could not write output file: out.c\n");
  EXPECT_EQ(r.status, 1);
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "in.krn");
}

}  // namespace
}  // namespace krn_test

namespace krn_test {
namespace {

// Holds an integer, a float and a 64-bit parameter along with a 64-bit constant, though the two
// instructions use just k. The others are there for the declarations and argument passing they
// cause. The halves of the constant differ, 1 above and 2 below, so swapped words would show.
const char kBlend[] =
    ".init setup\n"
    ".function blend\n"
    ".2d\n"
    ".dest 2 d uint16_t\n"
    ".source 1 s\n"
    ".param 2 k\n"
    ".floatparam 4 f\n"
    ".longparam 8 big\n"
    ".const 8 c 0x100000002\n"
    ".temp 2 t\n"
    "convubw t, s\n"
    "swap mullw d, t, k\n";

// Returns the text that krnc writes for the source with the given options. The fixed -o makes the
// file name independent of the mode, and the input is called blend.krn whatever it contains.
std::string generate(const std::vector<std::string> &args, const char *source = kBlend) {
  tlx::test::TempDir dir;
  tlx::test::write_file(dir / "blend.krn", source);
  std::vector<std::string> all = args;
  all.insert(all.end(), {"blend.krn", "-o", "out"});
  const auto r = krnc(all, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return tlx::test::read_file(dir / "out");
}

// Returns the text from the first occurrence of start to the end. If start is absent, it returns a
// note naming it, so the comparison fails with a readable message; substr() with npos would throw
// instead.
std::string from(const std::string &text, const std::string &start) {
  const auto at = text.find(start);
  return at == std::string::npos ? "(missing: " + start + ")" : text.substr(at);
}

// The source's own names are replaced by slot names: d becomes d1, s becomes s1, and k, f and big
// become p1, p2 and p3. The strides and m are present because the program is two-dimensional.
const char kPrototype[] =
    "blend (krn_uint16 * KRN_RESTRICT d1, int d1_stride, const krn_uint8 * KRN_RESTRICT s1, "
    "int s1_stride, int p1, float p2, krn_int64 p3, int n, int m)";

TEST(KrncOutput, ProgramModeExecutorAndInitFunction) {
  // 0.4.11 is the last level whose code keeps a KrnProgram instead of a KrnCode. Without a backup
  // the library branch starts directly with that pointer, which is the marker used for the
  // comparison below. The 64-bit parameter is split over two slots: 0x100000002 would put 2 in P3
  // and 1 in T3.
  const std::string out = generate({"--compat", "0.4.11", "--no-backup"});
  const std::string want = std::string("#else\n"
      "static KrnProgram *_krn_program_blend;\n"
      "void\n") + kPrototype + "\n"
      "{\n"
      "  KrnExecutor _ex, *ex = &_ex;\n"
      "  KrnProgram *p = _krn_program_blend;\n"
      "  KrnExecutorFunc func = NULL;\n"
      "\n"
      "  ex->program = p;\n"
      "\n"
      "  ex->n = n;\n"
      "  KRN_EXECUTOR_M(ex) = m;\n"
      "  ex->arrays[KRN_VAR_D1] = d1;\n"
      "  ex->params[KRN_VAR_D1] = d1_stride;\n"
      "  ex->arrays[KRN_VAR_S1] = (void *)s1;\n"
      "  ex->params[KRN_VAR_S1] = s1_stride;\n"
      "  ex->params[KRN_VAR_P1] = p1;\n"
      "  {\n"
      "    krn_union32 tmp;\n"
      "    tmp.f = p2;\n"
      "    ex->params[KRN_VAR_P2] = tmp.i;\n"
      "  }\n"
      "  {\n"
      "    krn_union64 tmp;\n"
      "    tmp.i = p3;\n"
      "    ex->params[KRN_VAR_P3] = ((krn_uint64) tmp.i) & 0xffffffff;\n"
      "    ex->params[KRN_VAR_T3] = ((krn_uint64) tmp.i) >> 32;\n"
      "  }\n"
      "\n"
      "  func = p->code_exec;\n"
      "  func (ex);\n"
      "}\n"
      "#endif\n"
      "\n"
      "\n"
      "void\n"
      "setup (void)\n"
      "{\n"
      "#ifndef DISABLE_KRN\n"
      "  {\n"
      "    /* blend */\n"
      "    KrnProgram *p;\n"
      "\n"
      "    p = krn_program_new ();\n"
      "    krn_program_set_2d (p);\n"
      "    krn_program_set_name (p, \"blend\");\n"
      "    krn_program_add_destination (p, 2, \"d1\");\n"
      "    krn_program_add_source (p, 1, \"s1\");\n"
      "    krn_program_add_constant_int64 (p, 8, 0x0000000100000002ULL, \"c1\");\n"
      "    krn_program_add_parameter (p, 2, \"p1\");\n"
      "    krn_program_add_parameter_float (p, 4, \"p2\");\n"
      "    krn_program_add_parameter_int64 (p, 8, \"p3\");\n"
      "    krn_program_add_temporary (p, 2, \"t1\");\n"
      "\n"
      "    krn_program_append_2 (p, \"convubw\", 0, KRN_VAR_T1, KRN_VAR_S1, KRN_VAR_D1, KRN_VAR_D1);\n"
      "    krn_program_append_2 (p, \"mullw\", 1, KRN_VAR_D1, KRN_VAR_T1, KRN_VAR_P1, KRN_VAR_D1);\n"
      "\n"
      "    krn_program_compile (p);\n"
      "\n"
      "    _krn_program_blend = p;\n"
      "  }\n"
      "#endif\n"
      "}\n"
      "\n"
      "\n";
  // Compares through to the end of the output, so want also has to include the init function and
  // the closing blank lines.
  EXPECT_TRUE(tlx::test::BytesEqual(want, from(out, "#else\nstatic KrnProgram")));
  // The plain version has its opening brace on the prototype's line, unlike the library version
  // above.
  EXPECT_NE(out.find(std::string("/* blend */\n#ifdef DISABLE_KRN\nvoid\n") + kPrototype + "{\n"),
            std::string::npos);
  EXPECT_NE(out.find(std::string("#endif\nvoid ") + kPrototype + ";\n\nvoid setup (void);\n\n"),
            std::string::npos);
  // Code objects from just above 0.4.11 on; inline globals are not static.
  EXPECT_NE(generate({"--compat", "0.4.11.1"}).find("#else\nstatic void\n_backup_blend (KrnExecutor * KRN_RESTRICT ex)"),
            std::string::npos);
  EXPECT_NE(generate({"--compat", "0.4.11.1", "--no-backup"}).find("#else\nstatic KrnCode *_krn_code_blend;\n"),
            std::string::npos);
  EXPECT_NE(generate({"--compat", "0.4.11", "--no-backup", "--inline"}).find("#else\nKrnProgram *_krn_program_blend;\n"),
            std::string::npos);
}

// The bytecode block: 16 numbers a line, each line opened by six blanks.
TEST(KrncOutput, LazyCodeObjectExecutorEmbedsTheBytecode) {
  // The target is named so that the generated call for it can be checked as well. The expected
  // bytecode is not written out here; the linked library encodes the same source, so that library
  // must encode as krnc does.
  const std::string out = generate({"--lazy-init", "--target", "generic"});
  KrnProgram **programs = nullptr;
  KrnParseError **errors = nullptr;
  int n = 0, n_errors = 0;
  krn_parse_code(kBlend, &programs, &n, &errors, &n_errors);
  ASSERT_EQ(n, 1);
  KrnBytecode *bc = krn_bytecode_from_program(programs[0]);
  std::string lines;
  for (int i = 0; i < bc->length; ++i) {
    // The separator follows every number, the last one included. A length of 40 gives lines of 16,
    // 16 and 8 numbers; the newline of the short last line is added after the loop, and a length
    // of 32 needs none.
    if (i % 16 == 0) lines += "      ";
    lines += std::to_string(bc->bytes[i]) + ", ";
    if (i % 16 == 15) lines += "\n";
  }
  if (bc->length % 16) lines += "\n";
  krn_bytecode_free(bc);
  // The caller owns the program and the array that held it, and releases them separately.
  krn_program_free(programs[0]);
  std::free(programs);
  // The generated code holds the program twice: as bytecode in the active branch, and as builder
  // calls in the #else branch. The comparison stops within the second.
  const std::string want = std::string(
      "  KrnExecutor _ex, *ex = &_ex;\n"
      "  static KrnOnce once = KRN_ONCE_INIT;\n"
      "  KrnCode *c;\n"
      "  KrnExecutorFunc func = NULL;\n"
      "\n"
      "  if (!krn_once_enter (&once, (void **) &c)) {\n"
      "    KrnProgram *p;\n"
      "\n"
      "#if 1\n"
      "    static const krn_uint8 bc[] = {\n") + lines +
      "    };\n"
      "    p = krn_program_new_from_static_bytecode (bc);\n"
      "    krn_program_set_backup_function (p, _backup_blend);\n"
      "#else\n"
      "    p = krn_program_new ();\n"
      "    krn_program_set_2d (p);\n"
      "    krn_program_set_name (p, \"blend\");\n"
      "    krn_program_set_backup_function (p, _backup_blend);\n";
  EXPECT_TRUE(tlx::test::BytesEqual(want, from(out, "  KrnExecutor _ex").substr(0, want.size())));
  // The order in the generated code matters: the code object is taken from the program before the
  // program is freed, and krn_once_leave hands it to later callers. After the block, c is set
  // whichever way the check went.
  EXPECT_NE(out.find("    krn_program_compile_for_target (p, krn_target_get_by_name (\"generic\"));\n"
                     "    c = krn_program_take_code (p);\n"
                     "    krn_program_free (p);\n"
                     "    krn_once_leave (&once, c);\n"
                     "  }\n"
                     "  ex->arrays[KRN_VAR_A2] = c;\n"
                     "  ex->program = 0;\n"),
            std::string::npos);
  EXPECT_NE(out.find("void\nsetup (void)\n{\n}\n\n\n"), std::string::npos) << "lazy: an empty init function";
}

TEST(KrncOutput, TestCaseBlock) {
  // The uneven spacing in the expected text is part of krnc's output and is compared byte for
  // byte, so it must not be tidied here. The comparison runs from the program's block to the end
  // of main.
  const std::string out = generate({"--test", "--compat", "0.4.15"});
  const std::string want =
      "  /* blend */\n"
      "  {\n"
      "    KrnProgram *p = NULL;\n"
      "    int ret;\n"
      "    int flags = KRN_TEST_SKIP_RESET;\n"
      "    if (!quiet)      printf (\"blend:\\n\");\n"
      "    p = krn_program_new ();\n"
      "      krn_program_set_2d (p);\n"
      "    krn_program_set_name (p, \"blend\");\n"
      "    krn_program_set_backup_function (p, _backup_blend);\n"
      "    krn_program_add_destination (p, 2, \"d1\");\n"
      "    krn_program_add_source (p, 1, \"s1\");\n"
      "      krn_program_add_constant_int64 (p, 8, 0x0000000100000002ULL, \"c1\");\n"
      "    krn_program_add_parameter (p, 2, \"p1\");\n"
      "    krn_program_add_parameter_float (p, 4, \"p2\");\n"
      "    krn_program_add_parameter_int64 (p, 8, \"p3\");\n"
      "    krn_program_add_temporary (p, 2, \"t1\");\n"
      "\n"
      "      krn_program_append_2 (p, \"convubw\", 0, KRN_VAR_T1, KRN_VAR_S1, KRN_VAR_D1, KRN_VAR_D1);\n"
      "      krn_program_append_2 (p, \"mullw\", 1, KRN_VAR_D1, KRN_VAR_T1, KRN_VAR_P1, KRN_VAR_D1);\n"
      "\n"
      "    if (benchmark) {\n"
      "      printf (\"    cycles (emulate) :   %g\\n\",\n"
      "          krn_test_performance_full (p, KRN_TEST_FLAGS_EMULATE, NULL));\n"
      "    }\n"
      "\n"
      "    ret = krn_test_compare_output_full (p, KRN_TEST_FLAGS_BACKUP | flags);\n"
      "    if (ret == KRN_TEST_INDETERMINATE) {\n"
      "      printf (\"    backup function  :   COMPILE FAILED (%s)\\n\", p->error_msg);\n"
      "    } else if (!ret) {\n"
      "      error = TRUE;\n"
      "      printf (\"    backup function  :   FAILED\\n\");\n"
      "    } else if (!quiet) {\n"
      "      printf (\"    backup function  :   PASSED\\n\");\n"
      "    }\n"
      "\n"
      "    if (benchmark) {\n"
      "      krn_program_reset (p);      printf (\"    cycles (backup)  :   %g\\n\",\n"
      "          krn_test_performance_full (p, KRN_TEST_FLAGS_BACKUP, NULL));\n"
      "    }\n"
      "\n"
      "    krn_program_reset (p);    ret = krn_test_compare_output_full (p, flags);\n"
      "    if (ret == KRN_TEST_INDETERMINATE && !quiet) {\n"
      "      printf (\"    compiled function:   COMPILE FAILED (%s)\\n\", p->error_msg);\n"
      "    } else if (!ret) {\n"
      "      error = TRUE;\n"
      "      printf (\"    compiled function:   FAILED\\n\");\n"
      "    } else if (!quiet) {\n"
      "      printf (\"    compiled function:   PASSED\\n\");\n"
      "    }\n"
      "\n"
      "    if (benchmark) {\n"
      "      krn_program_reset (p);      printf (\"    cycles (compiled):   %g\\n\",\n"
      "          krn_test_performance_full (p, 0, NULL));\n"
      "    }\n"
      "\n"
      "    krn_program_free (p);\n"
      "  }\n"
      "\n"
      "\n"
      "  if (error) {\n"
      "    return 1;\n"
      "  };\n"
      "  return 0;\n"
      "}\n";
  EXPECT_TRUE(tlx::test::BytesEqual(want, from(out, "  /* blend */\n  {")));
  // At 0.4.7 the test program has no benchmark blocks, and the backup function's parameter carries
  // no KRN_RESTRICT.
  const std::string old = generate({"--test", "--compat", "0.4.7"},
                                   ".function blend\n.dest 1 d\n.source 1 s\ncopyb d, s\n");
  EXPECT_EQ(old.find("benchmark) {"), std::string::npos);
  EXPECT_NE(old.find("_backup_blend (KrnExecutor * ex)\n"), std::string::npos);
}

TEST(KrncOutput, HeaderDeclarationsAndInlineExecutors) {
  tlx::test::TempDir dir;
  // The named backup adds a second prototype to the header. The options decorate f, while f_ref
  // must stay undecorated.
  tlx::test::write_file(dir / "h.krn",
                        ".function f\n.backup f_ref\n.dest 1 d\n.source 1 s\ncopyb d, s\n");
  struct Case {
    std::vector<std::string> options;
    std::string want;  // the text after the typedefs or the library include
  };
  const Case cases[] = {
      {{"--internal"},
       "KRN_INTERNAL void f (krn_uint8 * KRN_RESTRICT d1, const krn_uint8 * KRN_RESTRICT s1, int n);\n"
       "void f_ref (krn_uint8 * KRN_RESTRICT d1, const krn_uint8 * KRN_RESTRICT s1, int n);\n"
       "\n#ifdef __cplusplus\n}\n#endif\n\n"},
      {{"--decorator", "EXPORTED"},
       "EXPORTED void f (krn_uint8 * KRN_RESTRICT d1, const krn_uint8 * KRN_RESTRICT s1, int n);\n"
       "void f_ref (krn_uint8 * KRN_RESTRICT d1, const krn_uint8 * KRN_RESTRICT s1, int n);\n"
       "\n#ifdef __cplusplus\n}\n#endif\n\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"--header", "h.krn", "-o", "h.h"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(krnc(args, dir.path()).status, 0);
    // Cuts off the text up to and including the marker. This works for a missing marker too,
    // because the note from from() is longer than the marker itself.
    EXPECT_TRUE(tlx::test::BytesEqual(c.want, from(tlx::test::read_file(dir / "h.h"), "#endif /* KRN_TYPES_H_INCLUDED */\n")
                                                   .substr(std::string("#endif /* KRN_TYPES_H_INCLUDED */\n").size())));
  }
  // The input has no .init line, so the init function's name comes from the option alone. The
  // inline header needs the library's own include, because its function bodies use the executor,
  // and it declares the code pointer as extern.
  ASSERT_EQ(krnc({"--header", "--inline", "--init-function", "init_f", "h.krn", "-o", "i.h"}, dir.path()).status, 0);
  const std::string inl = tlx::test::read_file(dir / "i.h");
  EXPECT_NE(inl.find("#pragma once\n\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\nvoid init_f (void);\n\n\n\n"
                     "#include <krn/krn.h>\n\nextern KrnCode *_krn_code_f;\nstatic inline void\nf ("),
            std::string::npos) << inl;
}

}  // namespace
}  // namespace krn_test

namespace krn_test {
namespace {

// A named backup function is called with the arguments of its prototype:
// direct arguments in the plain version, executor fields in the backup body
// (accumulators through locals, 64-bit values rebuilt from two words).
TEST(KrncOutput, NamedBackupCalls) {
  // The program fixes m at 4, so neither the prototype nor the calls have an m. The declarations
  // mix a destination, an accumulator, a source and four kinds of parameter, which shows the order
  // of arguments: d1 and its stride, a1, s1 and its stride, p1 to p4, then n.
  const std::string out = generate({"--lazy-init"},
                                   ".function f\n.backup f_ref\n.2d\n.m 4\n.dest 2 d\n.accumulator 2 a\n"
                                   ".source 2 s\n.param 2 k\n.floatparam 4 g\n.longparam 8 q\n"
                                   ".doubleparam 8 x\naddw d, s, k\naccw a, s\n");
  EXPECT_NE(out.find("int n){\n  f_ref (d1, d1_stride, a1, s1, s1_stride, p1, p2, p3, p4, n);\n}\n"),
            std::string::npos) << out;
  // The accumulator goes through a local that starts at 0 and is stored in the executor after the
  // call. The 64-bit value is put together from the slots P3 and T3: 2 and 1 give 0x100000002.
  EXPECT_NE(out.find("_backup_f (KrnExecutor * KRN_RESTRICT ex)\n{\n"
                     "  krn_uint16 a1 = 0;\n"
                     "  f_ref (ex->arrays[KRN_VAR_D1], ex->params[KRN_VAR_D1], &a1, ex->arrays[KRN_VAR_S1],"
                     "   ex->params[KRN_VAR_S1], ex->params[KRN_VAR_P1],((krn_union32 * )&ex->params[KRN_VAR_P2])->f, "
                     "(ex->params[KRN_VAR_P3] & 0xffffffff) | ((krn_uint64)(ex->params[KRN_VAR_T3]) << 32), "
                     "krn_double_from_words (ex->params[KRN_VAR_P4], ex->params[KRN_VAR_T4]), ex->n);\n"
                     "  ex->accumulators[0] = a1;\n}\n"),
            std::string::npos) << out;
}

TEST(KrncOutput, InstructionFormsByLevel) {
  std::string source = ".function f\n.dest 2 d\n.source 2 s\n.source 2 s2\n";
  // Declares sixteen temporaries to reach the last one, which krnc writes as the bare number 47
  // where the other operands have a KRN_VAR name.
  for (int i = 1; i <= 16; ++i) source += ".temp 2 x" + std::to_string(i) + "\n";
  source += "addw x16, s, s2\ncopyw d, x16\n";
  const std::string current = generate({"--lazy-init"}, source.c_str());
  // The current form has four operand slots after the flags, and krnc fills the unused ones with
  // KRN_VAR_D1.
  EXPECT_NE(current.find("    krn_program_append_2 (p, \"addw\", 0, 47, KRN_VAR_S1, KRN_VAR_S2, KRN_VAR_D1);\n"
                         "    krn_program_append_2 (p, \"copyw\", 0, KRN_VAR_D1, 47, KRN_VAR_D1, KRN_VAR_D1);\n"),
            std::string::npos);
  EXPECT_NE(current.find("    krn_program_add_temporary (p, 2, \"t16\");\n"), std::string::npos);
  const std::string old = generate({"--lazy-init", "--compat", "0.4.5"}, source.c_str());
  EXPECT_NE(old.find("    krn_program_append (p, \"addw\", 47, KRN_VAR_S1, KRN_VAR_S2);\n"
                     "    krn_program_append (p, \"copyw\", KRN_VAR_D1, 47, KRN_VAR_D1);\n"),
            std::string::npos) << "the second source slot of copyw is d1, which is in use";
  // Without a destination there is no d1 to fill the spare source slot, so the old level uses the
  // form with one destination and one source.
  const std::string no_dest =
      generate({"--lazy-init", "--compat", "0.4.5"}, ".function g\n.temp 1 t\n.source 1 s\ncopyb t, s\n");
  EXPECT_NE(no_dest.find("    krn_program_append_ds (p, \"copyb\", KRN_VAR_T1, KRN_VAR_S1);\n"), std::string::npos);
  EXPECT_EQ(old.find("#if 1"), std::string::npos) << "no bytecode below its level";
}

}  // namespace
}  // namespace krn_test
