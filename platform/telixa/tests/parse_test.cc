// Pipeline descriptions: the three outcomes, references, quoting and caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework_env.h"
#include "property_text.h"

namespace {

struct Parse : testing::Test {
  static void SetUpTestSuite() { tlx::test::init_framework(); }
};

// What the parser hands back: no element but an error, an element together with an error, or an
// element and no error. The middle one means a caller cannot judge success by the pointer alone.
enum class Outcome { kNull, kErroneous, kClean };

TEST_F(Parse, OutcomesAndErrorCodes) {
  struct {
    const char *description;
    Outcome outcome;
    gint code;         // when an error is expected
    const char *type;  // of the result
    // A caps filter between two links counts as a child, so "testsrc ! video/x-raw,width=(int)320
    // ! nullsink" has 3. A reference such as "t." adds none: the tee case has testsrc, tee and two
    // sinks, which makes 4. An element that could not be made is left out, so "testsrc !
    // nosuchelement ! nullsink" keeps 2.
    gint children;     // of a bin result
  } const cases[] = {
      {"testsrc", Outcome::kClean, 0, "TlxTestSrc", 0},
      {"testsrc ! nullsink", Outcome::kClean, 0, "TlxPipeline", 2},
      {"testsrc ! passthrough ! nullsink  testsrc ! nullsink", Outcome::kClean, 0, "TlxPipeline", 5},
      {"testsrc ! video/x-raw,width=(int)320 ! nullsink", Outcome::kClean, 0, "TlxPipeline", 3},
      {"testsrc ! \"video/x-raw, width=(int)320\" ! nullsink", Outcome::kClean, 0, "TlxPipeline", 3},
      {"testsrc ! tee name=t t. ! nullsink t. ! nullsink", Outcome::kClean, 0, "TlxPipeline", 4},
      {"nullsink name=end  testsrc ! end.", Outcome::kClean, 0, "TlxPipeline", 2},
      {"testsrc ! nosuchelement ! nullsink", Outcome::kErroneous, TLX_PARSE_ERROR_NO_SUCH_ELEMENT, "TlxPipeline", 2},
      {"testsrc nosuchprop=1 ! nullsink", Outcome::kErroneous, TLX_PARSE_ERROR_NO_SUCH_PROPERTY, "TlxPipeline", 2},
      {"testsrc num-buffers=many ! nullsink", Outcome::kErroneous, TLX_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
       "TlxPipeline", 2},
      {"nullsink ! nullsink", Outcome::kErroneous, TLX_PARSE_ERROR_LINK, "TlxPipeline", 2},
      {"testsrc ! missing.", Outcome::kErroneous, TLX_PARSE_ERROR_LINK, "TlxTestSrc", 0},
      {"testsrc ! nullsink missing.", Outcome::kErroneous, TLX_PARSE_ERROR_LINK, "TlxPipeline", 2},
      {"missing. ! nullsink", Outcome::kErroneous, TLX_PARSE_ERROR_LINK, "TlxNullSink", 0},
      {"testsrc name=t ! nullsink t.", Outcome::kClean, 0, "TlxPipeline", 2},
      {"nosuchelement", Outcome::kNull, TLX_PARSE_ERROR_NO_SUCH_ELEMENT, nullptr, 0},
      {"", Outcome::kNull, TLX_PARSE_ERROR_EMPTY, nullptr, 0},
      {"! nullsink", Outcome::kNull, TLX_PARSE_ERROR_SYNTAX, nullptr, 0},
      {"testsrc !", Outcome::kNull, TLX_PARSE_ERROR_SYNTAX, nullptr, 0},
      {"testsrc ! ! nullsink", Outcome::kNull, TLX_PARSE_ERROR_SYNTAX, nullptr, 0},
      {"num-buffers=3", Outcome::kNull, TLX_PARSE_ERROR_SYNTAX, nullptr, 0},
      {"testsrc name=\"open", Outcome::kNull, TLX_PARSE_ERROR_SYNTAX, nullptr, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    GError *error = nullptr;
    TlxElement *element = tlx_parse_launch(c.description, &error);
    switch (c.outcome) {
      case Outcome::kNull:
        EXPECT_EQ(element, nullptr);
        break;
      case Outcome::kErroneous:
      case Outcome::kClean:
        ASSERT_NE(element, nullptr);
        // The result is handed out floating: a caller that keeps it sinks it, and the plain unref
        // at the end of the loop is enough to destroy it.
        EXPECT_TRUE(g_object_is_floating(element));
        EXPECT_STREQ(G_OBJECT_TYPE_NAME(element), c.type);
        // A description with a single element returns that element itself, not a pipeline around
        // it, so there are no children to count.
        if (TLX_IS_BIN(element)) {
          EXPECT_EQ(TLX_BIN_NUMCHILDREN(element), c.children);
        }
        break;
    }
    if (c.outcome == Outcome::kClean) {
      EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    } else {
      ASSERT_NE(error, nullptr);
      // The code is compared within the parser's error domain; the same number from another domain
      // would not match.
      EXPECT_TRUE(g_error_matches(error, TLX_PARSE_ERROR, c.code)) << error->code << ": " << error->message;
    }
    g_clear_error(&error);
    if (element) tlx_object_unref(element);
  }
}

TEST_F(Parse, WordsKeepTheirBlanksAndQuotesAreRemoved) {
  const gchar *words[] = {"filesrc", "location=a file ! with blanks", "name=src", nullptr};
  GError *error = nullptr;
  TlxElement *element = tlx_parse_launchv(words, &error);
  ASSERT_NE(element, nullptr) << (error ? error->message : "");
  gchar *location = nullptr, *name = nullptr;
  // g_object_get returns newly allocated strings, so they are freed before the variables are used
  // again.
  g_object_get(element, "location", &location, "name", &name, nullptr);
  EXPECT_STREQ(location, "a file ! with blanks");
  EXPECT_STREQ(name, "src");
  g_free(location);
  g_free(name);
  tlx_object_unref(element);

  // Once the C++ escapes are resolved the parser sees location="quoted \"name\" here". It strips
  // the outer quotes and turns each \" into a plain quote.
  element = tlx_parse_launch("filesrc location=\"quoted \\\"name\\\" here\"", &error);
  ASSERT_NE(element, nullptr);
  g_object_get(element, "location", &location, nullptr);
  EXPECT_STREQ(location, "quoted \"name\" here");
  g_free(location);
  tlx_object_unref(element);

  // A vector with nothing but its terminator is reported as empty, the same code that the empty
  // description gets.
  const gchar *none[] = {nullptr};
  EXPECT_EQ(tlx_parse_launchv(none, &error), nullptr);
  EXPECT_TRUE(g_error_matches(error, TLX_PARSE_ERROR, TLX_PARSE_ERROR_EMPTY));
  g_clear_error(&error);
}

TEST_F(Parse, TypedPropertiesAndBins) {
  GError *error = nullptr;
  TlxElement *element = tlx_parse_launch(
      "scripted caps=\"video/x-raw, width=(int)2\" info=\"s, x=(int)1\" tags=\"taglist, title=(string)T\" num=-4", &error);
  ASSERT_NE(element, nullptr) << (error ? error->message : "");
  TlxCaps *caps = nullptr;
  TlxStructure *info = nullptr;
  gint num = 0;
  // The caps and the structure are returned as the caller's own, so one is unreffed and the other
  // freed below.
  g_object_get(element, "caps", &caps, "info", &info, "num", &num, nullptr);
  gchar *caps_text = tlx_caps_to_string(caps);
  EXPECT_STREQ(caps_text, "video/x-raw, width=(int)2");
  EXPECT_TRUE(tlx_structure_has_name(info, "s"));
  EXPECT_EQ(num, -4);
  g_free(caps_text);
  tlx_caps_unref(caps);
  tlx_structure_free(info);
  tlx_object_unref(element);

  TlxElement *bin = tlx_parse_bin_from_description("testsrc ! nullsink", TRUE, &error);
  ASSERT_NE(bin, nullptr);
  // The same text given to tlx_parse_launch yields a TlxPipeline; this entry point yields a plain
  // bin, which can be placed inside another pipeline.
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(bin), "TlxBin");
  tlx_object_unref(bin);

  TlxParseContext *context = tlx_parse_context_new();
  element = tlx_parse_launch_full("testsrc ! nothere ! alsonothere", context, TLX_PARSE_FLAG_NONE, &error);
  // The context gathers the names of elements that could not be made, across the whole description
  // and in order: the first failure does not stop the parser. The array belongs to the caller.
  gchar **missing = tlx_parse_context_get_missing_elements(context);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(g_strv_length(missing), 2u);
  EXPECT_STREQ(missing[0], "nothere");
  g_strfreev(missing);
  // GLib expects an empty error slot before a new error is stored, so the slot is cleared before
  // the next parse.
  g_clear_error(&error);
  if (element) tlx_object_unref(element);
  tlx_parse_context_free(context);

  // With fatal errors a description that would otherwise give a partial pipeline gives null, so
  // there is nothing to unref.
  element = tlx_parse_launch_full("testsrc ! nothere ! nullsink", nullptr, TLX_PARSE_FLAG_FATAL_ERRORS, &error);
  EXPECT_EQ(element, nullptr);
  g_clear_error(&error);
}

struct QuotingCase {
  std::vector<const char *> words;  // a description in one word, or an argument vector
  const char *property;
  const char *expected;
};

// Takes over the element and unrefs it. The error pointer is passed by value, so clearing it stays
// with the caller. A failed ASSERT leaves this helper alone, and the caller's loop continues with
// its next case.
void expect_property(TlxElement *element, GError *error, const QuotingCase &c) {
  ASSERT_NE(element, nullptr) << (error ? error->message : "");
  // The streamed text is evaluated only when the check fails, and then error is not null, so the
  // dereference is sound.
  EXPECT_EQ(error, nullptr) << error->message;
  EXPECT_EQ(tlx::test::property_text(G_OBJECT(element), c.property), c.expected);
  tlx_object_unref(element);
}

// A quoted value reaches the property without its quotes, blanks, "!" and
// escaped quotes included; quotes inside a longer value stay, so text for
// a reader of its own (a script, a structure) keeps its quoted strings.
TEST_F(Parse, QuotedValuesInDescriptions) {
  // Raw string literals show the backslashes exactly as the parser gets them. Expected values for
  // structures are the text written back from the parsed value, not the input: text="it broke"
  // comes back as text=(string)"it broke", with the type added. In str=x"a b"y the quotes do not
  // enclose the whole value, so they stay.
  const QuotingCase cases[] = {
      {{R"-(scripted str="it broke")-"}, "str", "it broke"},
      {{R"-(scripted str="say \"hi\" and \\ back")-"}, "str", R"-(say "hi" and \ back)-"},
      {{R"-(scripted str="a ! b")-"}, "str", "a ! b"},
      {{R"-(scripted str=it\ broke)-"}, "str", "it broke"},
      {{R"-(scripted str=x"a b"y)-"}, "str", R"-(x"a b"y)-"},
      {{R"-(scripted name="my element")-"}, "name", "my element"},
      {{R"-(scripted "str=it broke")-"}, "str", "it broke"},
      {{R"-(scripted "info=s, y=(string)\"a b\"")-"}, "info", R"-(s, y=(string)"a b")-"},
      {{R"-(scripted script="error, text=\"it broke\"")-"}, "script", R"-(error, text=(string)"it broke")-"},
      {{R"-(scripted script=error,\ text="it broke")-"}, "script", R"-(error, text=(string)"it broke")-"},
      {{R"-(scripted info="s, x=(int)1, y=(string)\"a b\"")-"}, "info", R"-(s, x=(int)1, y=(string)"a b")-"},
      {{R"-(scripted tags="taglist, title=(string)\"it broke\"")-"}, "tags", R"-(taglist, title=(string)"it broke")-"},
      {{R"-(scripted caps="video/x-raw, width=(int)2")-"}, "caps", "video/x-raw, width=(int)2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[0]);
    GError *error = nullptr;
    TlxElement *element = tlx_parse_launch(c.words[0], &error);
    expect_property(element, error, c);
    g_clear_error(&error);
  }
}

// Each word of a vector is one token: its blanks and "!" are text, its
// backslashes outside quotes are kept, and a wholly quoted value loses its
// quotes as in a description.
TEST_F(Parse, QuotedValuesInWordVectors) {
  const QuotingCase cases[] = {
      {{"scripted", R"-(str="it broke")-"}, "str", "it broke"},
      {{"scripted", R"-(str="say \"hi\"")-"}, "str", R"-(say "hi")-"},
      {{"scripted", R"-(str=C:\dir\file)-"}, "str", R"-(C:\dir\file)-"},
      {{"scripted", "str=a ! b"}, "str", "a ! b"},
      {{"scripted", R"-(script=error, text="it broke")-"}, "script", R"-(error, text=(string)"it broke")-"},
      {{"scripted", R"-(script=error, text="say \"hi\"")-"}, "script", R"-(error, text=(string)"say \"hi\"")-"},
      {{"scripted", R"-(info=s, y=(string)"a b")-"}, "info", R"-(s, y=(string)"a b")-"},
      {{"scripted", R"-(tags="taglist, title=(string)T")-"}, "tags", "taglist, title=(string)T"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[1]);
    // The words are copied into a new vector because the parser finds the end of its argument by a
    // null pointer, which the case does not contain.
    std::vector<const gchar *> argv(c.words.begin(), c.words.end());
    argv.push_back(nullptr);
    GError *error = nullptr;
    TlxElement *element = tlx_parse_launchv(argv.data(), &error);
    expect_property(element, error, c);
    g_clear_error(&error);
  }
}

// A script with a quoted text, given as one word as a launcher passes it,
// posts its error with the whole text.
TEST_F(Parse, QuotedScriptTextReachesTheMessage) {
  // A "!" that is a word by itself is still a link, while the blanks inside the script word do not
  // split it. The quotes there belong to the script, which reads them itself.
  const gchar *words[] = {"testsrc", "num-buffers=1", "!", "scripted", R"-(script=error, text="it broke")-",
                          "!", "nullsink", nullptr};
  GError *error = nullptr;
  TlxElement *pipeline = tlx_parse_launchv(words, &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  ASSERT_EQ(error, nullptr) << error->message;
  // Sinking the floating reference makes the test the owner for the whole run; the unref at the
  // end matches it.
  tlx_object_ref_sink(pipeline);
  tlx::test::RunOutcome outcome;
  tlx::test::run_to_end(pipeline, &outcome);
  // The message is borrowed from outcome, which releases it when the test returns, so there is no
  // unref here.
  TlxMessage *message = tlx::test::find_message(outcome, TLX_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError *posted = nullptr;
  tlx_message_parse_error(message, &posted, nullptr);
  EXPECT_STREQ(posted->message, "it broke");
  g_clear_error(&posted);
  tlx_object_unref(pipeline);
}

// A reference to an element the description does not hold is a link error
// that names the reference, linked or not; the elements that could be made
// are handed out with it, unless errors are fatal.
TEST_F(Parse, ReferencesToMissingElements) {
  // The message gives both the element name and the reference as written: "b.sink" is quoted
  // whole, while the name looked up is "b".
  const struct {
    const char *description;
    const char *message;
  } cases[] = {
      {"testsrc ! nullsink b.", "no element named \"b\" for the reference \"b.\""},
      {"b. ! nullsink", "no element named \"b\" for the reference \"b.\""},
      {"testsrc ! b.sink", "no element named \"b\" for the reference \"b.sink\""},
      {"testsrc name=a ! nullsink  a. ! b.", "no element named \"b\" for the reference \"b.\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    GError *error = nullptr;
    TlxElement *element = tlx_parse_launch(c.description, &error);
    EXPECT_NE(element, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, TLX_PARSE_ERROR, TLX_PARSE_ERROR_LINK)) << error->code;
    EXPECT_STREQ(error->message, c.message);
    g_clear_error(&error);
    if (element) tlx_object_unref(element);

    // The same description is parsed again with errors fatal. The link error must be the same, but
    // the elements that were made are no longer returned. The slot was cleared above so that it
    // can take the second error.
    element = tlx_parse_launch_full(c.description, nullptr, TLX_PARSE_FLAG_FATAL_ERRORS, &error);
    EXPECT_EQ(element, nullptr);
    EXPECT_TRUE(g_error_matches(error, TLX_PARSE_ERROR, TLX_PARSE_ERROR_LINK));
    g_clear_error(&error);
  }
}

}  // namespace
