// Quoting and splitting round trips, the null device, descriptor checks and
// spawning.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "direct.h"
#include "io.h"
#include "process.h"
#include "shellapi.h"
#include "support/temp_dir.h"
#include "wide_text.h"
#include "winbase.h"

namespace {

TEST(Win32CommandLine, QuotingThenSplittingGivesTheArgumentsBack) {
  const std::u16string arguments[] = {
      u"plain", u"a b", u"tab\there", u"a\"b", u"a\\\"b", u"ends\\ with\\", u"", u"\\\\", u"\"", u"\"\"",
      u"\u00fc\u00df", u"\U0001F600 x", u"\\server\\share\\", u"  ",
  };
  for (const std::u16string &argument : arguments) {
    std::u16string line = u"prog " + win32::quote_argument(argument) + u" last";
    std::vector<std::u16string> split = win32::split_command_line(line);
    ASSERT_EQ(split.size(), 3u) << win32::narrow_lossless(argument);
    EXPECT_EQ(split[1], argument) << win32::narrow_lossless(line);
    EXPECT_EQ(split[2], u"last");
  }
}

TEST(Win32CommandLine, SplitsByTheRuntimesRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> arguments;
  } cases[] = {
      {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p a\\b\\\\ \"c d\"e", {u"p", u"a\\b\\\\", u"c de"}},
      {u"p   \t", {u"p"}},
  };
  for (const Case &c : cases) {
    int count = 0;
    LPWSTR *vector = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(c.line.c_str()), &count);
    ASSERT_NE(vector, nullptr);
    std::vector<std::u16string> got(vector, vector + count);
    EXPECT_EQ(got, c.arguments) << win32::narrow_lossless(c.line);
    EXPECT_EQ(vector[count], nullptr);
    LocalFree(vector);
  }
}

TEST(Win32CommandLine, BytesThatAreNotUtf8SurviveTheTrip) {
  std::string bytes = "a\xff\xc3(b\xc3\xa9";
  EXPECT_EQ(win32::narrow_lossless(win32::widen_lossless(bytes)), bytes);
}

TEST(Win32Descriptors, NullDeviceAndClosedDescriptors) {
  int fd = _open("NUL:", _O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "x", 1), 1);
  EXPECT_NE(_get_osfhandle(fd), -1);
  ASSERT_EQ(_close(fd), 0);
  EXPECT_EQ(_get_osfhandle(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(Win32Descriptors, WriteToAClosedPipeFails) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  EXPECT_EQ(_write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

TEST(Win32Spawn, WaitModeGivesTheExitStatus) {
  const WCHAR *argv[] = {u"sh", u"-c", u"\"exit 7\"", nullptr};
  EXPECT_EQ(_wspawnv(_P_WAIT, u"/bin/sh", argv), 7);
  const WCHAR *killed[] = {u"sh", u"-c", u"\"kill -9 $$\"", nullptr};
  EXPECT_EQ(_wspawnv(_P_WAIT, u"/bin/sh", killed), 128 + 9);
}

TEST(Win32Spawn, SearchesThePathOnlyNeverTheCurrentDirectory) {
  tlx::test::TempDir dir;
  std::filesystem::create_directories(dir / "cwd");
  std::filesystem::create_directories(dir / "bin");
  for (const char *folder : {"cwd", "bin"}) {
    std::ofstream(dir / folder / "tool") << "#!/bin/sh\nexit " << (folder[0] == 'c' ? 3 : 4) << "\n";
    std::filesystem::permissions(dir / folder / "tool", std::filesystem::perms::owner_all);
  }
  auto old_directory = std::filesystem::current_path();
  std::string old_path = getenv("PATH");
  std::filesystem::current_path(dir / "cwd");
  const WCHAR *argv[] = {u"tool", nullptr};
  setenv("PATH", ":/nonexistent", 1);
  errno = 0;
  EXPECT_EQ(_wspawnvp(_P_WAIT, u"tool", argv), -1);
  EXPECT_EQ(errno, ENOENT);
  setenv("PATH", (std::string("/nonexistent:") + (dir / "bin").string()).c_str(), 1);
  EXPECT_EQ(_wspawnvp(_P_WAIT, u"tool", argv), 4);
  setenv("PATH", old_path.c_str(), 1);
  std::filesystem::current_path(old_directory);
}

TEST(Win32Spawn, MissingProgramIsENOENT) {
  const WCHAR *argv[] = {u"x", nullptr};
  errno = 0;
  EXPECT_EQ(_wspawnv(_P_WAIT, u"/nonexistent/program", argv), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Win32Directory, ChangesToAWideName) {
  tlx::test::TempDir dir;
  std::filesystem::create_directories(dir / "\xc3\xa9t\xc3\xa9");
  auto old_directory = std::filesystem::current_path();
  std::u16string wide = win32::widen_lossless((dir / "\xc3\xa9t\xc3\xa9").string());
  ASSERT_EQ(_wchdir(wide.c_str()), 0);
  EXPECT_EQ(std::filesystem::current_path(), dir / "\xc3\xa9t\xc3\xa9");
  std::filesystem::current_path(old_directory);
  EXPECT_EQ(_wchdir(u"/nonexistent/dir"), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
