// krn-selftest: its report of this machine, the opcode test, the file test
// and its command line.
#include <gtest/gtest.h>
#include <krn/krn.h>

#include <string>

#include "krnc_support.h"

namespace krn_test {
namespace {

using tlx::test::run_program;
using tlx::test::write_file;

// Runs the self-test program as a child process and compares its standard output and exit status
// with text built here. The report depends on the machine, so machine_report() asks the linked
// library for the same facts, and the tests append the lines they expect after it. Help replaces
// the report instead of following it. The last test runs PROGRAM_KRN_SELFTEST_STUBBED, whose
// checks fail, to pin down how failures are printed.
const char kUsage[] =
    "Usage:\n"
    "  krn-selftest [file.krn]\n"
    "\n"
    "Options:\n"
    "  --help                    Show help options\n"
    "  --verbose                 Increase debugging messages\n"
    "\n"
    "Environment Variables:\n"
    "  KRN_DEBUG=<LEVEL>         Set debugging level\n"
    "  KRN_CODE=[KEYWORDS,...]   Modify code generation\n"
    "    General keywords:\n"
    "      backup     Always use backup function\n"
    "      debug      Generate debuggable code (useful for backtraces on i386)\n"
    "    SSE keywords:\n"
    "      -sse2      Disable SSE2\n"
    "      -sse3      Disable SSE3\n"
    "      -ssse3     Disable SSEE3\n"
    "      -sse41     Disable SSE4.1\n"
    "      -sse42     Disable SSE4.2\n"
    "      -sse4a     Disable SSE4a\n"
    "      -sse5      Disable SSE5\n"
    "      -avx2      Disable AVX2\n"
    "\n";

const char kFailureLine[] =
    "Errors detected.  Please send entire output to the Telixa development kit maintainers.\n";

// The report, built from the library's own answers about this machine.
std::string machine_report() {
  KrnTarget *t = krn_target_get_default();
  int l1, l2, l3, family, model, stepping;
  krn_get_data_cache_sizes(&l1, &l2, &l3);
  krn_get_cpu_family_model_stepping(&family, &model, &stepping);
  std::string flags;
  // Walks the 32 flag bits from low to high. A blank follows each name, so the line ends in a
  // blank when any flag is set. The unsigned 1u keeps the shift by 31 well defined.
  for (int bit = 0; bit < 32; ++bit)
    if (krn_target_get_default_flags(t) & (1u << bit)) flags += std::string(krn_target_get_flag_name(t, bit)) + " ";
  return "Krn 0.4.42 - integrated testing tool\n"
         "Active backend: " + std::string(krn_target_get_name(t)) + "\n" +
         "L1 cache: " + std::to_string(l1) + "\nL2 cache: " + std::to_string(l2) +
         "\nL3 cache: " + std::to_string(l3) + "\nFamily/Model/Stepping: " + std::to_string(family) +
         "/" + std::to_string(model) + "/" + std::to_string(stepping) + "\nCPU name: " +
         krn_get_cpu_name() + "\nCompiler options: " + flags + "\n";
}

tlx::test::RunResult selftest(const std::vector<std::string> &args, const std::filesystem::path &cwd = {}) {
  tlx::test::RunOptions options;
  options.cwd = cwd;
  return run_program(PROGRAM_KRN_SELFTEST, args, options);
}

TEST(KrnSelftest, OpcodeTestPassesOnThisMachine) {
  for (const char *verbose : {"", "--verbose"}) {
    // The empty string stands for an empty argument list, not for an empty argument. Both runs
    // must print the same text, so --verbose adds nothing to a passing run.
    const auto r = selftest(*verbose ? std::vector<std::string>{verbose} : std::vector<std::string>{});
    EXPECT_EQ(r.out, machine_report() + "Opcode test:\nNo errors detected.\n") << verbose;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(KrnSelftest, ReportsRealMachineFacts) {
  const auto r = selftest({"--help"});
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 0);
  // The other tests take their expected report from the library itself, so a library that detected
  // nothing would still agree with the tool. These two checks demand a real CPU name and a nonzero
  // L1 size.
  EXPECT_EQ(machine_report().find("CPU name: unknown"), std::string::npos);
  EXPECT_EQ(machine_report().find("L1 cache: 0\n"), std::string::npos);
}

TEST(KrnSelftest, FileModeTestsTheLastFileGiven) {
  tlx::test::TempDir dir;
  write_file(dir / "a.krn", ".function never\n.dest 3 d\n");
  // good and twod must pass, so the single FAIL line names bad: its destination is 2 bytes wide
  // where copyb writes 1.
  write_file(dir / "b.krn",
             ".function good\n.dest 2 d\n.source 2 s\n.param 2 k\nmulhsw d, s, k\n"
             ".function bad\n.dest 2 d\n.source 1 s\ncopyb d, s\n"
             ".function twod\n.2d\n.dest 1 d\n.source 1 s\navgub d, s, s\n");
  write_file(dir / "ok.krn", ".function fine\n.dest 4 d\n.source 4 s\nsqrtf d, s\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // With two files, a.krn must leave no trace in the output, not even its "Parsing" line. A --help
  // after a file name still wins over testing that file.
  const Case cases[] = {
      {{"ok.krn"}, "Parsing ok.krn\nNo errors detected.\n", 0},
      {{"a.krn", "b.krn"}, "Parsing b.krn\nFAIL: bad\n" + std::string(kFailureLine), 1},
      {{"missing.krn"}, "krn-selftest: could not read file missing.krn\n", 1},
      {{"ok.krn", "--help"}, kUsage, 0},
  };
  for (const Case &c : cases) {
    const auto r = selftest(c.args, dir.path());
    const std::string want = c.out == kUsage ? c.out : machine_report() + c.out;
    EXPECT_EQ(r.out, want) << c.args.front();
    EXPECT_EQ(r.status, c.status) << c.args.front();
  }
}

// The parsed programs are still tested, but a file with errors, or with no
// program, has not been tested as given: the run fails and says so.
TEST(KrnSelftest, AFileThatDoesNotParseOrHoldsNoProgramIsAFailure) {
  tlx::test::TempDir dir;
  write_file(dir / "broken.krn", ".function f\n.dest 1 d\n.source 1 s\nnope d, s\ncopyb d, s\n");
  write_file(dir / "empty.krn", "");
  write_file(dir / "comments.krn", "# nothing here\n\n");
  struct Case {
    const char *file;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"broken.krn", "Parsing broken.krn\nkrn-selftest: broken.krn does not parse\n",
       "krn: ERROR: <input>:4: unknown opcode 'nope'\n"},
      {"empty.krn", "Parsing empty.krn\nkrn-selftest: no programs in empty.krn\n", ""},
      {"comments.krn", "Parsing comments.krn\nkrn-selftest: no programs in comments.krn\n", ""},
  };
  for (const Case &c : cases) {
    const auto r = selftest({c.file}, dir.path());
    EXPECT_EQ(r.out, machine_report() + c.out) << c.file;
    EXPECT_EQ(r.err, c.err) << c.file;
    EXPECT_EQ(r.status, 1) << c.file;
  }
}

TEST(KrnSelftest, AFailedWriteOfTheReportIsAFailure) {
  const auto r = run_program("/bin/sh", {"-c", "exec \"$0\" > /dev/full", PROGRAM_KRN_SELFTEST});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error writing output\n");
}

}  // namespace
}  // namespace krn_test

namespace krn_test {
namespace {

// Each failing check names its opcode and program form; the forms that
// apply depend on the opcode's shape and flags.
TEST(KrnSelftest, FailedChecksNameOpcodeAndForm) {
  const auto r = run_program(PROGRAM_KRN_SELFTEST_STUBBED, {});
  // Failures are grouped by program form, not by opcode: the src lines for addb, splitlw and accw
  // come before any const line. addb shows up in all seven forms, clampsw just in const and param,
  // and splitlw and accw just in the src forms.
  const std::string failures =
      "FAIL: addb src\nFAIL: splitlw src\nFAIL: accw src\n"
      "FAIL: addb const\nFAIL: clampsw const\n"
      "FAIL: addb param\nFAIL: clampsw param\n"
      "FAIL: addb inplace\n"
      "FAIL: addb src_2d\nFAIL: splitlw src_2d\nFAIL: accw src_2d\n"
      "FAIL: addb src_const_n\nFAIL: splitlw src_const_n\nFAIL: accw src_const_n\n"
      "FAIL: addb src_const_n_2d\nFAIL: splitlw src_const_n_2d\nFAIL: accw src_const_n_2d\n";
  EXPECT_EQ(r.out, machine_report() + "Opcode test:\n" + failures + kFailureLine);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace krn_test
