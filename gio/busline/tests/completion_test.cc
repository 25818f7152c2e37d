#include "completion.h"

#include <gtest/gtest.h>

namespace busline {
namespace {

struct WordCase {
  const char *text;
  size_t cursor;
  const char *word;
  size_t start;
  const char *previous;
};

TEST(WordAtPoint, FindsTheWordUnderAndBeforeTheCursor) {
  const WordCase cases[] = {
      {"busline ", 8, "", 8, "busline"},               // after a trailing blank
      {"busline", 7, "busline", 0, ""},                // at the end of the only word
      {"busline call", 10, "call", 8, "busline"},      // inside a word
      {"busline  call", 8, "", 8, "busline"},          // on a blank after a blank
      {"busline call", 7, "busline", 0, ""},           // on the blank right after a word
      {" busline", 0, "", 0, ""},                      // on a leading blank
      {"a --dest  x", 9, "", 9, "--dest"},             // previous word across several blanks
      {"a\t--dest\tx", 10, "x", 9, "--dest"},          // tabs are blanks too
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\" cursor " << c.cursor);
    auto found = word_at_point(c.text, c.cursor);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->word, c.word);
    EXPECT_EQ(found->start, c.start);
    EXPECT_EQ(word_before(c.text, found->start), c.previous);
  }
}

TEST(WordAtPoint, EmptyTextHasNoWord) { EXPECT_FALSE(word_at_point("", 0).has_value()); }

}  // namespace
}  // namespace busline
