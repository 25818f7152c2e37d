// The debug log: thresholds, the record format, colours and graph dumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "framework_env.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Checks which records the debug log lets through, how they are written and coloured, and how a
// pipeline is dumped as a dot graph. The log's path and first thresholds come from environment
// variables, set before the framework starts. Categories, thresholds and the colour mode are
// shared by the whole process, so a test that depends on one sets it itself or relies on that
// startup setting.
std::filesystem::path log_path() { return std::filesystem::path(g_get_tmp_dir()) / "debug.log"; }

struct Debug : testing::Test {
  static void SetUpTestSuite() {
    setenv("TLX_DEBUG_FILE", log_path().c_str(), 1);
    // Level 4 is INFO, and the pattern other* matches otherone in the first test. A name that no
    // entry matches, such as plain, stays at NONE.
    setenv("TLX_DEBUG", "testcat:4,other*:WARN", 1);
    tlx::test::init_framework();
  }
};

TEST_F(Debug, ThresholdsFromPatternsAndLevels) {
  // The categories are created after the setting was given, so creation itself has to look up the
  // matching threshold.
  TlxDebugCategory *cat = _tlx_debug_category_new("testcat", 0, "a test category");
  TlxDebugCategory *other = _tlx_debug_category_new("otherone", TLX_DEBUG_FG_RED, nullptr);
  TlxDebugCategory *plain = _tlx_debug_category_new("plain", 0, nullptr);
  EXPECT_EQ(tlx_debug_category_get_threshold(cat), TLX_LEVEL_INFO);
  EXPECT_EQ(tlx_debug_category_get_threshold(other), TLX_LEVEL_WARNING);
  EXPECT_EQ(tlx_debug_category_get_threshold(plain), TLX_LEVEL_NONE);
  // Holds the most verbose threshold in use: INFO here, as it lets more through than the WARNING
  // of otherone.
  EXPECT_EQ(_tlx_debug_min, TLX_LEVEL_INFO);
  // The same name gives the same category.
  EXPECT_EQ(_tlx_debug_category_new("testcat", 0, nullptr), cat);
  // FALSE adds to the existing settings. The TRUE further down comes with a bare level, which
  // applies to every category and so lowers plain from DEBUG to WARNING.
  tlx_debug_set_threshold_from_string("plain:debug", FALSE);
  EXPECT_EQ(tlx_debug_category_get_threshold(plain), TLX_LEVEL_DEBUG);
  EXPECT_EQ(_tlx_debug_min, TLX_LEVEL_DEBUG);
  tlx_debug_set_threshold_from_string("2", TRUE);
  EXPECT_EQ(tlx_debug_category_get_threshold(plain), TLX_LEVEL_WARNING);
  EXPECT_EQ(tlx_debug_category_get_threshold(cat), TLX_LEVEL_WARNING);
  // Switching off brings the shared limit to NONE but keeps the thresholds, so switching on again
  // restores WARNING.
  tlx_debug_set_active(FALSE);
  EXPECT_EQ(_tlx_debug_min, TLX_LEVEL_NONE);
  tlx_debug_set_active(TRUE);
  EXPECT_EQ(_tlx_debug_min, TLX_LEVEL_WARNING);
}

TEST_F(Debug, RecordsCarryTimePidThreadLevelCategoryPlaceObjectAndText) {
  TlxDebugCategory *cat = _tlx_debug_category_new("testcat", 0, nullptr);
  // The threshold is set again because another test may have left this shared category at WARNING.
  tlx_debug_category_set_threshold(cat, TLX_LEVEL_INFO);
  // Escape sequences would break the plain text pattern below.
  tlx_debug_set_color_mode(TLX_DEBUG_COLOR_MODE_OFF);
  TlxElement *bin = tlx_bin_new("mybin");
  tlx_debug_log(cat, TLX_LEVEL_INFO, "/some/dir/file.cc", "do_work", 42, G_OBJECT(bin), "value %d", 7);
  // DEBUG is more verbose than the INFO threshold, so this record must not be written.
  tlx_debug_log(cat, TLX_LEVEL_DEBUG, "file.cc", "do_work", 43, nullptr, "above the threshold");
  tlx_object_unref(bin);
  std::string log = tlx::test::read_file(log_path());
  // The directory is cut from the path and the object appears by its name in angle brackets. A
  // search is used, not a full match, because the file can hold other records.
  std::regex record(R"(\d+:\d\d:\d\d\.\d{9} +\d+ +0x[0-9a-f]+ INFO    +testcat file\.cc:42:do_work:<mybin> value 7\n)");
  EXPECT_TRUE(std::regex_search(log, record)) << log;
  EXPECT_EQ(log.find("above the threshold"), std::string::npos);
}

TEST_F(Debug, ColourEscapesAndModes) {
  // Each sequence begins with the reset 00, followed by bold 01 or underline 04, then the
  // foreground as 30 plus colour and the background as 40 plus colour: red on blue in bold gives
  // 00;01;31;44.
  struct {
    guint flags;
    const char *escape;
  } const cases[] = {
      {0, "\033[00m"},
      {TLX_DEBUG_FG_RED, "\033[00;31m"},
      {TLX_DEBUG_FG_RED | TLX_DEBUG_BG_BLUE | TLX_DEBUG_BOLD, "\033[00;01;31;44m"},
      {TLX_DEBUG_UNDERLINE | TLX_DEBUG_FG_WHITE, "\033[00;04;37m"},
  };
  for (const auto &c : cases) {
    // The caller owns the returned string.
    gchar *escape = tlx_debug_construct_term_color(c.flags);
    EXPECT_STREQ(escape, c.escape);
    g_free(escape);
  }
  EXPECT_TRUE(tlx_debug_set_color_mode_from_string("unix"));
  EXPECT_EQ(tlx_debug_get_color_mode(), TLX_DEBUG_COLOR_MODE_UNIX);
  EXPECT_TRUE(tlx_debug_set_color_mode_from_string("off"));
  EXPECT_FALSE(tlx_debug_is_colored());
  EXPECT_FALSE(tlx_debug_set_color_mode_from_string("sometimes"));
  EXPECT_STREQ(tlx_debug_level_get_name(TLX_LEVEL_WARNING), "WARN");
}

TEST_F(Debug, GraphDumpsOnlyIntoTheDumpDirectory) {
  tlx::test::TempDir dir;
  GError *error = nullptr;
  TlxElement *pipeline = tlx_parse_launch("testsrc ! nullsink name=sink", &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  // Without the variable, the first dump must write nothing.
  unsetenv("TLX_DEBUG_DUMP_DOT_DIR");
  tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(pipeline), TLX_DEBUG_GRAPH_SHOW_ALL, "nowhere");
  setenv("TLX_DEBUG_DUMP_DOT_DIR", dir.path().c_str(), 1);
  // A name that leads out of the directory must not produce a file, which leaves two names to find
  // below.
  tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(pipeline), TLX_DEBUG_GRAPH_SHOW_ALL, "../escape");
  tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(pipeline), TLX_DEBUG_GRAPH_SHOW_ALL, "tlx-run.READY_PAUSED");
  tlx_debug_bin_to_dot_file(TLX_BIN(pipeline), TLX_DEBUG_GRAPH_SHOW_ALL, "plain");
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // Directory order is unspecified. Sorting puts the dump whose name starts with a timestamp
  // first, since digits sort before letters.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d+\.\d\d\.\d\d\.\d{9}-tlx-run\.READY_PAUSED\.dot)"))) << names[0];
  EXPECT_EQ(names[1], "plain.dot");
  std::string dot = tlx::test::read_file(dir / "plain.dot");
  // Searching backwards from position 0 can match at the start alone, so this tests a prefix.
  EXPECT_EQ(dot.rfind("digraph pipeline {", 0), 0u);
  // The label holds a backslash and the letter n, which dot reads as a line break, not a real
  // newline.
  EXPECT_NE(dot.find("TlxNullSink\\nsink"), std::string::npos) << dot;
  EXPECT_NE(dot.find(" -> "), std::string::npos) << dot;
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.dot"));
  tlx_object_unref(pipeline);
}

TEST_F(Debug, GraphLabelsEscapeElementNames) {
  GError *error = nullptr;
  // The parser removes one level of escapes, so the element's name is say "hi" \o/ with plain
  // quotes and one backslash.
  TlxElement *pipeline = tlx_parse_launch(R"(testsrc ! nullsink name="say \"hi\" \\o/")", &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  gchar *dot = tlx_debug_bin_to_dot_data(TLX_BIN(pipeline), TLX_DEBUG_GRAPH_SHOW_MEDIA_TYPE);
  // In the label the quotes and the backslash of the name are escaped again, while the \n after
  // the type name stays a dot line break.
  EXPECT_NE(std::string(dot).find(R"(label="TlxNullSink\nsay \"hi\" \\o/";)"), std::string::npos) << dot;
  g_free(dot);
  tlx_object_unref(pipeline);
}

}  // namespace
