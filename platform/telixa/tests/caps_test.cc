// Caps as sets of formats: intersection, subset and fixation, each a table
// of cases including the ones that must be refused.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <string>

namespace {

// Owns one reference to a caps object for the length of a scope, so a test that returns early from
// a failed ASSERT still gives it back. Copying is deleted because two owners of one reference
// would release it twice.
struct Caps {
  // Text that does not parse is reported without stopping the test, so caps can be null from here
  // on; the destructor checks for that before it releases.
  explicit Caps(const char *text) : caps(tlx_caps_from_string(text)) { EXPECT_NE(caps, nullptr) << text; }
  // Takes over the caller's reference instead of adding one, so the new caps a call returns can be
  // passed straight in. Caps that something else still owns need a tlx_caps_ref first.
  explicit Caps(TlxCaps *owned) : caps(owned) {}
  ~Caps() {
    if (caps) tlx_caps_unref(caps);
  }
  Caps(const Caps &) = delete;
  Caps &operator=(const Caps &) = delete;
  // The text comes back as a GLib allocation, so it is copied into the result and released with
  // g_free rather than delete or free.
  std::string text() const {
    gchar *t = tlx_caps_to_string(caps);
    std::string result = t;
    g_free(t);
    return result;
  }
  TlxCaps *caps;
};

// One row of the intersection table, written as caps text. "EMPTY" as the expected text stands for
// two caps with no format in common.
struct IntersectCase {
  const char *a;
  const char *b;
  const char *expected;  // compared as sets
};

class CapsIntersect : public testing::TestWithParam<IntersectCase> {};

// Runs a row in both argument orders and both modes. The mode and the argument order may change
// the order of the resulting structures and list entries but not which formats are in them, hence
// the comparison as sets.
TEST_P(CapsIntersect, GivesTheFormatsInBoth) {
  const IntersectCase &c = GetParam();
  Caps a(c.a), b(c.b), expected(c.expected);
  for (auto mode : {TLX_CAPS_INTERSECT_ZIG_ZAG, TLX_CAPS_INTERSECT_FIRST}) {
    Caps forward(tlx_caps_intersect_full(a.caps, b.caps, mode));
    Caps backward(tlx_caps_intersect_full(b.caps, a.caps, mode));
    EXPECT_TRUE(tlx_caps_is_equal_sets(forward.caps, expected.caps)) << forward.text() << " expected " << c.expected;
    EXPECT_TRUE(tlx_caps_is_equal_sets(backward.caps, expected.caps)) << backward.text() << " expected " << c.expected;
  }
  // The yes-or-no query must agree with the computed result: it is true exactly when the row's
  // expected set is not empty.
  EXPECT_EQ(tlx_caps_can_intersect(a.caps, b.caps), !tlx_caps_is_empty(expected.caps));
}

// The rows pin down rules that are easy to break. A field named on one side is unrestricted on the
// other, so width=320 and height=240 combine. Ranges that touch at one point give a single value,
// as 16000 does. Steps of 2 and 3 meet at multiples of 6: 6, 12 and 18. Types must match, so int 1
// and double 1.0 share nothing. Values in < > compare by position, unlike the lists in { }. Memory
// features must match too, so GLMemory caps do not meet plain ones.
INSTANTIATE_TEST_SUITE_P(
    Table, CapsIntersect,
    testing::Values(
        IntersectCase{"audio/x-raw, rate=(int)[ 8000, 48000 ]", "audio/x-raw, rate=(int)44100",
                      "audio/x-raw, rate=(int)44100"},
        IntersectCase{"audio/x-raw, rate=(int)[ 8000, 48000 ]", "audio/x-raw, rate=(int)[ 16000, 96000 ]",
                      "audio/x-raw, rate=(int)[ 16000, 48000 ]"},
        IntersectCase{"audio/x-raw, rate=(int)[ 8000, 16000 ]", "audio/x-raw, rate=(int)[ 16000, 96000 ]",
                      "audio/x-raw, rate=(int)16000"},
        IntersectCase{"audio/x-raw, rate=(int)[ 8000, 11025 ]", "audio/x-raw, rate=(int)[ 16000, 96000 ]", "EMPTY"},
        IntersectCase{"audio/x-raw, format=(string){ S16LE, F32LE, U8 }",
                      "audio/x-raw, format=(string){ U8, S24LE, F32LE }", "audio/x-raw, format=(string){ F32LE, U8 }"},
        IntersectCase{"audio/x-raw, format=(string){ S16LE, F32LE }", "audio/x-raw, format=(string)F32LE",
                      "audio/x-raw, format=(string)F32LE"},
        IntersectCase{"audio/x-raw, format=(string){ S16LE, F32LE }", "audio/x-raw, format=(string)U8", "EMPTY"},
        IntersectCase{"audio/x-raw", "video/x-raw", "EMPTY"},
        IntersectCase{"video/x-raw, width=(int)320", "video/x-raw, height=(int)240",
                      "video/x-raw, width=(int)320, height=(int)240"},
        IntersectCase{"video/x-raw, framerate=(fraction)[ 0/1, 60/1 ]", "video/x-raw, framerate=(fraction)30000/1001",
                      "video/x-raw, framerate=(fraction)30000/1001"},
        IntersectCase{"video/x-raw, framerate=(fraction)[ 0/1, 25/1 ]", "video/x-raw, framerate=(fraction)30/1",
                      "EMPTY"},
        IntersectCase{"video/x-raw, framerate=(fraction)[ 0/1, 30/1 ]",
                      "video/x-raw, framerate=(fraction)[ 25/1, 60/1 ]",
                      "video/x-raw, framerate=(fraction)[ 25/1, 30/1 ]"},
        IntersectCase{"test/x, level=(double)[ 0.0, 1.0 ]", "test/x, level=(double)0.5", "test/x, level=(double)0.5"},
        IntersectCase{"test/x, level=(double)[ 0.0, 1.0 ]", "test/x, level=(double)1.5", "EMPTY"},
        IntersectCase{"test/x, n=(int)1", "test/x, n=(double)1.0", "EMPTY"},
        IntersectCase{"test/x, n=(int)[ 2, 20, 2 ]", "test/x, n=(int)[ 3, 21, 3 ]", "test/x, n=(int)[ 6, 18, 6 ]"},
        IntersectCase{"test/x, n=(int)[ 2, 20, 2 ]", "test/x, n=(int)7", "EMPTY"},
        IntersectCase{"test/x, n=(int)[ 2, 20, 2 ]", "test/x, n=(int)8", "test/x, n=(int)8"},
        IntersectCase{"test/x, n=(int64)[ 0, 10 ]", "test/x, n=(int64)10", "test/x, n=(int64)10"},
        IntersectCase{"test/x, v=(int)< 1, 2 >", "test/x, v=(int)< 1, 2 >", "test/x, v=(int)< 1, 2 >"},
        IntersectCase{"test/x, v=(int)< 1, 2 >", "test/x, v=(int)< 2, 1 >", "EMPTY"},
        IntersectCase{"test/x, on=(boolean)true", "test/x, on=(boolean)false", "EMPTY"},
        IntersectCase{"video/x-raw(memory:GLMemory)", "video/x-raw", "EMPTY"},
        IntersectCase{"video/x-raw(memory:GLMemory), width=(int)8", "video/x-raw(memory:GLMemory)",
                      "video/x-raw(memory:GLMemory), width=(int)8"},
        IntersectCase{"ANY", "audio/x-raw, rate=(int)8000", "audio/x-raw, rate=(int)8000"},
        IntersectCase{"ANY", "EMPTY", "EMPTY"},
        IntersectCase{"a/a; b/b, x=(int)1", "b/b, x=(int)[ 0, 5 ]; c/c", "b/b, x=(int)1"}));

// Mode FIRST keeps the first caps' order; zig-zag takes both sides' first
// choices before either side's later ones.
TEST(CapsIntersectOrder, FirstKeepsTheFirstCapsOrder) {
  // The two caps hold the same formats in opposite order, so the result's order shows whose
  // preference won. Text is compared here because a comparison as sets would hide the order.
  Caps mine("a/a; b/b; c/c"), theirs("c/c; b/b; a/a");
  Caps first(tlx_caps_intersect_full(mine.caps, theirs.caps, TLX_CAPS_INTERSECT_FIRST));
  EXPECT_EQ(first.text(), "a/a; b/b; c/c");
  // The order rule reaches into lists as well: U8 comes first in the other list, yet S16LE stays
  // ahead of it in the result.
  Caps lists("audio/x-raw, format=(string){ S16LE, F32LE, U8 }"), other("audio/x-raw, format=(string){ U8, S16LE }");
  Caps kept(tlx_caps_intersect_full(lists.caps, other.caps, TLX_CAPS_INTERSECT_FIRST));
  EXPECT_EQ(kept.text(), "audio/x-raw, format=(string){ S16LE, U8 }");
  // Zig-zag ranks a match by the sum of its two positions. Here a is at 0+2, b at 1+1 and c at
  // 2+0, all equal to 2; within such a tie the match latest in the first caps comes first, which
  // gives c, b, a.
  Caps zigzag(tlx_caps_intersect(mine.caps, theirs.caps));
  EXPECT_EQ(zigzag.text(), "c/c; b/b; a/a");
  Caps wide("a/a; b/b; c/c; d/d"), narrow("d/d; a/a");
  // With unequal sums the lower one wins: a is at 0+1 = 1 and d at 3+0 = 3, so a comes first
  // although d is the second caps' first choice.
  Caps diagonal(tlx_caps_intersect(wide.caps, narrow.caps));
  EXPECT_EQ(diagonal.text(), "a/a; d/d");
}

// One row of the subset table. The relation has a direction, so swapping the two texts usually
// changes the answer.
struct SubsetCase {
  const char *subset;
  const char *superset;
  bool expected;
};

class CapsSubset : public testing::TestWithParam<SubsetCase> {};

TEST_P(CapsSubset, HoldsOnlyWhenEveryFormatFits) {
  const SubsetCase &c = GetParam();
  Caps sub(c.subset), super(c.superset);
  // The bool is compared as the integer 0 or 1, so the function has to return exactly TRUE, not
  // just some non-zero value.
  EXPECT_EQ(tlx_caps_is_subset(sub.caps, super.caps), c.expected) << c.subset << " in " << c.superset;
}

// Leaving a field out allows more, not less: audio/x-raw does not fit in rate=44100, while adding
// channels=2 to that rate does. A list may be covered by several structures together, as S16LE and
// U8 are by one structure for each. With steps, 4, 8, 12 and 16 are all even and fit in [ 2, 20, 2
// ], whereas 3 and 9 from [ 3, 9, 3 ] do not.
INSTANTIATE_TEST_SUITE_P(
    Table, CapsSubset,
    testing::Values(
        SubsetCase{"audio/x-raw, rate=(int)44100", "audio/x-raw, rate=(int)[ 8000, 48000 ]", true},
        SubsetCase{"audio/x-raw, rate=(int)[ 8000, 96000 ]", "audio/x-raw, rate=(int)[ 8000, 48000 ]", false},
        SubsetCase{"audio/x-raw, rate=(int)96000", "audio/x-raw, rate=(int)[ 8000, 48000 ]", false},
        SubsetCase{"audio/x-raw, format=(string){ S16LE, U8 }", "audio/x-raw, format=(string){ U8, F32LE, S16LE }",
                   true},
        SubsetCase{"audio/x-raw, format=(string){ S16LE, S24LE }", "audio/x-raw, format=(string){ U8, S16LE }", false},
        SubsetCase{"audio/x-raw, format=(string){ S16LE, U8 }",
                   "audio/x-raw, format=(string)U8; audio/x-raw, format=(string)S16LE", true},
        SubsetCase{"audio/x-raw", "audio/x-raw, rate=(int)44100", false},
        SubsetCase{"audio/x-raw, rate=(int)44100, channels=(int)2", "audio/x-raw, rate=(int)44100", true},
        SubsetCase{"test/x, n=(int)[ 4, 16, 4 ]", "test/x, n=(int)[ 2, 20, 2 ]", true},
        SubsetCase{"test/x, n=(int)[ 3, 9, 3 ]", "test/x, n=(int)[ 2, 20, 2 ]", false},
        SubsetCase{"video/x-raw, framerate=(fraction)25/1", "video/x-raw, framerate=(fraction)[ 1/1, 30/1 ]", true},
        SubsetCase{"video/x-raw(memory:GLMemory)", "video/x-raw", false},
        SubsetCase{"video/x-raw(memory:GLMemory)", "video/x-raw(ANY)", true},
        SubsetCase{"audio/x-raw, rate=(int)8000", "ANY", true},
        SubsetCase{"ANY", "audio/x-raw", false},
        SubsetCase{"EMPTY", "audio/x-raw", true},
        SubsetCase{"audio/x-raw", "EMPTY", false},
        // An empty list allows no value: such a structure holds no format.
        SubsetCase{"audio/x-raw, rate=(int){}", "EMPTY", true},
        SubsetCase{"audio/x-raw, rate=(int){}, channels=(int)2", "video/x-raw", true},
        SubsetCase{"audio/x-raw", "audio/x-raw, rate=(int){}", false}));

// One row of the fixation table. Which value gets picked matters here, so the result is compared
// as text and not as a set.
struct FixateCase {
  const char *caps;
  const char *expected;  // exact text
};

class CapsFixate : public testing::TestWithParam<FixateCase> {};

TEST_P(CapsFixate, PicksOneFormat) {
  const FixateCase &c = GetParam();
  // tlx_caps_fixate consumes the caps it is given, so the parsed input needs no owner of its own;
  // the wrapper holds just the result.
  Caps fixed(tlx_caps_fixate(tlx_caps_from_string(c.caps)));
  EXPECT_EQ(fixed.text(), c.expected);
  // ANY and EMPTY cannot be reduced to a single format, so for these two the test requires that
  // the result is reported as not fixed.
  bool can_fix = !tlx_caps_is_any(fixed.caps) && !tlx_caps_is_empty(fixed.caps);
  EXPECT_EQ(tlx_caps_is_fixed(fixed.caps), can_fix) << fixed.text();
}

// A list gives its first entry, not its smallest: channels { 2, 1 } becomes 2. A range gives its
// lower bound, so [ 8000, 48000 ] becomes 8000. Of several structures the first is kept, which
// drops b/b. An array keeps its length and has its members fixed in place: < [ 1, 3 ], 7 > becomes
// < 1, 7 >.
INSTANTIATE_TEST_SUITE_P(
    Table, CapsFixate,
    testing::Values(
        FixateCase{"audio/x-raw, format=(string){ S16LE, F32LE }, rate=(int)[ 8000, 48000 ], channels=(int){ 2, 1 }",
                   "audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)2"},
        FixateCase{"a/a, x=(int)[ 1, 5 ]; b/b, y=(int)2", "a/a, x=(int)1"},
        FixateCase{"video/x-raw, framerate=(fraction)[ 1/1, 60/1 ]", "video/x-raw, framerate=(fraction)1/1"},
        FixateCase{"test/x, level=(double)[ 0.25, 1.0 ], v=(int)< [ 1, 3 ], 7 >",
                   "test/x, level=(double)0.25, v=(int)< 1, 7 >"},
        FixateCase{"audio/x-raw, rate=(int)44100", "audio/x-raw, rate=(int)44100"},
        // Nothing to pick from: these stay as they are and are not fixed.
        FixateCase{"ANY", "ANY"}, FixateCase{"EMPTY", "EMPTY"}));

// One row for fixation towards a wanted value. The values carry their type in the text, "(int)..."
// for example, while the target is bare text that is read in the type found in the field.
struct NearestCase {
  const char *field;  // "rate" etc. in "test/x, <field>=<values>"
  const char *values;
  const char *target;
  const char *expected;
};

class CapsFixateNearest : public testing::TestWithParam<NearestCase> {};

TEST_P(CapsFixateNearest, PicksTheAllowedValueClosestToTheTarget) {
  const NearestCase &c = GetParam();
  std::string text = std::string("test/x, ") + c.field + "=" + c.values;
  TlxStructure *s = tlx_structure_from_string(text.c_str(), nullptr);
  ASSERT_NE(s, nullptr) << text;
  GValue target = G_VALUE_INIT;
  const GValue *sample = tlx_structure_get_value(s, c.field);
  // A list says nothing about the type of its entries, so the first entry is looked at; a plain
  // value or a range stands for itself.
  const GValue *first = TLX_VALUE_HOLDS_LIST(sample) ? tlx_value_list_get_value(sample, 0) : sample;
  GType type = G_VALUE_TYPE(first);
  // A range has a type of its own, but the target is a single value, so the range type is mapped
  // to the type of its bounds. This happens before fixation, which replaces the field that sample
  // and first point into.
  if (type == TLX_TYPE_INT_RANGE) type = G_TYPE_INT;
  if (type == TLX_TYPE_FRACTION_RANGE) type = TLX_TYPE_FRACTION;
  g_value_init(&target, type);
  ASSERT_TRUE(tlx_value_deserialize(&target, c.target));
  // Starts as FALSE so that a row whose type matches none of the branches below fails the check
  // instead of passing untested.
  gboolean ok = FALSE;
  if (type == G_TYPE_INT) ok = tlx_structure_fixate_field_nearest_int(s, c.field, g_value_get_int(&target));
  if (type == TLX_TYPE_FRACTION) {
    ok = tlx_structure_fixate_field_nearest_fraction(s, c.field, tlx_value_get_fraction_numerator(&target),
                                                     tlx_value_get_fraction_denominator(&target));
  }
  if (type == G_TYPE_STRING) ok = tlx_structure_fixate_field_string(s, c.field, g_value_get_string(&target));
  EXPECT_TRUE(ok);
  // The field is read again from the structure, because fixation has put a new value there.
  gchar *got = tlx_value_serialize(tlx_structure_get_value(s, c.field));
  EXPECT_STREQ(got, c.expected) << text << " near " << c.target;
  g_free(got);
  g_value_unset(&target);
  tlx_structure_free(s);
}

// A target outside the range ends at the nearer bound: 96000 gives 48000. In a list the smaller
// distance wins: 44100 is 3900 from 48000 but 28100 from 16000, and 30/1 is about 0.03 from
// 30000/1001 but 5 from 25/1. Strings have no distance, so a target missing from the list, such as
// U8, falls back to the first entry.
INSTANTIATE_TEST_SUITE_P(Table, CapsFixateNearest,
                         testing::Values(NearestCase{"rate", "(int)[ 8000, 48000 ]", "44100", "44100"},
                                         NearestCase{"rate", "(int)[ 8000, 48000 ]", "96000", "48000"},
                                         NearestCase{"rate", "(int){ 8000, 16000, 48000 }", "44100", "48000"},
                                         NearestCase{"n", "(int)[ 2, 20, 4 ]", "11", "10"},
                                         NearestCase{"fps", "(fraction)[ 1/1, 60/1 ]", "30/1", "30/1"},
                                         NearestCase{"fps", "(fraction){ 25/1, 30000/1001 }", "30/1", "30000/1001"},
                                         NearestCase{"format", "(string){ S16LE, F32LE }", "F32LE", "F32LE"},
                                         NearestCase{"format", "(string){ S16LE, F32LE }", "U8", "S16LE"}));

// Values: fixation turns every kind of set into one member of it.
TEST(ValueFixate, GivesAMemberOfTheSet) {
  const char *texts[] = {"(int)[ 3, 9 ]", "(int64)[ 5, 6 ]", "(double)[ 0.5, 2.0 ]", "(fraction)[ 1/2, 3/1 ]",
                         "(string){ a, b }"};
  for (const char *text : texts) {
    std::string structure = std::string("t, v=") + text;
    TlxStructure *s = tlx_structure_from_string(structure.c_str(), nullptr);
    ASSERT_NE(s, nullptr) << text;
    // Points into the structure and is not a copy, so the structure has to outlive the subset
    // check below.
    const GValue *set = tlx_structure_get_value(s, "v");
    GValue member = G_VALUE_INIT;
    ASSERT_TRUE(tlx_value_fixate(&member, set)) << text;
    EXPECT_TRUE(tlx_value_is_fixed(&member));
    EXPECT_TRUE(tlx_value_is_subset(&member, set)) << text;
    GValue again = G_VALUE_INIT;
    // FALSE here means that there was nothing to choose, not that an error occurred.
    EXPECT_FALSE(tlx_value_fixate(&again, &member)) << "a fixed value has nothing to fix";
    g_value_unset(&member);
    tlx_structure_free(s);
  }
}

// Normalising expands lists; simplifying drops what another structure holds.
TEST(CapsShape, NormalizeAndSimplify) {
  // Two lists of two entries expand to 2 * 2 = 4 structures, one for each pairing of a and b.
  Caps normalized(tlx_caps_normalize(tlx_caps_from_string("t/x, a=(int){ 1, 2 }, b=(string){ p, q }")));
  EXPECT_EQ(tlx_caps_get_size(normalized.caps), 4u) << normalized.text();
  // tlx_caps_truncate consumes its argument, so it gets an extra reference and normalized keeps
  // its own. Cutting down to one structure yields fixed caps because no lists are left after
  // normalising.
  Caps first(tlx_caps_truncate(tlx_caps_ref(normalized.caps)));
  EXPECT_TRUE(tlx_caps_is_fixed(first.caps)) << first.text();
  // The value 2 lies within [ 1, 5 ], so the first structure goes although the wider one comes
  // after it; t/y has another name and stays.
  Caps simplified(tlx_caps_simplify(tlx_caps_from_string("t/x, a=(int)2; t/x, a=(int)[ 1, 5 ]; t/y")));
  EXPECT_EQ(simplified.text(), "t/x, a=(int)[ 1, 5 ]; t/y");
  // Merging consumes both arguments. The structure with 3 is already covered by [ 1, 5 ] and is
  // not added, while t/z is new and goes at the end.
  Caps merged(tlx_caps_merge(tlx_caps_from_string("t/x, a=(int)[ 1, 5 ]"), tlx_caps_from_string("t/x, a=(int)3; t/z")));
  EXPECT_EQ(merged.text(), "t/x, a=(int)[ 1, 5 ]; t/z");
  // A structure with an empty list normalises to nothing: the same, empty, set.
  Caps nothing("t/x, rate=(int){}, on=(boolean)false");
  // The extra reference is used up by the call, which leaves nothing valid for the comparison of
  // both forms below.
  Caps nothing_normalized(tlx_caps_normalize(tlx_caps_ref(nothing.caps)));
  EXPECT_TRUE(tlx_caps_is_empty(nothing_normalized.caps)) << nothing_normalized.text();
  EXPECT_TRUE(tlx_caps_is_equal_sets(nothing.caps, nothing_normalized.caps));
}

}  // namespace
