/*
 * Tests the text checks that run ahead of json-glib, and the repair of generated numbers, by
 * calling them directly on short texts. The two table tests run each text through check_strict or
 * check_lenient and hand the result to expect_outcome, which compares the whole message, so
 * wording, line and column are all fixed here. The depth tests build their input from kMaxDepth
 * and look at both sides of the limit. A GError pointer must be null when it is passed in, so the
 * tests clear it after a failure before using it again.
 */
#include "guard.h"

#include <gtest/gtest.h>

#include <string>

namespace tlx::json {
namespace {

// One row of a table; text is also printed when an expectation fails, to show which row it was.
struct Case {
  std::string text;
  const char *message;  // the expected error message, or null for success
};

// Checks one outcome against the case's expectation.
void expect_outcome(const Case &c, bool ok, const GError *error) {
  if (c.message == nullptr) {
    EXPECT_TRUE(ok) << c.text << ": " << (error ? error->message : "");
    return;
  }
  EXPECT_FALSE(ok) << c.text;
  // The pointer is tested first because reading the message of a null error would crash the whole
  // test program.
  if (error != nullptr) {
    EXPECT_STREQ(error->message, c.message) << c.text;
  }
}

// Gives a balanced text of the wanted depth: nested(2) is "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Lines and columns count from 1 and point at the place of the fault. In "[truex]" the literal
// fills columns 2 to 5, so the x is reported at 6, while an unterminated string is reported at its
// opening quote. The accepted texts include UTF-8 sequences of two, three and four bytes.
TEST(CheckStrict, AcceptsWellFormedTextsAndNamesTheFaultOfOthers) {
  const Case cases[] = {
      {"[]", nullptr},
      {" {\"a\" : [1, -0.5e+3, true, false, null, \"\\u00e9\\n\\/\"]}\r\n", nullptr},
      {"\"h\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\"", nullptr},
      {"-0", nullptr},
      {"", "line 1, column 1: unexpected end of text"},
      {"  ", "line 1, column 3: unexpected end of text"},
      {"\xEF\xBB\xBF{}", "line 1, column 1: byte order mark before the text"},
      {"[1,]", "line 1, column 4: expected a value"},
      {"[1 2]", "line 1, column 4: expected ',' or ']'"},
      {"{\"a\" 1}", "line 1, column 6: expected ':' after an object key"},
      {"{\"a\":1,}", "line 1, column 8: expected a string as object key"},
      {"{'a':1}", "line 1, column 2: expected a string as object key"},
      {"[1]\n[2]", "line 2, column 1: unexpected text after the value"},
      {"[012]", "line 1, column 2: invalid number"},
      {"[.5]", "line 1, column 2: expected a value"},
      {"[1.]", "line 1, column 2: invalid number"},
      {"[1e]", "line 1, column 2: invalid number"},
      {"[0x1]", "line 1, column 2: invalid number"},
      {"[- 1]", "line 1, column 2: invalid number"},
      {"[tru]", "line 1, column 2: expected a value"},
      {"[truex]", "line 1, column 6: invalid literal"},
      {"[\"a\tb\"]", "line 1, column 4: control character in a string"},
      {"[\"\\x41\"]", "line 1, column 3: invalid escape"},
      {"[\"\\u12\"]", "line 1, column 3: \\u not followed by four hexadecimal digits"},
      {"[\"abc", "line 1, column 2: unterminated string"},
      {"[\"\xC0\xAF\"]", "line 1, column 3: invalid UTF-8"},        // overlong
      {"[\"\xED\xA0\x80\"]", "line 1, column 3: invalid UTF-8"},    // encoded surrogate
      {"[\"\xF4\x90\x80\x80\"]", "line 1, column 3: invalid UTF-8"},  // beyond U+10FFFF
      {"[\"\xE2\x82\"]", "line 1, column 3: invalid UTF-8"},        // truncated
      {"[1] // note", "line 1, column 5: unexpected text after the value"},
      {"[\n  1,\n  ]", "line 3, column 3: expected a value"},
  };
  for (const Case &c : cases) {
    GError *error = nullptr;
    bool ok = check_strict(c.text, &error);
    expect_outcome(c, ok, error);
    g_clear_error(&error);
  }
}

// The first call succeeds and leaves error null, so the second can use the same pointer. Depth
// kMaxDepth itself is allowed; one more level fails with the code kDepth.
TEST(CheckStrict, LimitsNestingAndNeverRecurses) {
  GError *error = nullptr;
  EXPECT_TRUE(check_strict(nested(kMaxDepth), &error));
  EXPECT_FALSE(check_strict(nested(kMaxDepth + 1), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, guard_error_quark(), static_cast<int>(GuardError::kDepth)));
  g_clear_error(&error);
  // Far beyond what a recursive checker could survive.
  EXPECT_FALSE(check_strict(std::string(1000000, '{'), &error));
  g_clear_error(&error);
}

// The rows sit on both sides of each limit. The smallest positive double is about 4.94e-324:
// 2.5e-324 is more than half of it and rounds up, so it is kept, while 2e-324 rounds to zero and
// is refused. A written zero such as 0e-400 loses nothing. A leading zero is refused in the
// integer 012 but accepted in 007.5.
TEST(CheckLenient, RefusesValuesThatJsonGlibWouldChange) {
  const Case cases[] = {
      {"[9223372036854775807, -9223372036854775808, 0, -0, 0x7FFFFFFFFFFFFFFF]", nullptr},
      {"[1e308, -1.5e300, 007.5]", nullptr},
      // Rounding to the nearest double keeps the value; zero stays zero.
      {"[2.5e-324, -4.9e-324, 0e-400, -0.000e-999, 0.0]", nullptr},
      {"['single', /* 123456789012345678901 */ \"\\u00e9\\ud834\\udd1e\"] // 0x8000000000000000", nullptr},
      {"{abc99999999999999999999: 1}", nullptr},
      {"[9223372036854775808]", "line 1, column 2: integer 9223372036854775808 beyond the 64-bit range cannot be kept"},
      {"[-9223372036854775809]", "line 1, column 2: integer -9223372036854775809 beyond the 64-bit range cannot be kept"},
      {"[0x8000000000000000]", "line 1, column 2: integer 0x8000000000000000 beyond the 64-bit range cannot be kept"},
      {"1e999", "line 1, column 1: number 1e999 beyond the range of a double cannot be kept"},
      {"[012]", "line 1, column 2: integer 012 with a leading zero cannot be kept"},
      {"[1e400]", "line 1, column 2: number 1e400 beyond the range of a double cannot be kept"},
      {"[-1E+999]", "line 1, column 2: number -1E+999 beyond the range of a double cannot be kept"},
      {"[1e-400]", "line 1, column 2: number 1e-400 too small for a double cannot be kept"},
      {"[0, -1E-400]", "line 1, column 5: number -1E-400 too small for a double cannot be kept"},
      {"[2e-324]", "line 1, column 2: number 2e-324 too small for a double cannot be kept"},
      {"[0.0001e-320]", "line 1, column 2: number 0.0001e-320 too small for a double cannot be kept"},
      {"[\"a\\u0000b\"]", "line 1, column 4: \"\\u0000\" in a string cannot be kept"},
      {"[\"\\ud800\"]", "line 1, column 3: lone UTF-16 surrogate in a string cannot be kept"},
      {"[\"\\udc00\\ud800\"]", "line 1, column 3: lone UTF-16 surrogate in a string cannot be kept"},
  };
  for (const Case &c : cases) {
    GError *error = nullptr;
    // True turns the value checks on; the second call below runs the same text with them off and
    // must succeed for every row.
    bool ok = check_lenient(c.text, true, &error);
    expect_outcome(c, ok, error);
    // Without value checks only the nesting limit counts.
    EXPECT_TRUE(check_lenient(c.text, false, nullptr)) << c.text;
    g_clear_error(&error);
  }
}

TEST(CheckLenient, CountsNestingOutsideStringsAndComments) {
  // The real depth is 1: the 2000 brackets in the string and the 2000 braces in the comment must
  // not count.
  std::string quoted = "[\"" + std::string(2 * kMaxDepth, '[') + "\", /* " + std::string(2 * kMaxDepth, '{') + " */ 1]";
  EXPECT_TRUE(check_lenient(quoted, false, nullptr));
  EXPECT_TRUE(check_lenient(nested(kMaxDepth), false, nullptr));
  GError *error = nullptr;
  EXPECT_FALSE(check_lenient(nested(kMaxDepth + 1), false, &error));
  ASSERT_NE(error, nullptr);
  // Spells out 1000, so a change of kMaxDepth must be made here too. The text is a single line,
  // hence the bracket that goes too deep is at column 1001.
  EXPECT_STREQ(error->message, "line 1, column 1001: arrays and objects nested deeper than 1000 levels");
  g_clear_error(&error);
}

// A ".0" is dropped only where it follows an exponent: 1.0e+17.0 becomes 1.0e+17, but 10.0 stays.
// Number-like text inside strings stays too, even after an escaped quote, which does not end the
// string.
TEST(RepairGeneratedNumbers, DropsTheFractionAfterAnExponentOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"[1e+17.0,1.0e+17.0,-1e-78.0,1e+308.0]", "[1e+17,1.0e+17,-1e-78,1e+308]"},
      {"{\"x\" : 1.0, \"y\" : 10.0, \"z\" : 0.5}", "{\"x\" : 1.0, \"y\" : 10.0, \"z\" : 0.5}"},
      {"[\"1e+17.0\", \"a\\\"1e5.0\", 2E+22.0]", "[\"1e+17.0\", \"a\\\"1e5.0\", 2E+22]"},
      {"", ""},
  };
  for (const auto &[in, expected] : cases) {
    std::string text = in;
    // The function edits the buffer in place and returns the new length; resize then cuts off what
    // is left over. For "1e+17.0" the 7 characters shrink to 5.
    text.resize(repair_generated_numbers(text.data(), text.size()));
    EXPECT_EQ(text, expected);
  }
}

}  // namespace
}  // namespace tlx::json
