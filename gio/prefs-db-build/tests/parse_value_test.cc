// Default and override texts read into values, and what is done with them:
// whatever path reads a text, the value (or the error) is the one GLib's
// text parser gives, and values compare and check their choices as GLib's
// variants of them do.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "value.h"

namespace {

// The reference for these tests. Given no end pointer, g_variant_parse wants the whole text to be
// one value, so "5 5" for an int32 is an error and not a 5 with something left over.
VariantPtr glib_parse(const std::string &type, const std::string &text, GError **error = nullptr) {
  g_autoptr(GVariantType) variant_type = g_variant_type_new(type.c_str());
  return VariantPtr(g_variant_parse(variant_type, text.c_str(), nullptr, nullptr, error));
}

// Holds one text against GLib in either outcome: a refused text must give no value and the same
// message, an accepted one the requested type and the same bytes.
void expect_as_parser(const std::string &type, const std::string &text) {
  GError *expected_error = nullptr;
  VariantPtr expected = glib_parse(type, text, &expected_error);
  GError *error = nullptr;
  std::optional<prefs::Value> value = prefs::parse_value(type, text.c_str(), &error);
  if (!expected) {
    EXPECT_FALSE(value) << type << " " << text;
    // Stops here on failure, since the next line reads through error.
    ASSERT_NE(error, nullptr) << type << " " << text;
    EXPECT_STREQ(error->message, expected_error->message);
    g_error_free(error);
    g_error_free(expected_error);
    return;
  }
  ASSERT_TRUE(value) << type << " " << text << ": " << error->message;
  EXPECT_EQ(value->type, type);
  // A Value holds serialised bytes, so the reference is first brought to its normal form, where
  // equal values have equal bytes.
  VariantPtr normal(g_variant_get_normal_form(expected.get()));
  // Built with its size, not as a C string, because the bytes contain zeros: three of the four in
  // an int32 5.
  const std::string expected_bytes(static_cast<const char *>(g_variant_get_data(normal.get())),
                                   g_variant_get_size(normal.get()));
  EXPECT_EQ(value->bytes, expected_bytes) << type << " " << text;
}

TEST(ParseValue, GivesTheParsersValueOrError) {
  // Long enough to change the width of the array's end offsets. With 'z' the strings take 301 + 2
  // = 303 bytes, too many for one-byte offsets, so two of two bytes make 307. The item of 70000
  // further down takes 70001 and needs a four-byte offset.
  const std::string long_item = "'" + std::string(300, 'l') + "'";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"i", {"5", "-7", "0", "-0", " 42\n", "\t3 ", "007", "0x10", "+3", "2147483647", "2147483648", "-2147483648",
             "-2147483649", "1e3", "5 5", "", " ", "int32 4", "123456789012345678", "1234567890123456789"}},
      {"y", {"0", "255", "256", "-1", "0x41"}},
      {"n", {"-32768", "32767", "32768", "-32769"}},
      {"q", {"0", "65535", "65536", "-1"}},
      {"u", {"4294967295", "4294967296", "-1"}},
      {"x", {"-9223372036854775808", "9223372036854775807", "-123456789012345678", "123456789012345678"}},
      {"t", {"18446744073709551615", "123456789012345678", "-5"}},
      {"b", {"true", "false", " true ", "TRUE", "1"}},
      {"s", {"'text'", "\"dq\"", "''", "'a b'", " 'x' ", "'it''s'", "'a\\'b'", "'\\u00e9'", "'say \"hi\"'",
             "\"it's\"", "'unterminated", "text", "'x' 'y'", "'tab\there'", "'caf\xc3\xa9'"}},
      {"as", {"['a', 'b']", "[]", "[ ]", "['x']", "@as []", "[ 'p' , 'q' ]", "['a',]", "['a' 'b']", "[,]", "['a'",
              "['\\n']", "[\"d\", 'e']", "[" + long_item + ", 'z']", "['" + std::string(70000, 'v') + "']"}},
      {"d", {"1.5", "3", "-0.25"}},
      {"ai", {"[1, 2]", "[]"}},
      {"(sa{sv})", {"('n', {'x': <1>})"}},
  };
  for (const auto &[type, texts] : cases)
    for (const std::string &text : texts) expect_as_parser(type, text);
}

// Each value meets every value of its type, itself included, so smaller, equal and greater all
// occur, and in both orders. The ends of the ranges show a wrong signedness: 4294967295 read as an
// int32 would be -1 and sort below 0.
TEST(ParseValue, ValuesCompareAsVariantsDo) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"y", {"0", "7", "255"}},      {"n", {"-32768", "-1", "0", "32767"}},
      {"q", {"0", "65535"}},         {"i", {"-2147483648", "-5", "0", "3", "2147483647"}},
      {"u", {"0", "4294967295"}},    {"x", {"-9223372036854775808", "-1", "9223372036854775807"}},
      {"t", {"0", "18446744073709551615"}}, {"d", {"-inf", "-1.5", "0", "2.25", "inf"}},
  };
  for (const auto &[type, texts] : cases)
    for (const std::string &a : texts)
      for (const std::string &b : texts) {
        std::optional<prefs::Value> x = prefs::parse_value(type, a.c_str(), nullptr);
        std::optional<prefs::Value> y = prefs::parse_value(type, b.c_str(), nullptr);
        ASSERT_TRUE(x && y) << type << " " << a << " " << b;
        const int expected = g_variant_compare(glib_parse(type, a).get(), glib_parse(type, b).get());
        const int got = prefs::compare_values(*x, *y);
        // Only the sign is compared: a result of 5 becomes 1, -3 becomes -1 and 0 stays 0.
        EXPECT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0)) << type << " " << a << " " << b;
      }
}

// Sets the check on a Value against the one on a GVariant. The expected answers are not written
// down; the two have to agree on each text.
TEST(ParseValue, ChoicesAreCheckedAsInVariants) {
  prefs::NickWords words;
  prefs::nick_words_append_item(words, "one", 0);
  prefs::nick_words_append_item(words, "two", 0);
  prefs::nick_words_append_alias(words, "uno", "one");
  // The strings take 4 + 301 = 305 bytes, so this array has two-byte offsets where the short ones
  // have one-byte offsets.
  const std::string many = "['one', " + std::string(300, 'x').insert(0, "'").append("'") + "]";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"s", "'one'"}, {"s", "'uno'"}, {"s", "'three'"}, {"as", "['two', 'one']"}, {"as", "@as []"},
      {"as", "['one', 'x']"}, {"as", many}, {"ms", "just 'two'"}, {"aas", "[['one'], ['x']]"},
  };
  for (const auto &[type, text] : cases) {
    std::optional<prefs::Value> value = prefs::parse_value(type, text.c_str(), nullptr);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(prefs::is_valid_choices(*value, words), prefs::is_valid_choices(glib_parse(type, text).get(), words))
        << text;
  }
}

}  // namespace
