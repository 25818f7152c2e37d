// Text forms of structures, caps and values: round trips and rejections.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <string>

namespace {

// The framework's types are registered at initialisation, without plug-ins.
struct TextForms : testing::Test {
  // Runs once before the first test of the suite. The variable goes into the environment before
  // tlx_init_check, and the last argument of setenv makes it replace a value inherited from the
  // shell.
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", "", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }
};

// Parses the text, writes it out, parses that again and compares the two structures, then returns
// the written form for the caller to compare with its canonical text. A first parse that fails
// gives "<rejected>", so accepted and refused inputs can share one table. The null end pointer
// asks for the whole text to be one structure: "s, x=(int)1 trailing" is refused.
std::string structure_text(const char *text) {
  TlxStructure *s = tlx_structure_from_string(text, nullptr);
  if (!s) return "<rejected>";
  gchar *out = tlx_structure_to_string(s);
  // The copy is needed because out is freed before the function returns.
  std::string result = out;
  // The text reads back as an equal structure.
  TlxStructure *again = tlx_structure_from_string(out, nullptr);
  // A fatal ASSERT cannot be used in a function that returns a value, so the failure is only
  // recorded here and the test of again below keeps a null out of the comparison and the free.
  EXPECT_NE(again, nullptr) << out;
  if (again) {
    EXPECT_TRUE(tlx_structure_is_equal(s, again)) << out;
    tlx_structure_free(again);
  }
  g_free(out);
  tlx_structure_free(s);
  return result;
}

// Input text and the form it must be written in, which is "<rejected>" where the parse must fail.
struct TextCase {
  const char *input;
  const char *canonical;
};

TEST_F(TextForms, StructureTextRoundTrips) {
  // Where the two columns differ, the writer normalises: untyped 5 gains (int) and untyped 1/2
  // gains (fraction), 2/4 is reduced to 1/2, a double 3 becomes 3.0, [1,10] gets its spaces, and
  // the closing semicolon of "name-only;" goes. A list whose elements share a type has the type
  // word once before the bracket, while a mixed list writes it before each element.
  const TextCase cases[] = {
      {"video/x-raw, width=(int)320, framerate=(fraction)30/1",
       "video/x-raw, width=(int)320, framerate=(fraction)30/1"},
      {"s, name=(string)\"with space\", empty=(string)\"\", none=(string)NULL, q=(string)\"a\\\"b\\\\c\"",
       "s, name=(string)\"with space\", empty=(string)\"\", none=(string)NULL, q=(string)\"a\\\"b\\\\c\""},
      {"s, b=(boolean)true, d=(double)0.5, big=(uint64)18446744073709551615, neg=(int64)-5",
       "s, b=(boolean)true, d=(double)0.5, big=(uint64)18446744073709551615, neg=(int64)-5"},
      {"s, r=(int)[1,10], step=(int)[ 0, 100, 5 ], dr=(double)[0.5,1.5], fr=(fraction)[1/2, 3/1]",
       "s, r=(int)[ 1, 10 ], step=(int)[ 0, 100, 5 ], dr=(double)[ 0.5, 1.5 ], fr=(fraction)[ 1/2, 3/1 ]"},
      {"s, l=(int){1,2,3}, a=(string)<a, b>, mixed={ (int)1, (string)x }, none={}",
       "s, l=(int){ 1, 2, 3 }, a=(string)< a, b >, mixed={ (int)1, (string)x }, none={}"},
      {"outer, inner=(structure)\"inner, x=(int)1\"", "outer, inner=(structure)\"inner, x=(int)1\""},
      {"s, c=(caps)\"video/x-raw, width=(int)1; audio/x-raw\"",
       "s, c=(caps)\"video/x-raw, width=(int)1; audio/x-raw\""},
      {"s, state=(TlxState)paused, flags=(TlxSeekFlags)flush+accurate",
       "s, state=(TlxState)paused, flags=(TlxSeekFlags)flush+accurate"},
      {"s, i=5, d=2.5, f=1/2, b=true, w=word, h=-3", "s, i=(int)5, d=(double)2.5, f=(fraction)1/2, b=(boolean)true, w=(string)word, h=(int)-3"},
      {"s, when=(datetime)2024-05-06T10:11:12+0530", "s, when=(datetime)2024-05-06T10:11:12+0530"},
      {"s, frac=(fraction)2/4, dbl=(double)3", "s, frac=(fraction)1/2, dbl=(double)3.0"},
      {"name-only;", "name-only"},
      {"t, ctrl=(string)\"tab\\011end\"", "t, ctrl=(string)\"tab\\011end\""},
  };
  for (const TextCase &c : cases) EXPECT_EQ(structure_text(c.input), c.canonical) << c.input;
}

// Lists and arrays inside lists and arrays, and ranges inside them, keep
// the types of what they hold: the type word before a list names its
// elements' type, so an inner list or array writes its own.
TEST_F(TextForms, NestedListsArraysAndRangesReadBack) {
  // In the second case the outer TlxValueArray word is dropped because the angle brackets already
  // say it, while the inner array keeps (string) for its own elements. Ranges in a list are named
  // by their range type, yet a single double range is written as (double)[ 1.0, 2.0 ]. ANY inside
  // a list of caps comes back quoted.
  const TextCase cases[] = {
      {"s, a=<<a>>", "s, a=< (string)< a > >"},
      {"s, a=(TlxValueArray)< < a > >", "s, a=< (string)< a > >"},
      {"s, l={ (string){ 1 }, (int){ 1 } }", "s, l={ (string){ 1 }, (int){ 1 } }"},
      {"s, l={{}, <>}", "s, l={ {}, <> }"},
      {"s, r={[1,2], [3, 9, 3]}", "s, r=(TlxIntRange){ [ 1, 2 ], [ 3, 9, 3 ] }"},
      {"s, r=(TlxInt64Range)<[1,2]>", "s, r=(TlxInt64Range)< [ 1, 2 ] >"},
      {"s, r=(TlxDoubleRange)[1,2]", "s, r=(double)[ 1.0, 2.0 ]"},
      {"s, e=(GError){ NULL, \"GError, domain=d, code=(int)2, message=m\" }",
       "s, e=(GError){ NULL, \"GError, domain=(string)d, code=(int)2, message=(string)m\" }"},
      {"s, c=(caps){ \"a/b, x=(int)1\", ANY }", "s, c=(caps){ \"a/b, x=(int)1\", \"ANY\" }"},
  };
  for (const TextCase &c : cases) EXPECT_EQ(structure_text(c.input), c.canonical) << c.input;
  // A list, array or range type before another kind of value.
  for (const char *text : {"s, a=(TlxValueList)< a >", "s, a=(TlxValueArray)a", "s, r=(TlxIntRange)[ 1.5, 2.5 ]"}) {
    // The type word has to agree with the brackets and the contents: a list type does not take
    // angle brackets, an array type does not take a bare word, and an int range does not take 1.5
    // as a bound.
    EXPECT_EQ(structure_text(text), "<rejected>") << text;
  }
}

TEST_F(TextForms, StructureTextRejections) {
  // Each text carries one fault, so a failure points at one rule. 99999999999 is made of digits
  // alone but exceeds the int maximum of 2147483647, and [ 5, 1 ] is well formed but has its lower
  // bound above its upper one.
  const char *const cases[] = {
      "",                          // no name
      "1abc",                      // a name starts with a letter
      "s, x",                      // a field without a value
      "s, x=(nosuchtype)1",        // an unknown type
      "s, x=(int)abc",             // not an int
      "s, x=(int)99999999999",     // out of range
      "s, x=\"unterminated",       // open quote
      "s, r=(int)[ 5, 1 ]",        // empty range
      "s, l={ 1, 2",               // open list
      "s, x=(int)1 trailing",      // text after the structure
  };
  for (const char *text : cases) EXPECT_EQ(structure_text(text), "<rejected>") << text;
}

// Nesting is read recursively: deep nesting from outside text is refused at
// a bound instead of running out of stack, and nesting within it still reads.
TEST_F(TextForms, DeepNestingIsRefusedAndModestNestingReads) {
  // Builds a list within a list to the given depth around a single 1: a depth of 3 gives "s,
  // l={{{1}}}".
  const auto nested = [](int depth) {
    return "s, l=" + std::string(depth, '{') + "1" + std::string(depth, '}');
  };
  // The pairs leave the exact bound open: it may move, as long as 200 levels still read and 100000
  // do not. The brackets are balanced in both, so depth is the one thing that can make the second
  // fail.
  for (const auto &[depth, reads] : {std::pair{200, true}, std::pair{100000, false}}) {
    TlxStructure *s = tlx_structure_from_string(nested(depth).c_str(), nullptr);
    EXPECT_EQ(s != nullptr, reads) << depth;
    if (s) tlx_structure_free(s);
  }
  // The same through the caps parser, this time with brackets that are never closed. The text is
  // invalid at any depth, so what counts here is that the call returns null rather than
  // overflowing the stack.
  g_autoptr(TlxCaps) caps = tlx_caps_from_string(("x/y, a=" + std::string(200000, '{')).c_str());
  EXPECT_EQ(caps, nullptr);
}

// With an end pointer, text after the structure is no error. The parser leaves the pointer past
// the semicolon and the space behind it, at the start of the next structure, so a caller can read
// a sequence one by one.
TEST_F(TextForms, StructureTextEndPointerStopsAfterSemicolon) {
  gchar *end = nullptr;
  TlxStructure *s = tlx_structure_from_string("a, x=(int)1; b, y=(int)2", &end);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(end, "b, y=(int)2");
  tlx_structure_free(s);
}

// The counterpart of structure_text for caps. Empty caps are a real object written as "EMPTY",
// which keeps them apart from a failed parse, a null pointer reported as "<rejected>".
std::string caps_text(const char *text) {
  TlxCaps *caps = tlx_caps_from_string(text);
  if (!caps) return "<rejected>";
  gchar *out = tlx_caps_to_string(caps);
  std::string result = out;
  TlxCaps *again = tlx_caps_from_string(out);
  // The null test comes first, so a second parse that fails is reported here without handing null
  // to the comparison.
  EXPECT_TRUE(again && tlx_caps_is_equal(caps, again)) << out;
  if (again) tlx_caps_unref(again);
  g_free(out);
  tlx_caps_unref(caps);
  return result;
}

TEST_F(TextForms, CapsTextRoundTripsAndRejections) {
  // ANY and EMPTY are keywords only when they stand alone, give or take spaces and a closing
  // semicolon: in "ANY, a=(int)1; EMPTY" both are plain structure names. System memory is the
  // default feature and is left out on writing. A feature other than ANY needs a colon in its
  // name, and a gap between two semicolons is refused.
  const TextCase cases[] = {
      {"ANY", "ANY"},
      {"EMPTY", "EMPTY"},
      {"", "EMPTY"},
      {"ANY; ", "ANY"},
      {" ANY\n;", "ANY"},
      {"EMPTY ", "EMPTY"},
      {"NONE ;", "EMPTY"},
      {"ANY, a=(int)1; EMPTY", "ANY, a=(int)1; EMPTY"},
      {"video/x-raw, width=(int)320; audio/x-raw, rate=(int)[ 8000, 96000 ]",
       "video/x-raw, width=(int)320; audio/x-raw, rate=(int)[ 8000, 96000 ]"},
      {"video/x-raw(memory:GLMemory, meta:Overlay), width=(int)1",
       "video/x-raw(memory:GLMemory, meta:Overlay), width=(int)1"},
      {"video/x-raw(memory:SystemMemory)", "video/x-raw"},
      {"video/x-raw(ANY)", "video/x-raw(ANY)"},
      {"video/x-raw(nocolon)", "<rejected>"},
      {"video/x-raw, width=", "<rejected>"},
      {"a; ; b", "<rejected>"},
  };
  for (const TextCase &c : cases) EXPECT_EQ(caps_text(c.input), c.canonical) << c.input;
}

TEST_F(TextForms, CapsAnyEmptySizeAndFeatures) {
  TlxCaps *any = tlx_caps_new_any();
  TlxCaps *empty = tlx_caps_new_empty();
  EXPECT_TRUE(tlx_caps_is_any(any));
  EXPECT_FALSE(tlx_caps_is_empty(any));
  EXPECT_TRUE(tlx_caps_is_empty(empty));
  EXPECT_EQ(tlx_caps_get_size(empty), 0u);
  TlxCaps *caps = tlx_caps_from_string("a/b(memory:X); c/d");
  // Fatal, because the lines below index structures 0 and 1.
  ASSERT_EQ(tlx_caps_get_size(caps), 2u);
  EXPECT_TRUE(tlx_caps_features_contains(tlx_caps_get_features(caps, 0), "memory:X"));
  // A structure written without features reports null here, not the system memory features.
  EXPECT_EQ(tlx_caps_get_features(caps, 1), nullptr);
  EXPECT_TRUE(tlx_structure_has_name(tlx_caps_get_structure(caps, 1), "c/d"));
  // On their own the system memory features are written in full, although caps text leaves them
  // out.
  gchar *system = tlx_caps_features_to_string(_tlx_caps_features_memory_system_memory);
  EXPECT_STREQ(system, "memory:SystemMemory");
  g_free(system);
  // A shared record is copied before it changes.
  TlxCaps *shared = tlx_caps_ref(caps);
  // Making the caps writable uses up the reference held in shared. As caps holds another one, a
  // copy comes back, so writable and caps are released below and shared is not.
  TlxCaps *writable = tlx_caps_make_writable(shared);
  EXPECT_NE(writable, caps);
  EXPECT_TRUE(tlx_caps_is_equal(writable, caps));
  tlx_caps_unref(writable);
  tlx_caps_unref(caps);
  tlx_caps_unref(any);
  tlx_caps_unref(empty);
}

TEST_F(TextForms, ValuesCompareAndDeserialize) {
  GValue a = G_VALUE_INIT, b = G_VALUE_INIT;
  g_value_init(&a, TLX_TYPE_FRACTION);
  g_value_init(&b, TLX_TYPE_FRACTION);
  tlx_value_set_fraction(&a, 2, 4);
  tlx_value_set_fraction(&b, 1, 2);
  // 2/4 and 1/2 must be equal by value, not by the numbers they were set from. Against 2/3 the
  // same 2/4 is then the lesser.
  EXPECT_EQ(tlx_value_compare(&a, &b), TLX_VALUE_EQUAL);
  tlx_value_set_fraction(&b, 2, 3);
  EXPECT_EQ(tlx_value_compare(&a, &b), TLX_VALUE_LESS_THAN);
  g_value_unset(&a);
  g_value_unset(&b);

  // Lists compare without order, arrays with it.
  struct {
    const char *left, *right;
    GType type;
    // Arrays that differ are unordered: neither counts as less than the other, unlike strings and
    // ints.
    gint expected;
  } const comparisons[] = {
      {"{ 1, 2 }", "{ 2, 1 }", TLX_TYPE_LIST, TLX_VALUE_EQUAL},
      {"< 1, 2 >", "< 2, 1 >", TLX_TYPE_ARRAY, TLX_VALUE_UNORDERED},
      {"abc", "abd", G_TYPE_STRING, TLX_VALUE_LESS_THAN},
      {"7", "3", G_TYPE_INT, TLX_VALUE_GREATER_THAN},
  };
  for (const auto &c : comparisons) {
    GValue l = G_VALUE_INIT, r = G_VALUE_INIT;
    g_value_init(&l, c.type);
    g_value_init(&r, c.type);
    // The type given to g_value_init decides how the text is read, so it has to be set before
    // deserializing.
    ASSERT_TRUE(tlx_value_deserialize(&l, c.left)) << c.left;
    ASSERT_TRUE(tlx_value_deserialize(&r, c.right)) << c.right;
    EXPECT_EQ(tlx_value_compare(&l, &r), c.expected) << c.left << " vs " << c.right;
    g_value_unset(&l);
    g_value_unset(&r);
  }

  // Flags by nick, by name, joined by + or |, or as a number.
  const char *const flag_texts[] = {"flush+accurate", "TLX_SEEK_FLAG_FLUSH|accurate", "3", "0x3"};
  for (const char *text : flag_texts) {
    GValue f = G_VALUE_INIT;
    g_value_init(&f, tlx_seek_flags_get_type());
    ASSERT_TRUE(tlx_value_deserialize(&f, text)) << text;
    // Flush and accurate together make 3, whichever way the text spells them. Writing always gives
    // the nicks joined by a plus sign, so the numeric forms do not survive a round trip.
    EXPECT_EQ(g_value_get_flags(&f), 3u) << text;
    gchar *back = tlx_value_serialize(&f);
    EXPECT_STREQ(back, "flush+accurate");
    g_free(back);
    g_value_unset(&f);
  }
  GValue bad = G_VALUE_INIT;
  g_value_init(&bad, tlx_seek_flags_get_type());
  // One unknown word refuses the whole text, even beside a known flag.
  EXPECT_FALSE(tlx_value_deserialize(&bad, "flush+bogus"));
  g_value_unset(&bad);
}

TEST_F(TextForms, ValuesDoublesAreShortestExact) {
  const double values[] = {0.1, 1.0 / 3.0, 1e300, -2.5, 100.0};
  for (double d : values) {
    GValue v = G_VALUE_INIT, back = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_DOUBLE);
    g_value_set_double(&v, d);
    gchar *text = tlx_value_serialize(&v);
    g_value_init(&back, G_TYPE_DOUBLE);
    ASSERT_TRUE(tlx_value_deserialize(&back, text)) << text;
    // Compared without tolerance on purpose: 0.1 and 1.0 / 3.0 have no exact binary form, so a
    // text with too few digits would read back as a neighbouring double.
    EXPECT_EQ(g_value_get_double(&back), d) << text;
    g_free(text);
    g_value_unset(&v);
    g_value_unset(&back);
  }
}

TEST_F(TextForms, ValuesFloatsAreShortestExactAsFloats) {
  // A float must be written with the digits a float needs. Widened to double, 0.1f is about
  // 0.100000001490116, yet "0.1" already reads back as the same float, while a third needs eight
  // digits. Whole numbers keep a ".0", so the text still looks like a floating point value.
  const struct {
    gfloat value;
    const char *text;
  } cases[] = {{0.1f, "0.1"},     {1.0f / 3.0f, "0.33333334"}, {3.4e38f, "3.4e+38"},
               {100.0f, "100.0"}, {1500.0f, "1500.0"},         {1e-5f, "1e-05"}};
  for (const auto &c : cases) {
    GValue v = G_VALUE_INIT, back = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_FLOAT);
    g_value_set_float(&v, c.value);
    gchar *text = tlx_value_serialize(&v);
    EXPECT_STREQ(text, c.text);
    g_value_init(&back, G_TYPE_FLOAT);
    ASSERT_TRUE(tlx_value_deserialize(&back, text)) << text;
    EXPECT_EQ(g_value_get_float(&back), c.value) << text;
    g_free(text);
    g_value_unset(&v);
    g_value_unset(&back);
  }
}

TEST_F(TextForms, ValuesParamSpecFractionClampsToRange) {
  // The range runs from 10/1 to 30/1 and the default is 25/1, each given as numerator and
  // denominator.
  GParamSpec *pspec = tlx_param_spec_fraction("f", "f", "f", 1, 10, 30, 1, 25, 1, G_PARAM_READWRITE);
  GValue v = G_VALUE_INIT;
  g_value_init(&v, TLX_TYPE_FRACTION);
  g_param_value_set_default(pspec, &v);
  EXPECT_EQ(tlx_value_get_fraction_numerator(&v), 25);
  tlx_value_set_fraction(&v, 60, 1);
  // g_param_value_validate returns TRUE when it had to change the value: 60/1 lies above the
  // maximum and becomes 30/1.
  EXPECT_TRUE(g_param_value_validate(pspec, &v));
  EXPECT_EQ(tlx_value_get_fraction_numerator(&v), 30);
  g_value_unset(&v);
  // A new param spec has a floating reference. Sinking turns it into an owned one, which the unref
  // then releases.
  g_param_spec_unref(g_param_spec_ref_sink(pspec));
}

TEST_F(TextForms, MapAndFilterInPlace) {
  TlxStructure *s = tlx_structure_from_string("s, keep=(int)1, drop=(int)2, double=(int)3", nullptr);
  // The callback may change a value in place, and its result decides whether the field stays:
  // "double" goes from 3 to 6, "drop" returns FALSE and disappears, and "keep" passes through
  // untouched. The order of the remaining fields is kept.
  tlx_structure_filter_and_map_in_place_id_str(
      s,
      [](const TlxIdStr *name, GValue *value, gpointer) -> gboolean {
        if (strcmp(tlx_id_str_as_str(name), "double") == 0) g_value_set_int(value, 6);
        return strcmp(tlx_id_str_as_str(name), "drop") != 0;
      },
      nullptr);
  gchar *text = tlx_structure_to_string(s);
  EXPECT_STREQ(text, "s, keep=(int)1, double=(int)6");
  g_free(text);
  tlx_structure_free(s);
  TlxCaps *caps = tlx_caps_from_string("a/b; c/d(memory:X)");
  int seen = 0;
  tlx_caps_map_in_place(
      caps,
      [](TlxCapsFeatures *features, TlxStructure *structure, gpointer data) -> gboolean {
        // A lambda without captures converts to the C callback type, so the counter arrives
        // through the user data pointer.
        ++*static_cast<int *>(data);
        // The closing nullptr ends the variable list of name, type and value.
        tlx_structure_set(structure, "seen", G_TYPE_BOOLEAN, TRUE, nullptr);
        return features != nullptr;
      },
      &seen);
  EXPECT_EQ(seen, 2);
  text = tlx_caps_to_string(caps);
  EXPECT_STREQ(text, "a/b, seen=(boolean)true; c/d(memory:X), seen=(boolean)true");
  g_free(text);
  tlx_caps_unref(caps);
}

TEST_F(TextForms, FileNamesOrderAndUris) {
  // Digits compare as numbers and case does not decide: 2 comes before 10, though a plain byte
  // comparison would put "Track10.ogg" first because of its capital.
  EXPECT_LT(tlx_util_filename_compare("track2.ogg", "Track10.ogg"), 0);
  EXPECT_GT(tlx_util_filename_compare("b", "a"), 0);
  EXPECT_EQ(tlx_util_filename_compare("same", "same"), 0);
  // The path is normalised as well as turned into a URI: ".." cancels "a b", so no escaped space
  // is left in the result.
  gchar *uri = tlx_filename_to_uri("/tmp/a b/../c.txt", nullptr);
  EXPECT_STREQ(uri, "file:///tmp/c.txt");
  g_free(uri);
}

// A GError field is written with its domain, code and message, quoted as
// needed, and read back as an equal error; an empty one as NULL.
TEST_F(TextForms, ErrorFieldsRoundTrip) {
  // The cases stress the quoting: a message with quotes, separators, a backslash and a newline, a
  // domain holding a comma and an equals sign, a negative code, and an empty message.
  struct {
    const char *domain;
    gint code;
    const char *message;
  } const cases[] = {
      {"tlx-stream-error-quark", 1, "Internal data stream error."},
      {"g-io-error-quark", -3, "say \"hi\", a=b; c\\d\n"},
      {"odd domain, with=signs", 0, ""},
  };
  for (const auto &c : cases) {
    TlxStructure *s = tlx_structure_new_empty("warning");
    GError *error = g_error_new_literal(g_quark_from_string(c.domain), c.code, c.message);
    tlx_structure_set(s, "gerror", G_TYPE_ERROR, error, "debug", G_TYPE_STRING, "details", nullptr);
    // The error is freed before the structure is written, so the field has to hold a copy of its
    // own.
    g_error_free(error);
    gchar *text = tlx_structure_to_string(s);
    EXPECT_NE(std::string(text).find("gerror=(GError)\"GError, domain="), std::string::npos) << text;
    TlxStructure *back = tlx_structure_from_string(text, nullptr);
    ASSERT_NE(back, nullptr) << text;
    const GValue *field = tlx_structure_get_value(back, "gerror");
    // The type is checked before g_value_get_boxed, which expects a boxed value. The pointer it
    // returns belongs to back and must not be used after back is freed.
    ASSERT_TRUE(field != nullptr && G_VALUE_HOLDS(field, G_TYPE_ERROR)) << text;
    const auto *read = static_cast<const GError *>(g_value_get_boxed(field));
    ASSERT_NE(read, nullptr) << text;
    // The domain is compared by its string, which is what the text carries; the quark number is
    // assigned per process.
    EXPECT_STREQ(g_quark_to_string(read->domain), c.domain);
    EXPECT_EQ(read->code, c.code);
    EXPECT_STREQ(read->message, c.message);
    EXPECT_STREQ(tlx_structure_get_string(back, "debug"), "details");
    EXPECT_TRUE(tlx_structure_is_equal(s, back)) << text;
    g_free(text);
    tlx_structure_free(back);
    tlx_structure_free(s);
  }
  TlxStructure *empty = tlx_structure_new_empty("warning");
  // The first nullptr is the value of the field, the second ends the list.
  tlx_structure_set(empty, "gerror", G_TYPE_ERROR, nullptr, nullptr);
  gchar *text = tlx_structure_to_string(empty);
  EXPECT_STREQ(text, "warning, gerror=(GError)NULL");
  TlxStructure *back = tlx_structure_from_string(text, nullptr);
  ASSERT_NE(back, nullptr);
  // The field must exist and hold a null error, which is different from a missing field.
  EXPECT_EQ(g_value_get_boxed(tlx_structure_get_value(back, "gerror")), nullptr);
  EXPECT_TRUE(tlx_structure_is_equal(empty, back));
  g_free(text);
  tlx_structure_free(back);
  tlx_structure_free(empty);
  // Texts that are no GError are refused.
  for (const char *bad : {"w, e=(GError)\"GError, code=(int)1\"", "w, e=(GError)\"Other, domain=d, code=(int)1\"",
                          "w, e=(GError)words"}) {
    // The first text lacks a domain and a message, the second has the fields but the wrong
    // structure name, and the third is no structure of that kind at all. A bad error field makes
    // the whole outer structure fail instead of being skipped.
    EXPECT_EQ(tlx_structure_from_string(bad, nullptr), nullptr) << bad;
  }
}

}  // namespace
