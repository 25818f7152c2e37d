// The packed string lists: the exact words of an entry and the searches the
// duplicate and choice checks rely on.
#include "nick_words.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using prefs::NickKind;
using prefs::NickWords;

// Red takes words 0 to 2, blue 3 to 5 and crimson 6 to 9, so the searches return 0, 3 and 6: a
// result is the position of an entry's value word. The kind must match, a prefix such as "re" does
// not, and an alias with an unknown target leaves the list at 10 words.
TEST(NickWords, EnumerationWithAliasIsPackedWordForWord) {
  NickWords words;
  prefs::nick_words_append_item(words, "red", 0);
  prefs::nick_words_append_item(words, "blue", 1);
  ASSERT_TRUE(prefs::nick_words_append_alias(words, "crimson", "red"));
  EXPECT_EQ(words, (NickWords{0x00000000, 0x646572FF, 0xFF000000, 0x00000001, 0x756C62FF, 0xFF000065, 0x00000000,
                              0x697263FE, 0x6E6F736D, 0xFF000000}));
  EXPECT_EQ(prefs::nick_words_find_string(words, "red", NickKind::kValue), 0);
  EXPECT_EQ(prefs::nick_words_find_string(words, "blue", NickKind::kValue), 3);
  EXPECT_EQ(prefs::nick_words_find_string(words, "crimson", NickKind::kAlias), 6);
  EXPECT_EQ(prefs::nick_words_find_string(words, "crimson", NickKind::kValue), -1);
  EXPECT_EQ(prefs::nick_words_find_string(words, "re", NickKind::kValue), -1);
  EXPECT_FALSE(prefs::nick_words_append_alias(words, "navy", "green"));
  EXPECT_EQ(words.size(), 10u);
}

// The sizes follow one value word plus the length and three more bytes rounded up to whole words:
// 5 needs 8 bytes, so 1 + 2 = 3 words, while 6 needs 9 bytes, so 1 + 3 = 4.
TEST(NickWords, StringWordCountGrowsWithLength) {
  struct Case {
    size_t length;
    size_t words;  // value word included
  } cases[] = {{2, 3}, {5, 3}, {6, 4}, {9, 4}, {10, 5}, {65, 18}};
  for (const Case &c : cases) {
    NickWords words;
    std::string nick(c.length, 'n');
    prefs::nick_words_append_item(words, nick, 7);
    EXPECT_EQ(words.size(), c.words) << c.length;
    EXPECT_EQ(words.back() >> 24, 0xFFu) << c.length;
    EXPECT_EQ(prefs::nick_words_find_string(words, nick, NickKind::kValue), 0) << c.length;
  }
}

// The alias holds the position of its target, 0, and not the target's value, 1. A search for 0
// must therefore find nothing.
TEST(NickWords, FindIntegerOnlyMatchesValueWords) {
  NickWords words;
  prefs::nick_words_append_item(words, "one", 1);
  prefs::nick_words_append_item(words, "two", 2);
  prefs::nick_words_append_alias(words, "uno", "one");  // value word 0: an alias, not a value
  EXPECT_EQ(prefs::nick_words_find_integer(words, 1), 0);
  EXPECT_EQ(prefs::nick_words_find_integer(words, 2), 3);
  EXPECT_EQ(prefs::nick_words_find_integer(words, 0), -1);
  // A string word that happens to equal the number is no value word.
  EXPECT_EQ(prefs::nick_words_find_integer(words, 0x656E6FFF), -1);
}

// An alias is no valid choice, one bad string spoils a whole container, and an empty array or
// nothing passes because it holds no string to check.
TEST(NickWords, ValidChoicesLookIntoArraysAndMaybes) {
  NickWords words;
  prefs::nick_words_append_item(words, "one", 0);
  prefs::nick_words_append_item(words, "two", 0);
  prefs::nick_words_append_alias(words, "uno", "one");
  struct Case {
    const char *type;
    const char *text;
    bool valid;
  } cases[] = {
      {"s", "'one'", true},          {"s", "'uno'", false},          {"s", "'three'", false},
      {"as", "['two', 'one']", true}, {"as", "@as []", true},         {"as", "['one', 'x']", false},
      {"ms", "just 'two'", true},    {"ms", "@ms nothing", true},     {"aas", "[['one'], ['x']]", false},
  };
  for (const Case &c : cases) {
    GVariantType *type = g_variant_type_new(c.type);
    GVariant *value = g_variant_parse(type, c.text, nullptr, nullptr, nullptr);
    ASSERT_NE(value, nullptr) << c.text;
    EXPECT_EQ(prefs::is_valid_choices(value, words), c.valid) << c.text;
    g_variant_unref(value);
    g_variant_type_free(type);
  }
  // Constructors return a floating reference; sinking it makes the later unref balanced. At 70
  // characters the string is beyond the 65 bytes a choice may have.
  GVariant *too_long = g_variant_ref_sink(g_variant_new_string(std::string(70, 'x').c_str()));
  EXPECT_FALSE(prefs::is_valid_choices(too_long, words));
  g_variant_unref(too_long);
}

}  // namespace
