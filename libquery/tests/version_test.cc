/*
 * Checks version ordering and the operators built on it, from two tables. The first feeds text
 * pairs straight to the comparison; the second puts versions on both sides of 2.0 through each
 * operator, then turns operator texts back into codes.
 */
#include "version.h"

#include <gtest/gtest.h>

namespace tlx::libquery {
namespace {

TEST(CompareVersionStrings, OrdersSegmentsAsNumbersAndLetters) {
  // Leading zeros drop out, so "1.010" equals "1.10". The twenty-digit number exceeds 64 bits, so
  // it shows that digit runs are not converted to integers. The split literal keeps the hex escape
  // from swallowing the 2; its two high bytes then act as a separator.
  struct Case {
    const char *a;
    const char *b;
    int expected;
  } cases[] = {
      {"1.0", "1.0", 0},        {"1.10", "1.9", 1},       {"1.010", "1.10", 0},   {"1.0.", "1.0", 1},
      {"1.0", "1.0.", -1},      {"1.0-", "1.0.", 0},      {"1.0", "1.0a", -1},    {"1.0a", "1.0", 1},
      {"1.a", "1.1", -1},       {"1.1", "1.a", 1},        {"2.0-rc1", "2.0.rc1", 0}, {"", "0", -1},
      {"0", "", 1},             {"", "", 0},              {"1.2.3", "1.2.10", -1}, {"abc", "abd", -1},
      {"1\xC3\xA9" "2", "1.2", 0}, {"00001", "1", 0},     {"99999999999999999999", "1", 1},
      {"0.29.2", "0.29", 1},    {"0.29.2", "1.0", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(compare_version_strings(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(VersionTest, AppliesEachOperator) {
  struct Case {
    Comparison comparison;
    bool older, equal, newer;  // the result for 1.0, 2.0 and 3.0 against 2.0
  } cases[] = {
      {Comparison::kLess, true, false, false},      {Comparison::kGreater, false, false, true},
      {Comparison::kLessEqual, true, true, false},  {Comparison::kGreaterEqual, false, true, true},
      {Comparison::kEqual, false, true, false},     {Comparison::kNotEqual, true, false, true},
      {Comparison::kAny, true, true, true},
  };
  for (const Case &c : cases) {
    const char *op = comparison_to_str(c.comparison);
    EXPECT_EQ(version_test(c.comparison, "1.0", "2.0"), c.older) << op;
    EXPECT_EQ(version_test(c.comparison, "2.0", "2.0"), c.equal) << op;
    EXPECT_EQ(version_test(c.comparison, "3.0", "2.0"), c.newer) << op;
    // kAny has a text for display only, so it has no round trip; parsing "(any)" must fail, as
    // checked below.
    if (c.comparison != Comparison::kAny) {
      EXPECT_EQ(comparison_from_str(op), c.comparison);
    }
  }
  EXPECT_STREQ(comparison_to_str(Comparison::kAny), "(any)");
  EXPECT_FALSE(comparison_from_str("=>"));
  EXPECT_FALSE(comparison_from_str("(any)"));
}

}  // namespace
}  // namespace tlx::libquery
