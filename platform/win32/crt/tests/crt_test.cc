// Quoting and splitting round trips, the null device, descriptor checks,
// spawning with and without the program search, and the environment.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "direct.h"
#include "errhandlingapi.h"
#include "io.h"
#include "process.h"
#include "processenv.h"
#include "shellapi.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "wide_text.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// Each argument stands between a program name and a last word, so a quoting mistake that swallows
// or splits a neighbour changes the count or the third element. The middle place matters, because
// the first word of a line is split without escapes.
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
      // "" inside a quoted part is a quote and leaves the part; the third
      // quote of a run is a literal one.
      {u"p \"a\"\"b c\" d", {u"p", u"a\"b", u"c d"}},
      {u"p \"\"\"a b\"\"\"", {u"p", u"\"a", u"b\""}},
      {u"p \"\"", {u"p", u""}},
      // The program ends at its closing quote, or at a blank with its quotes.
      {u"\"a\\\"b\" c", {u"a\\", u"b c"}},
      {u"a\"b c\" d", {u"a\"b", u"c d"}},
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
  // 0xFF never occurs in UTF-8 and the first 0xC3 lacks its continuation byte, so both take the
  // surrogate route, while the final pair is a valid two-byte character.
  std::string bytes = "a\xff\xc3(b\xc3\xa9";
  EXPECT_EQ(win32::narrow_lossless(win32::widen_lossless(bytes)), bytes);
}

TEST(Win32Descriptors, NullDeviceAndClosedDescriptors) {
  int fd = _open("NUL:", _O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "x", 1), 1);
  EXPECT_NE(_get_osfhandle(fd), -1);
  ASSERT_EQ(_close(fd), 0);
  // The number in fd is unchanged, but the descriptor behind it is gone, so the check inside the
  // call has to fail.
  EXPECT_EQ(_get_osfhandle(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(Win32Descriptors, WriteToAClosedPipeFails) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Closing the only reader before the write is what provokes EPIPE. Reaching the next check at
  // all also shows that SIGPIPE did not end the test process.
  close(ends[0]);
  EXPECT_EQ(_write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

TEST(Win32Spawn, WaitModeGivesTheExitStatus) {
  // The inner quotes are needed because spawning joins the arguments with blanks and splits them
  // again. Without them sh would receive exit and 7 as two arguments, and the 7 would not be part
  // of the command.
  const WCHAR *argv[] = {u"sh", u"-c", u"\"exit 7\"", nullptr};
  EXPECT_EQ(_wspawnv(_P_WAIT, u"/bin/sh", argv), 7);
  // The shell kills itself, $$ being its own process id, so there is no exit code and the result
  // is built from the signal number: 128 + 9 = 137.
  const WCHAR *killed[] = {u"sh", u"-c", u"\"kill -9 $$\"", nullptr};
  EXPECT_EQ(_wspawnv(_P_WAIT, u"/bin/sh", killed), 128 + 9);
}

TEST(Win32Spawn, NoWaitModeThenWaitGivesTheExitStatusOnce) {
  const WCHAR *argv[] = {u"sh", u"-c", u"\"exit 7\"", nullptr};
  intptr_t child = _wspawnv(_P_NOWAIT, u"/bin/sh", argv);
  ASSERT_GT(child, 0);
  int status = -1;
  EXPECT_EQ(_cwait(&status, child, _WAIT_CHILD), child);
  EXPECT_EQ(status, 7);
  // The first wait reaped the child, so nothing is left to wait for under that id.
  EXPECT_EQ(_cwait(&status, child, _WAIT_CHILD), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Runs a test in another working directory with another PATH (none for
// nullopt) and puts both back afterwards.
class Win32SpawnSearch : public testing::Test {
 protected:
  void SetUp() override {
    old_directory_ = std::filesystem::current_path();
    // The value is copied into a string because the pointer from getenv may not outlive a later
    // setenv. An unset PATH leaves old_path_ empty, which makes TearDown unset it again.
    if (const char *path = getenv("PATH")) old_path_ = path;
  }
  void TearDown() override {
    // This runs before dir_ is destroyed, so the process is no longer inside the temporary
    // directory by then.
    std::filesystem::current_path(old_directory_);
    set_path(old_path_);
  }
  static void set_path(const std::optional<std::string> &path) {
    if (path) {
      setenv("PATH", path->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  // A script that exits with the status.
  void add_program(const std::filesystem::path &path, int status, bool executable = true) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nexit " << status << "\n";
    using std::filesystem::perms;
    // Without any execute bit the file is found but cannot be started, which gives EACCES and not
    // ENOENT.
    std::filesystem::permissions(path, executable ? perms::owner_all : perms::owner_read | perms::owner_write);
  }

  tlx::test::TempDir dir_;
  std::filesystem::path old_directory_;
  std::optional<std::string> old_path_;
};

// Each script's exit status tells which copy ran: 3 from the current directory, 4 from bin, 5 from
// other, 6 from the subdirectory. The 9 of the blocked script must never appear.
TEST_F(Win32SpawnSearch, CurrentDirectoryFirstThenEachPathEntryInOrder) {
  add_program(dir_ / "cwd" / "tool", 3);
  add_program(dir_ / "cwd" / "sub" / "named", 6);
  add_program(dir_ / "bin" / "tool", 4);
  add_program(dir_ / "bin" / "later", 4);
  add_program(dir_ / "bin" / "solo", 4);
  add_program(dir_ / "other" / "later", 5);
  add_program(dir_ / "blocked" / "later", 9, false);
  // Used as a PATH entry, a plain file makes the lookup fail with ENOTDIR, which spawning turns
  // into ENOENT so that the search goes on to the next entry.
  tlx::test::write_file(dir_ / "plain-file", "");
  std::string bin = (dir_ / "bin").string(), other = (dir_ / "other").string();
  std::string blocked = (dir_ / "blocked").string(), file = (dir_ / "plain-file").string();
  struct Case {
    std::optional<std::string> path;
    std::u16string name;
    intptr_t result;
    int error;  // errno when the result is -1, else 0
  } cases[] = {
      {bin, u"tool", 3, 0},                                        // the current directory wins
      {std::nullopt, u"tool", 3, 0},                               // also without a PATH
      {"/nonexistent::" + file + ":" + bin + ":" + other, u"later", 4, 0},  // misses are passed over
      {other + ":" + bin, u"later", 5, 0},                         // the first match wins
      {bin + "/", u"later", 4, 0},                                 // an entry ending in a slash
      {blocked + ":" + bin, u"later", -1, EACCES},                 // an error other than a miss stops
      {bin, u"sub/named", 6, 0},                                   // a directory part: as given
      {bin, u"./solo", -1, ENOENT},                                // ... and never searched
      {"/nonexistent:" + other, u"missing", -1, ENOENT},
      {std::nullopt, u"missing", -1, ENOENT},
      {bin, u"", -1, ENOENT},
  };
  std::filesystem::current_path(dir_ / "cwd");
  for (const Case &c : cases) {
    SCOPED_TRACE(win32::narrow_lossless(c.name) + " on " + c.path.value_or("no PATH"));
    set_path(c.path);
    // The program is chosen by the name passed to the call, so argv[0] can be an unrelated word.
    const WCHAR *argv[] = {u"x", nullptr};
    errno = 0;
    intptr_t result = _wspawnvp(_P_WAIT, c.name.c_str(), argv);
    // Saved at once, since the checks that follow may themselves change errno.
    int error = errno;
    EXPECT_EQ(result, c.result);
    // A successful search can leave ENOENT behind from entries it passed over, so errno counts
    // only when the result is -1.
    EXPECT_EQ(result == -1 ? error : 0, c.error);
  }
}

TEST_F(Win32SpawnSearch, MissingDirectoryOnTheWayIsENOENT) {
  tlx::test::write_file(dir_ / "plain-file", "");
  const WCHAR *argv[] = {u"x", nullptr};
  // The first path fails with ENOENT by itself. The second runs through a plain file and fails
  // with ENOTDIR, so it tests the translation.
  for (const std::string &path : {std::string("/nonexistent/program"), (dir_ / "plain-file" / "program").string()}) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_EQ(_wspawnv(_P_WAIT, win32::widen_lossless(path).c_str(), argv), -1);
    EXPECT_EQ(errno, ENOENT);
  }
}

TEST(Win32Environment, ReadsAVariableInItsWideForm) {
  std::string bytes = "a\xff \xc3\xa9:/bin";
  setenv("TLX_CRT_TEST_VALUE", bytes.c_str(), 1);
  std::u16string wide = win32::widen_lossless(bytes);
  const WCHAR *name = u"TLX_CRT_TEST_VALUE";
  EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), wide.size() + 1);
  std::u16string buffer(wide.size(), u'#');  // one short: left alone
  EXPECT_EQ(GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size())), wide.size() + 1);
  EXPECT_EQ(buffer, std::u16string(wide.size(), u'#'));
  buffer.assign(wide.size() + 1, u'#');
  EXPECT_EQ(GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size())), wide.size());
  EXPECT_EQ(buffer, wide + u'\0');

  unsetenv("TLX_CRT_TEST_VALUE");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size())), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  setenv("TLX_CRT_TEST_VALUE", "", 1);
  SetLastError(ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size())), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(buffer[0], u'\0') << "an empty value is an empty string";
}

TEST(Win32Directory, ChangesToAWideName) {
  tlx::test::TempDir dir;
  std::filesystem::create_directories(dir / "\xc3\xa9t\xc3\xa9");
  auto old_directory = std::filesystem::current_path();
  std::u16string wide = win32::widen_lossless((dir / "\xc3\xa9t\xc3\xa9").string());
  ASSERT_EQ(_wchdir(wide.c_str()), 0);
  EXPECT_EQ(std::filesystem::current_path(), dir / "\xc3\xa9t\xc3\xa9");
  // The old directory is restored before dir goes out of scope, and before the failing call, which
  // must leave the working directory alone.
  std::filesystem::current_path(old_directory);
  EXPECT_EQ(_wchdir(u"/nonexistent/dir"), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
