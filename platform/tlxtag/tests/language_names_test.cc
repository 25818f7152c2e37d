// Language names from the iso-codes data, from a file of our own and from
// the built-in table.
#include <gtest/gtest.h>
#include <tlx/tag/tag.h>

#include <string>

#include "language_table.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

struct NameCase {
  const char *code;
  const char *name;  // NULL: unknown
};

// Codes whose names the iso-codes data and the built-in table agree on.
constexpr NameCase kCommonCases[] = {
    {"de", "German"}, {"deu", "German"}, {"ger", "German"},  {"DE", "German"}, {"Fre", "French"},
    {"en", "English"}, {"ja", "Japanese"}, {"xx", nullptr}, {"", nullptr},    {"english", nullptr},
};

// EXPECT_STREQ compares the text, while the unknown codes need a plain pointer comparison with
// NULL. The streamed code tells which row failed.
void expect_names(const tlx::tag::LanguageTable &table) {
  for (const NameCase &c : kCommonCases) {
    if (c.name) {
      EXPECT_STREQ(table.find(c.code), c.name) << c.code;
    } else {
      EXPECT_EQ(table.find(c.code), nullptr) << c.code;
    }
  }
}

TEST(LanguageNames, BuiltinTable) {
  tlx::tag::LanguageTable table;
  table.load_builtin();
  expect_names(table);
}

TEST(LanguageNames, SystemData) {
  tlx::tag::LanguageTable table;
  if (!table.load_iso_codes("/usr/share/iso-codes/json/iso_639-2.json")) GTEST_SKIP() << "no iso-codes data";
  expect_names(table);
  // Finding this code shows that the names came from the file.
  EXPECT_STREQ(table.find("ace"), "Achinese");  // not among the built-in codes
}

TEST(LanguageNames, FileOfOurOwnAndBrokenFiles) {
  tlx::test::TempDir dir;
  const std::string good = (dir / "good.json").string();
  // Of the four items, the first is plain, the second has a code but no name and is skipped, the
  // third has a number as "alpha_2" and is still stored under "qab", and the bare 7 is passed
  // over.
  tlx::test::write_file(good,
                        R"({"639-2": [{"alpha_3": "qaa", "name": "Local one"}, {"alpha_2": "zz"},
                                      {"alpha_2": 5, "alpha_3": "qab", "name": "Typed"}, 7]})");
  tlx::tag::LanguageTable table;
  ASSERT_TRUE(table.load_iso_codes(good.c_str()));
  EXPECT_STREQ(table.find("qaa"), "Local one");
  EXPECT_STREQ(table.find("qab"), "Typed");
  EXPECT_EQ(table.find("zz"), nullptr);

  // The texts fail at different checks: no content, a root that is not an object, no "639-2"
  // member, a member that is not an array, and JSON cut short.
  for (const char *text : {"", "[1, 2]", "{\"639-3\": []}", "{\"639-2\": {}}", "{\"639-2\": ["}) {
    const std::string bad = (dir / "bad.json").string();
    tlx::test::write_file(bad, text);
    tlx::tag::LanguageTable other;
    EXPECT_FALSE(other.load_iso_codes(bad.c_str())) << text;
    EXPECT_TRUE(other.empty());
  }
  EXPECT_FALSE(table.load_iso_codes((dir / "missing.json").c_str()));
}

TEST(LanguageNames, PublicCallFallsBackToTheBuiltinTable) {
  // The variable has to be set before the first public call in the process, because the table
  // behind that call is loaded once and kept. The tests above use tables of their own and do not
  // trigger that load.
  g_setenv("TLX_ISO_CODES_JSON", "/nonexistent/iso_639-2.json", TRUE);
  EXPECT_STREQ(tlx_tag_get_language_name("ger"), "German");
  // NULL here shows that a path that cannot be read leads to the built-in table and not to the
  // system's file.
  EXPECT_EQ(tlx_tag_get_language_name("ace"), nullptr);
}

}  // namespace
