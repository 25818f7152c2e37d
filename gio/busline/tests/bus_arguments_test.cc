/*
 * Checks how build_parameters turns command-line words into the argument tuple of a call. Each
 * test builds its words with words(), hands them over with or without a list of types, and
 * compares the tuple through printed(). Warnings and parse errors are checked as text.
 */
#include "bus_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_options.h"

namespace busline {
namespace {

// The words as busline passes them: the program first.
ArgVector words(std::vector<std::string> list) {
  // The two extra slots are for the program name in front and the null that ends the vector, which
  // g_new0 has already put in place.
  gchar **strv = g_new0(gchar *, list.size() + 2);
  strv[0] = g_strdup("busline call");
  for (size_t i = 0; i < list.size(); ++i) strv[i + 1] = g_strdup(list[i].c_str());
  return ArgVector(strv);
}

// Type annotations are on, so uint32 7 and a plain 7 print differently and a wrong type shows.
std::string printed(const Parameters &p) {
  if (!p.tuple) return "(none)";
  g_autofree gchar *text = g_variant_print(p.tuple.get(), TRUE);
  return text;
}

struct Case {
  std::vector<std::string> words;
  std::vector<std::string> types;  // empty with untyped
  bool typed;
  const char *tuple;
};

TEST(BuildParameters, ReadsVariantsAndFallsBackToStrings) {
  const Case cases[] = {
      {{"1", "'two'", "[3, 4]"}, {}, false, "(1, 'two', [3, 4])"},
      {{"hello"}, {}, false, "('hello',)"},                       // not a variant: a string
      {{"hello"}, {"s"}, true, "('hello',)"},
      {{"7", "7"}, {"u", "d"}, true, "(uint32 7, 7.0)"},           // the types decide
      {{"--", "--"}, {}, false, "('--',)"},                       // only the first -- is skipped
      {{"--", "1", "--"}, {"i", "s"}, true, "(1, '--')"},
      {{"C:\\new\\a \"b\""}, {"s"}, true, "('C:\\\\new\\\\a \"b\"',)"},  // backslashes kept
      {{}, {}, false, "()"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "first word " << (c.words.empty() ? "" : c.words[0]));
    ArgVector args = words(c.words);
    // A null list means the types are unknown; an empty list would mean that no parameters are
    // expected.
    Parameters p = build_parameters(args, c.typed ? &c.types : nullptr);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.warning, "");
    EXPECT_EQ(printed(p), c.tuple);
  }
}

TEST(BuildParameters, WarnsOnceForWordsBeyondTheTypes) {
  ArgVector args = words({"1", "2", "three"});
  const std::vector<std::string> types{"i"};
  Parameters p = build_parameters(args, &types);
  EXPECT_EQ(p.warning, "Warning: Introspection data indicates 1 parameters but more was passed\n");
  EXPECT_EQ(printed(p), "(1, 2, 'three')");
}

TEST(BuildParameters, ReportsTheWordThatDoesNotParse) {
  {
    ArgVector args = words({"1", "x"});
    const std::vector<std::string> types{"i", "i"};
    Parameters p = build_parameters(args, &types);
    EXPECT_FALSE(p.tuple);
    // rfind from position 0 can match only at the start, so the wording after the prefix stays
    // open.
    EXPECT_EQ(p.error.rfind("Error parsing parameter 2 of type “i”: ", 0), 0u) << p.error;
  }
  {
    // Text that is not UTF-8 can't be a string either.
    ArgVector args = words({"\xff"});
    Parameters p = build_parameters(args, nullptr);
    EXPECT_FALSE(p.tuple);
    EXPECT_EQ(p.error.rfind("Error parsing parameter 1: ", 0), 0u) << p.error;
  }
}

}  // namespace
}  // namespace busline
