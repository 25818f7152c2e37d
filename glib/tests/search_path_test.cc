// The program name and search path rules of both platforms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search_path.h"

namespace {

namespace posix = spawn_relay::posix_paths;
namespace windows = spawn_relay::windows_paths;

// Puts the POSIX and the Windows rules side by side, so that the differences show in the expected
// values: which characters turn a program name into a path, how a search path breaks into entries,
// and how an entry and a name are joined. The tests compare returned values and run no program.
TEST(ExecRelaySearchPath, DirectoryParts) {
  struct Case {
    std::u16string name;
    bool posix, windows;
  } cases[] = {
      {u"tool", false, false},         {u"tool.exe", false, false}, {u"./tool", true, true},
      {u"sub/tool", true, true},       {u"sub\\tool", false, true}, {u"C:tool", false, true},
      {u"C:\\bin\\tool", false, true}, {u"/bin/tool", true, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(posix::has_directory_part(c.name), c.posix) << testing::PrintToString(c.name);
    EXPECT_EQ(windows::has_directory_part(c.name), c.windows) << testing::PrintToString(c.name);
  }
}

TEST(ExecRelaySearchPath, EntriesInOrderWithoutEmptyOnes) {
  using Entries = std::vector<std::u16string>;
  EXPECT_EQ(posix::split_search_path(u"/a::/b:"), (Entries{u"/a", u"/b"}));
  EXPECT_EQ(posix::split_search_path(u":"), Entries{});
  EXPECT_EQ(posix::split_search_path(u""), Entries{});
  EXPECT_EQ(posix::split_search_path(u"\"/a b\";x:/c"), (Entries{u"\"/a b\";x", u"/c"}));  // quotes are plain

  // The semicolon within quotes does not split, and the quotes themselves are dropped from the
  // entry.
  EXPECT_EQ(windows::split_search_path(u"C:\\a;;\"C:\\Program Files;x\";D:\\b;"),
            (Entries{u"C:\\a", u"C:\\Program Files;x", u"D:\\b"}));
  EXPECT_EQ(windows::split_search_path(u"C:\\a:D:\\b"), (Entries{u"C:\\a:D:\\b"}));
  // Quotes come off before the check for emptiness, so a quoted nothing is skipped as well.
  EXPECT_EQ(windows::split_search_path(u"\"\";;"), Entries{});
  EXPECT_EQ(windows::split_search_path(u""), Entries{});
}

TEST(ExecRelaySearchPath, JoinsWithOneSeparator) {
  EXPECT_EQ(posix::join_path(u"/a", u"tool"), u"/a/tool");
  EXPECT_EQ(posix::join_path(u"/a/", u"tool"), u"/a/tool");
  // A backslash is an ordinary name character here, so the slash is still added.
  EXPECT_EQ(posix::join_path(u"a\\", u"tool"), u"a\\/tool");
  EXPECT_EQ(windows::join_path(u"C:\\a", u"tool"), u"C:\\a\\tool");
  EXPECT_EQ(windows::join_path(u"C:\\a\\", u"tool"), u"C:\\a\\tool");
  EXPECT_EQ(windows::join_path(u"C:/a/", u"tool"), u"C:/a/tool");
}

}  // namespace
