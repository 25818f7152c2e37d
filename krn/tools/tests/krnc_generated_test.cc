// The C that krnc generates, read by gcc: every output compiles under
// -std=c99 -Wall -Werror as C and as C++, with and without the library, at
// each compatibility level; the test program runs and passes; and the plain
// C and library builds of an implementation compute the same results.
#include <gtest/gtest.h>
#include <krn/krn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "krnc_support.h"

namespace krn_test {
namespace {

using tlx::test::read_file;
using tlx::test::run_program;
using tlx::test::write_file;

// Turns small krn programs into C with krnc, then compiles, links and runs the result.
// GeneratedCode takes a source and a compatibility level as its parameter and checks that the
// implementation, header and test outputs build without warnings. GeneratedRun links an
// implementation with a handwritten driver and compares what it prints with values computed here,
// with and without the library. The last test makes a program for each opcode in the "sys" set and
// runs the generated test program under a sanitizer. Each test works in its own temporary
// directory, where krnc reads its input and leaves its output.
const char kBasic[] = R"(.init basic_init
.function add_bytes
.dest 1 d uint8_t
.source 1 a
.source 1 b
addusb d, a, b

.function scale_rows
.2d
.dest 2 out int16_t
.source 1 in
.param 2 gain
.temp 2 wide
convubw wide, in
mullw out, wide, gain

.function sum_abs
.n 16
.accumulator 4 total
.source 1 a
.source 1 b
accsadubl total, a, b
)";

// Covers the 4- and 8-byte types and the float, double and 64-bit parameters. The constant needs
// more than 32 bits, so it cannot pass through a 32-bit value unharmed.
const char kWide[] = R"(.function mix
.dest 4 out float
.dest 8 q
.source 4 in float
.source 8 sq
.floatparam 4 k
.doubleparam 8 dd
.longparam 8 ll
.const 8 big 0x123456789
.temp 8 dbits
mulf out, in, k
addq q, sq, big
addq q, q, ll
muld dbits, sq, dd
)";

// Uses limits on n, a fixed m, alignments, two destinations and sixteen temporaries. Just x16 is
// used, because the last temporary is the one krnc writes as a bare number instead of a KRN_VAR
// name.
const char kModern[] = R"(.function split_clamp
.n multiple 4
.n min 4
.n max 256
.2d
.m 3
.dest 1 hi align 4
.dest 1 lo
.source 2 w align 8
.const 2 lower -100
.const 2 upper 100
.temp 2 x1
.temp 2 x2
.temp 2 x3
.temp 2 x4
.temp 2 x5
.temp 2 x6
.temp 2 x7
.temp 2 x8
.temp 2 x9
.temp 2 x10
.temp 2 x11
.temp 2 x12
.temp 2 x13
.temp 2 x14
.temp 2 x15
.temp 2 x16
clampsw x16, w, lower, upper
swap subw x16, x16, upper
splitwb hi, lo, x16
)";

// Here krnc emits calls to sad_ref instead of a C body of its own. bias and ratio take no part in
// the sum; they are there to be passed through to the backup.
const char kNamedBackup[] = R"(.function sad
.backup sad_ref
.2d
.n 16
.accumulator 4 total
.source 1 a
.source 1 b
.param 4 bias
.doubleparam 8 ratio
accsadubl total, a, b
)";

struct Fixture {
  const char *name;
  const char *source;
  const char *compat;  // nullptr: the default level
  bool cxx_implementation;  // a named backup takes typed pointers, which C++ won't convert from void *
};

std::ostream &operator<<(std::ostream &os, const Fixture &f) {
  return os << f.name << "@" << (f.compat ? f.compat : "default");
}

class GeneratedCode : public testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override { write_file(dir_ / "in.krn", GetParam().source); }

  // Runs krnc on in.krn at the fixture's level, inside dir_, so both file names are relative to
  // it. Anything on stderr counts as a failure, even with status 0. ASSERT needs a function
  // returning void, and a failure here ends this helper, not the test that called it.
  void generate(const std::vector<std::string> &extra, const std::string &output) {
    std::vector<std::string> args = extra;
    if (GetParam().compat) {
      args.push_back("--compat");
      args.push_back(GetParam().compat);
    }
    args.push_back("in.krn");
    args.push_back("-o");
    args.push_back(output);
    const auto r = krnc(args, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
  }

  // Both compilers, as C or as C++.
  void expect_compiles(const std::vector<std::string> &args, bool cxx) {
    // Both compilers run even if the first one fails, so a single test run shows the diagnostics
    // of each.
    for (Compiler compiler : {Compiler::kGcc, Compiler::kClang}) {
      const auto r = compile(args, cxx, compiler);
      EXPECT_EQ(r.status, 0) << (compiler == Compiler::kGcc ? "gcc " : "clang ") << (cxx ? "C++: " : "C: ")
                             << r.err.substr(0, 3000);
    }
  }

  tlx::test::TempDir dir_;
};

TEST_P(GeneratedCode, ImplementationCompilesWithAndWithoutTheLibrary) {
  // One generated file serves both builds: DISABLE_KRN selects the plain C branch by macro,
  // without running krnc again.
  generate({}, "impl.c");
  const std::string impl = (dir_ / "impl.c").string();
  // Plain C build: nothing from the library on the include path.
  for (bool cxx : {false, true})
    expect_compiles({"-DDISABLE_KRN", "-c", impl, "-o", (dir_ / "plain.o").string()}, cxx);
  expect_compiles({"-I" + kIncludeDir, "-c", impl, "-o", (dir_ / "lib.o").string()}, false);
  // The library build as C++ is left out for named backups, since their calls hand void pointers
  // to typed parameters, which C accepts and C++ rejects.
  if (GetParam().cxx_implementation)
    expect_compiles({"-I" + kIncludeDir, "-c", impl, "-o", (dir_ / "libxx.o").string()}, true);
  generate({"--lazy-init", "--inline"}, "lazy.c");
  expect_compiles({"-I" + kIncludeDir, "-c", (dir_ / "lazy.c").string(), "-o", (dir_ / "lazy.o").string()}, false);
}

TEST_P(GeneratedCode, HeadersCompileAsCAndCxx) {
  // The user file includes nothing before the header, so each variant must bring in or define the
  // types it mentions.
  const std::vector<std::vector<std::string>> variants = {
      {}, {"--inline"}, {"--inline", "--lazy-init"}, {"--internal"}, {"--decorator", "extern"}};
  int i = 0;
  for (const auto &options : variants) {
    std::vector<std::string> args = {"--header"};
    args.insert(args.end(), options.begin(), options.end());
    const std::string header = "h" + std::to_string(i) + ".h";
    generate(args, header);
    // The increment belongs here, after the header name has used i, so that h0.h goes with use0.c,
    // h1.h with use1.c and so on.
    const auto user = dir_ / ("use" + std::to_string(i++) + ".c");
    write_file(user, "#include \"" + header + "\"\nint krn_header_user;\n");
    for (bool cxx : {false, true})
      expect_compiles({"-I" + kIncludeDir, "-c", user.string(), "-o", (dir_ / "use.o").string()}, cxx);
  }
}

TEST_P(GeneratedCode, TestProgramRunsAndPasses) {
  generate({"--test"}, "t.c");
  std::vector<std::string> args = {"-I" + kIncludeDir, (dir_ / "t.c").string(), "-o", (dir_ / "t").string()};
  // The libraries follow the source file because a linker may drop a library named before the code
  // that needs it.
  for (const std::string &f : link_flags()) args.push_back(f);
  const auto built = compile(args, false);
  ASSERT_EQ(built.status, 0) << built.err.substr(0, 3000);
  const auto r = run_program(dir_ / "t", {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  // This also rules out "COMPILE FAILED", which the test program prints when it could not compile
  // a function.
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  size_t passed = 0;
  for (size_t at = r.out.find("PASSED"); at != std::string::npos; at = r.out.find("PASSED", at + 1)) ++passed;
  // A program yields up to two PASSED lines, one for the backup function and one for the compiled
  // function, so two is the least a complete run prints.
  EXPECT_GE(passed, 2u) << r.out;
  const auto quiet = run_program(dir_ / "t", {"--quiet"});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.status, 0);
}

// kWide stops at 0.4.11 and kModern at 0.4.15 because krnc refuses their features at lower levels:
// 64-bit parameters need more than 0.4.7, limits on n and alignments more than 0.4.14. A name and
// level pair may appear once, as the two together form the test's name.
INSTANTIATE_TEST_SUITE_P(
    Levels, GeneratedCode,
    testing::Values(Fixture{"basic", kBasic, nullptr, true}, Fixture{"basic", kBasic, "0.4.15", true},
                    Fixture{"basic", kBasic, "0.4.11", true}, Fixture{"basic", kBasic, "0.4.7", true},
                    Fixture{"basic", kBasic, "0.4.5", true}, Fixture{"wide", kWide, nullptr, true},
                    Fixture{"wide", kWide, "0.4.15", true}, Fixture{"wide", kWide, "0.4.11", true},
                    Fixture{"modern", kModern, nullptr, true}, Fixture{"modern", kModern, "0.4.15", true},
                    Fixture{"named", kNamedBackup, nullptr, false},
                    Fixture{"named", kNamedBackup, "0.4.15", false}),
    [](const testing::TestParamInfo<Fixture> &info) {
      // GoogleTest accepts letters, digits and underscores in these names, so "basic" at 0.4.15
      // becomes basic_0_4_15.
      std::string name = std::string(info.param.name) + "_" + (info.param.compat ? info.param.compat : "default");
      for (char &c : name)
        if (c == '.') c = '_';
      return name;
    });

// Calls the three programs of kBasic on fixed data and prints the results.
const char kBasicDriver[] = R"(#include <stdio.h>
#include <stdint.h>
void basic_init (void);
void add_bytes (uint8_t *d1, const uint8_t *s1, const uint8_t *s2, int n);
void scale_rows (int16_t *d1, int d1_stride, const uint8_t *s1, int s1_stride, int p1, int n, int m);
void sum_abs (uint32_t *a1, const uint8_t *s1, const uint8_t *s2);
int main (void)
{
  uint8_t a[16], b[16], sum[16];
  int16_t rows[3][5];
  uint32_t total = 0;
  int i, j;
  for (i = 0; i < 16; i++) { a[i] = (uint8_t) (i * 37); b[i] = (uint8_t) (250 - i * 11); }
#ifdef CALL_INIT
  basic_init ();
#endif
  add_bytes (sum, a, b, 16);
  scale_rows (&rows[0][0], (int) sizeof rows[0], a, 4, 300, 5, 3);
  sum_abs (&total, a, b);
  for (i = 0; i < 16; i++) printf ("%d ", sum[i]);
  printf ("\n");
  for (j = 0; j < 3; j++) { for (i = 0; i < 5; i++) printf ("%d ", rows[j][i]); printf ("\n"); }
  printf ("%u\n", (unsigned) total);
  return 0;
}
)";

// The expected values, worked out from the opcodes' definitions.
std::string basic_expected() {
  std::string out;
  unsigned a[16], b[16];
  for (int i = 0; i < 16; ++i) {
    // Mirrors the driver's cast to uint8_t: 7 * 37 = 259 becomes 3.
    a[i] = (i * 37) & 0xff;
    b[i] = (250 - i * 11) & 0xff;
  }
  // addusb saturates: element 1 is 37 + 239 = 276 and becomes 255, while element 0 is 0 + 250 and
  // stays 250.
  for (int i = 0; i < 16; ++i) out += std::to_string(std::min(a[i] + b[i], 255u)) + " ";
  out += "\n";
  for (int j = 0; j < 3; ++j) {
    // mullw keeps the low 16 bits, read as signed: 111 * 300 = 33300 becomes -32236. The driver's
    // source stride is 4 while a row is 5 wide, so rows overlap and row 1 starts at a[4].
    for (int i = 0; i < 5; ++i) out += std::to_string(static_cast<std::int16_t>(a[j * 4 + i] * 300)) + " ";
    out += "\n";
  }
  unsigned total = 0;
  // The values are unsigned, so the larger comes first in the subtraction to keep it from
  // wrapping.
  for (int i = 0; i < 16; ++i) total += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return out + std::to_string(total) + "\n";
}

class GeneratedRun : public testing::Test {
 protected:
  // Generates out.c, builds it with the driver and returns what the program prints. The caller
  // must have written in.krn first and must not pass -o, since the build expects krnc's default
  // name. A later call in the same test overwrites the files of the one before. The checks are
  // EXPECT because a function that returns a value cannot use ASSERT.
  std::string build_and_run(const std::vector<std::string> &krnc_args, bool with_library,
                            const char *driver, const std::vector<std::string> &defines = {},
                            const tlx::test::RunOptions &options = {}) {
    const auto r = krnc(krnc_args, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    write_file(dir_ / "driver.c", driver);
    std::vector<std::string> args = defines;
    args.insert(args.end(), {(dir_ / "out.c").string(), (dir_ / "driver.c").string(), "-o",
                             (dir_ / "prog").string()});
    if (with_library) {
      args.push_back("-I" + kIncludeDir);
      for (const std::string &f : link_flags()) args.push_back(f);
    } else {
      args.insert(args.end(), {"-DDISABLE_KRN", "-lm"});
    }
    const auto built = compile(args, false);
    EXPECT_EQ(built.status, 0) << built.err.substr(0, 3000);
    // The options, and any environment in them, apply to the built program alone, not to krnc or
    // the compiler.
    const auto run = run_program(dir_ / "prog", {}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  tlx::test::TempDir dir_;
};

TEST_F(GeneratedRun, PlainAndLibraryBuildsComputeTheDefinedResults) {
  write_file(dir_ / "in.krn", kBasic);
  const std::string want = basic_expected();
  EXPECT_EQ(build_and_run({"in.krn"}, false, kBasicDriver), want);
  const std::vector<std::vector<std::string>> levels = {
      {"in.krn"}, {"--compat", "0.4.15", "in.krn"}, {"--compat", "0.4.11", "in.krn"},
      {"--compat", "0.4.5", "in.krn"}};
  // Without --lazy-init the functions read globals that the init function fills, so the driver
  // must call basic_init before anything else.
  for (const auto &args : levels) EXPECT_EQ(build_and_run(args, true, kBasicDriver, {"-DCALL_INIT"}), want);
  // Lazy builds compile on the first call, so CALL_INIT stays undefined. The second run covers
  // 0.4.11, where the code works with KrnProgram instead of KrnCode.
  EXPECT_EQ(build_and_run({"--lazy-init", "in.krn"}, true, kBasicDriver), want);
  EXPECT_EQ(build_and_run({"--lazy-init", "--compat", "0.4.11", "in.krn"}, true, kBasicDriver), want);
}

// The named backup function receives the accumulator and the double in its
// prototype's order, in the plain build and through the library.
const char kNamedDriver[] = R"(#include <stdio.h>
#include <stdint.h>
void sad (uint32_t *a1, const uint8_t *s1, int s1_stride, const uint8_t *s2, int s2_stride, int p1, double p2, int m);
void sad_ref (uint32_t *a1, const uint8_t *s1, int s1_stride, const uint8_t *s2, int s2_stride, int p1, double p2, int m)
{
  uint32_t total = 0;
  int i, j, n = 16;
  for (j = 0; j < m; j++)
    for (i = 0; i < n; i++) {
      int d = s1[j * s1_stride + i] - s2[j * s2_stride + i];
      total += (uint32_t) (d < 0 ? -d : d);
    }
  *a1 = total;
  printf ("backup %d %g\n", p1, p2);
}
int main (void)
{
  uint8_t a[2][16], b[2][16];
  uint32_t total = 0;
  int i;
  for (i = 0; i < 32; i++) { a[i / 16][i % 16] = (uint8_t) (i * 7); b[i / 16][i % 16] = (uint8_t) (200 - i); }
  sad (&total, &a[0][0], 16, &b[0][0], 16, 5, 2.5, 2);
  printf ("%u\n", (unsigned) total);
  return 0;
}
)";

TEST_F(GeneratedRun, NamedBackupGetsAccumulatorsAndDoubles) {
  write_file(dir_ / "in.krn", kNamedBackup);
  unsigned total = 0;
  for (int i = 0; i < 32; ++i) {
    // Follows the driver's data in one loop over both rows of 16: the first term is |0 - 200| =
    // 200, and the total is 2768.
    const int d = ((i * 7) & 0xff) - ((200 - i) & 0xff);
    total += d < 0 ? -d : d;
  }
  const std::string backup_line = "backup 5 2.5\n";
  // The "backup" line comes from sad_ref alone, so it shows which path ran. The plain build calls
  // sad_ref directly and prints it; the library build must run compiled code and not print it.
  EXPECT_EQ(build_and_run({"--lazy-init", "in.krn"}, false, kNamedDriver), backup_line + std::to_string(total) + "\n");
  EXPECT_EQ(build_and_run({"--lazy-init", "in.krn"}, true, kNamedDriver), std::to_string(total) + "\n");
  tlx::test::RunOptions always_backup;
  always_backup.env["KRN_CODE"] = "backup";
  // With KRN_CODE=backup the library calls sad_ref through the executor, so 5 and 2.5 must survive
  // the trip through its parameter slots.
  EXPECT_EQ(build_and_run({"--lazy-init", "in.krn"}, true, kNamedDriver, {}, always_backup),
            backup_line + std::to_string(total) + "\n");
}

}  // namespace
}  // namespace krn_test

namespace krn_test {
namespace {

// One program per opcode of "sys", in the shape of the first self-test form.
std::string every_opcode_source() {
  KrnOpcodeSet *set = krn_opcode_set_get("sys");
  std::string text;
  for (int i = 0; i < set->n_opcodes; ++i) {
    const KrnStaticOpcode &op = set->opcodes[i];
    text += std::string(".function op_") + op.name + "\n";
    // Every third program is two-dimensional, so the set covers both loop shapes without doubling
    // its size.
    if (i % 3 == 1) text += ".2d\n";
    // An accumulator opcode adds into its first operand, which must then be declared as an
    // accumulator instead of an array.
    text += (op.flags & KRN_STATIC_OPCODE_ACCUMULATOR ? ".accumulator " : ".dest ") +
            std::to_string(op.dest_size[0]) + " d1\n";
    if (op.dest_size[1]) text += ".dest " + std::to_string(op.dest_size[1]) + " d2\n";
    // Operands are listed destinations first, then sources. For addusb this gives "addusb d1, s1,
    // s2", with each operand 1 byte wide.
    std::string operands = op.dest_size[1] ? "d1, d2" : "d1";
    for (int k = 0; k < 3; ++k) {
      // A size of 0 marks a slot the opcode does not use.
      if (op.src_size[k] == 0) continue;
      const std::string name = "s" + std::to_string(k + 1);
      text += ".source " + std::to_string(op.src_size[k]) + " " + name + "\n";
      operands += ", " + name;
    }
    text += std::string(op.name) + " " + operands + "\n";
  }
  return text;
}

// The test program checks every opcode's C, built with the undefined
// behaviour sanitizer, against the emulator on edge-heavy random data.
TEST(GeneratedOpcodes, TestProgramIsCorrectAndFreeOfUndefinedBehaviour) {
  tlx::test::TempDir dir;
  write_file(dir / "all.krn", every_opcode_source());
  const auto r = krnc({"--test", "all.krn", "-o", "all_test.c"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Without recovery, the first undefined operation ends the program with a failing status instead
  // of just a message.
  std::vector<std::string> args = {"-I" + kIncludeDir, "-fsanitize=undefined", "-fno-sanitize-recover=all",
                                   (dir / "all_test.c").string(), "-o", (dir / "all_test").string()};
  for (const std::string &f : link_flags()) args.push_back(f);
  const auto built = compile(args, false);
  ASSERT_EQ(built.status, 0) << built.err.substr(0, 3000);
  const auto run = run_program(dir / "all_test", {"--quiet"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace krn_test
