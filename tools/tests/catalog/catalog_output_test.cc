// The value names of tlx-catalog's output: rank names and flag nicks.
#include <gtest/gtest.h>

#include <climits>

#include "tlx-catalog.h"

namespace {

using tlx::catalog::flags_to_string;
using tlx::catalog::get_rank_name;

// Shows the nearest named rank and the signed distance to it. 96 lies 32 from both 64 and 128 and
// takes the lower, "marginal + 32"; 200 is 56 below 256 but 72 above 128, so it reads "primary -
// 56".
TEST(RankName, NearestRankWithTiesKeepingTheLowerOne) {
  struct Case {
    guint rank;
    const char *text;
  } cases[] = {
      {0, "none"},
      {64, "marginal"},
      {256, "primary"},
      {32, "none + 32"},
      {96, "marginal + 32"},
      {192, "secondary + 64"},
      {200, "primary - 56"},
      {257, "primary + 1"},
      {4294967295u, "none - 1"},  // read as -1
      {static_cast<guint>(INT_MIN), "none - 2147483648"},
      {static_cast<guint>(INT_MAX), "primary + 2147483391"},
  };
  for (const Case &c : cases) {
    char buffer[tlx::catalog::kRankNameSize];
    EXPECT_STREQ(get_rank_name(buffer, c.rank), c.text) << c.rank;
  }
}

// An entry equal to the whole value wins, so 3 is "ab" and not "b+a". Otherwise bits are taken
// from the end of the table: 7 gives "ab" for 3, then "c" for the remaining 4. Bits that no entry
// covers, as in 8, give "(none)".
TEST(FlagsToString, WholeValueFirstThenBitsFromTheLastEntry) {
  const GFlagsValue values[] = {
      {1, "A", "a"}, {2, "B", "b"}, {4, "C", "c"}, {3, "AB", "ab"}, {0, nullptr, nullptr}};
  struct Case {
    guint value;
    const char *text;
  } cases[] = {
      {5, "c+a"}, {3, "ab"}, {7, "ab+c"}, {0, "(none)"}, {8, "(none)"}, {2, "b"},
  };
  for (const Case &c : cases) {
    // The returned string belongs to the caller and is freed at the end of each round.
    g_autofree gchar *text = flags_to_string(values, c.value);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

}  // namespace
