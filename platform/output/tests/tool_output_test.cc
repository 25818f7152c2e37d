// Output files that appear only when complete, and the check of standard
// output at the end of a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "output_file.h"
#include "standard_output.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tool_output::OutputFile;

TEST(OutputFile, ReplacesTheFileOnlyWhenCommitted) {
  tlx::test::TempDir dir;
  const std::string path = (dir / "out.c").string();
  // The earlier content must survive the first block, where the destructor closes the stream and
  // removes the temporary file without touching this name.
  tlx::test::write_file(path, "earlier");
  {
    OutputFile file(path, false);
    ASSERT_TRUE(file.open());
    std::fputs("half", file.stream());
    // Dropped without a commit, as after a write error.
  }
  EXPECT_EQ(tlx::test::read_file(path), "earlier");
  {
    OutputFile file(path, false);
    ASSERT_TRUE(file.open());
    std::fputs("whole", file.stream());
    EXPECT_TRUE(file.commit());
  }
  EXPECT_EQ(tlx::test::read_file(path), "whole");
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(OutputFile, WritesADeviceInPlaceAndNeverRemovesIt) {
  OutputFile file("/dev/full", false);
  ASSERT_TRUE(file.open());
  // More than a usual stdio buffer holds, so a write is refused during fputs already; commit then
  // has to report the stream's sticky error, not just its own flush.
  std::fputs(std::string(100000, 'x').c_str(), file.stream());
  EXPECT_FALSE(file.commit());
  // With no temporary name recorded, neither commit nor the destructor has anything to rename or
  // remove, so the device node must still be there.
  struct stat info;
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(CloseStandardOutput, FailsWhenStandardOutputRefusedTheBytes) {
  // The statement runs in a child process, so the runner keeps its stdout. Status 3 keeps a failed
  // freopen apart from the expected 1.
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::_Exit(3);
        std::fputs("lost", stdout);
        std::_Exit(tool_output::close_standard_output() ? 0 : 1);
      },
      testing::ExitedWithCode(1), "");
  // The counterpart: a device that accepts the bytes must give 0.
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::_Exit(3);
        std::fputs("kept", stdout);
        std::_Exit(tool_output::close_standard_output() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
