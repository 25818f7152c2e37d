/*
 * Checks the test helpers with real processes and files: /bin/sh stands in for a built program,
 * and the environment test relies on the shared test main having run first.
 */
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tlx::test {
namespace {

TEST(RunProgram, CapturesOutputErrorStatusAndInput) {
  RunOptions options;
  options.stdin_data = "from stdin";
  options.env["TLX_PROBE"] = "value";
  // cat copies the input without a line end, so the echoed text, which begins with a space,
  // follows on the same line: "from stdin" + " value\n".
  auto result = run_program("/bin/sh", {"-c", "cat; echo \" $TLX_PROBE\"; echo oops >&2; exit 3"},
                            options);
  EXPECT_EQ(result.out, "from stdin value\n");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_EQ(result.status, 3);
}

TEST(RunProgram, ReportsSignalsAndTimeouts) {
  // $$ is the shell's own process id, so the shell ends by SIGTERM, number 15, and the status is
  // 143.
  auto killed = run_program("/bin/sh", {"-c", "kill -TERM $$"});
  EXPECT_EQ(killed.status, 128 + 15);
  // The failure is reported from inside run_program, so the options it
  // reads must outlive this scope's locals (a gtest requirement).
  static RunOptions options;
  options.timeout = std::chrono::milliseconds(200);
  // The macro catches the expected failure, so this test passes if exactly one is reported and it
  // contains the text.
  EXPECT_NONFATAL_FAILURE(run_program("/bin/sh", {"-c", "sleep 5"}, options), "timed out");
}

TEST(Environment, IsPrivateToTheTestProcess) {
  const char *home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_NE(std::string(home).find("tlx-test-env"), std::string::npos);
  EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
}

TEST(TempDir, IsRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    TempDir dir;
    // Copies the path, because dir is destroyed at the end of this block and the check comes
    // after.
    kept = dir.path();
    write_file(dir / "a", "bytes");
    EXPECT_EQ(read_file(dir / "a"), "bytes");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(BytesEqual, NamesTheFirstDifferingLine) {
  EXPECT_TRUE(BytesEqual("a\nb\n", "a\nb\n"));
  auto result = BytesEqual("one\ntwo\n", "one\nTwo\n");
  ASSERT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("line 2"), std::string::npos);
}

}  // namespace
}  // namespace tlx::test
