// Default and override texts read into values: whatever path reads a text,
// the value (or the error) is the one GLib's text parser gives.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "schema_checks.h"

namespace {

void expect_as_parser(const std::string &type, const std::string &text) {
  GError *expected_error = nullptr;
  g_autoptr(GVariantType) variant_type = g_variant_type_new(type.c_str());
  GVariant *expected = g_variant_parse(variant_type, text.c_str(), nullptr, nullptr, &expected_error);
  GError *error = nullptr;
  prefs::VariantPtr value = prefs::parse_value(type, text.c_str(), &error);
  if (expected == nullptr) {
    EXPECT_EQ(value, nullptr) << type << " " << text;
    ASSERT_NE(error, nullptr) << type << " " << text;
    EXPECT_STREQ(error->message, expected_error->message);
    g_error_free(error);
    g_error_free(expected_error);
    return;
  }
  ASSERT_NE(value, nullptr) << type << " " << text << ": " << error->message;
  EXPECT_FALSE(g_variant_is_floating(value.get()));
  EXPECT_STREQ(g_variant_get_type_string(value.get()), type.c_str());
  EXPECT_TRUE(g_variant_equal(value.get(), expected)) << type << " " << text;
  g_variant_unref(expected);
}

TEST(ParseValue, GivesTheParsersValueOrError) {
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
              "['\\n']", "[\"d\", 'e']"}},
      {"d", {"1.5", "3", "-0.25"}},
      {"ai", {"[1, 2]", "[]"}},
  };
  for (const auto &[type, texts] : cases)
    for (const std::string &text : texts) expect_as_parser(type, text);
}

}  // namespace
