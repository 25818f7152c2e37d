// Tag lists, date-times and tables of contents.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <string>

namespace {

class Tags : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The variable is set before tlx_init_check, so that initialisation runs with it in place; the
    // last argument replaces a value inherited from the environment.
    setenv("TLX_PLUGIN_PATH", "", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }
};

TEST_F(Tags, SeveralValuesKeepOrderAndMerge) {
  // Naming a tag twice gives it two values. The list starts as a, b; APPEND puts c after them and
  // PREPEND puts z in front, which makes z, a, b, c.
  TlxTagList *list = tlx_tag_list_new(TLX_TAG_ARTIST, "a", TLX_TAG_ARTIST, "b", nullptr);
  tlx_tag_list_add(list, TLX_TAG_MERGE_APPEND, TLX_TAG_ARTIST, "c", nullptr);
  tlx_tag_list_add(list, TLX_TAG_MERGE_PREPEND, TLX_TAG_ARTIST, "z", nullptr);
  ASSERT_EQ(tlx_tag_list_get_tag_size(list, TLX_TAG_ARTIST), 4u);
  const char *const expected[] = {"z", "a", "b", "c"};
  for (guint i = 0; i < 4; ++i) {
    gchar *value = nullptr;
    ASSERT_TRUE(tlx_tag_list_get_string_index(list, TLX_TAG_ARTIST, i, &value));
    EXPECT_STREQ(value, expected[i]);
    // Each string read by index belongs to the caller and is freed in every round.
    g_free(value);
  }
  // The value starts out without a type, and tlx_tag_list_copy_value gives it one. For a tag with
  // several values the result is a single string, joined with a comma and a space.
  GValue merged = G_VALUE_INIT;
  ASSERT_TRUE(tlx_tag_list_copy_value(&merged, list, TLX_TAG_ARTIST));
  EXPECT_STREQ(g_value_get_string(&merged), "z, a, b, c");
  g_value_unset(&merged);
  // A tag without a merge rule holds one value.
  tlx_tag_list_add(list, TLX_TAG_MERGE_APPEND, TLX_TAG_BITRATE, 1000u, nullptr);
  // APPEND on such a tag replaces the value, so 2000 takes the place of 1000 and the size stays 1.
  tlx_tag_list_add(list, TLX_TAG_MERGE_APPEND, TLX_TAG_BITRATE, 2000u, nullptr);
  guint bitrate = 0;
  EXPECT_EQ(tlx_tag_list_get_tag_size(list, TLX_TAG_BITRATE), 1u);
  EXPECT_TRUE(tlx_tag_list_get_uint(list, TLX_TAG_BITRATE, &bitrate));
  EXPECT_EQ(bitrate, 2000u);
  // KEEP leaves a present tag alone.
  tlx_tag_list_add(list, TLX_TAG_MERGE_KEEP, TLX_TAG_BITRATE, 5u, nullptr);
  EXPECT_TRUE(tlx_tag_list_get_uint(list, TLX_TAG_BITRATE, &bitrate));
  EXPECT_EQ(bitrate, 2000u);
  tlx_tag_list_unref(list);
}

TEST_F(Tags, TextRoundTripKeepsEveryKind) {
  TlxTagList *list = tlx_tag_list_new_empty();
  TlxDateTime *when = tlx_date_time_new(5.5f, 2024, 5, 6, 10, 11, 12);
  TlxBuffer *buffer = tlx_buffer_new_memdup("\x01\x02\x03", 3);
  TlxCaps *caps = tlx_caps_from_string("image/png");
  TlxSample *sample = tlx_sample_new(buffer, caps, nullptr, nullptr);
  // The title holds quotes and a comma, which also have a meaning in the text form, so it reads
  // back whole just when they are escaped. ARTIST is given twice to cover a tag with several
  // values, and the sample covers binary data with caps.
  tlx_tag_list_add(list, TLX_TAG_MERGE_APPEND, TLX_TAG_TITLE, "a \"quoted\", title", TLX_TAG_DATE_TIME, when,
                   TLX_TAG_IMAGE, sample, TLX_TAG_TRACK_GAIN, -1.5, TLX_TAG_ARTIST, "x", TLX_TAG_ARTIST, "y", nullptr);
  gchar *text = tlx_tag_list_to_string(list);
  TlxTagList *back = tlx_tag_list_new_from_string(text);
  ASSERT_NE(back, nullptr) << text;
  EXPECT_TRUE(tlx_tag_list_is_equal(list, back)) << text;
  TlxSample *read_sample = nullptr;
  // The sample is also opened by itself, to see that its bytes and caps came back. The sample is
  // released after use; its buffer and caps are borrowed from it and need no release.
  ASSERT_TRUE(tlx_tag_list_get_sample_index(back, TLX_TAG_IMAGE, 0, &read_sample));
  EXPECT_EQ(tlx_buffer_get_size(tlx_sample_get_buffer(read_sample)), 3u);
  gchar *caps_text = tlx_caps_to_string(tlx_sample_get_caps(read_sample));
  EXPECT_STREQ(caps_text, "image/png");
  g_free(caps_text);
  tlx_sample_unref(read_sample);
  // The field after the comma is well formed, but a text that starts with another name is refused
  // as a whole.
  EXPECT_EQ(tlx_tag_list_new_from_string("notatags, title=x"), nullptr);
  g_free(text);
  tlx_tag_list_unref(back);
  tlx_tag_list_unref(list);
  // Adding the values did not take over the test's own references, so each is released here.
  tlx_sample_unref(sample);
  tlx_caps_unref(caps);
  tlx_buffer_unref(buffer);
  tlx_date_time_unref(when);
}

// Tags of unknown names keep whatever value the text gives, nested lists
// and arrays too; their text reads back as an equal list.
TEST_F(Tags, TextOfNestedValuesReadsBack) {
  // The second text mixes plain numbers with a 3 typed as a string, and also nests an empty pair
  // of braces.
  for (const char *text : {"taglist, t=<<a>>", "taglist, t={ <1, 2>, <(string)3> }, u=<{}>"}) {
    TlxTagList *list = tlx_tag_list_new_from_string(text);
    ASSERT_NE(list, nullptr) << text;
    gchar *written = tlx_tag_list_to_string(list);
    TlxTagList *back = tlx_tag_list_new_from_string(written);
    ASSERT_NE(back, nullptr) << written;
    // The two lists are compared, not the two texts, so the written form may differ from the input
    // in spacing or added types.
    EXPECT_TRUE(tlx_tag_list_is_equal(list, back)) << written;
    tlx_tag_list_unref(back);
    g_free(written);
    tlx_tag_list_unref(list);
  }
}

TEST_F(Tags, DateTimeIso8601) {
  // The canonical text can differ from the input: an offset of "-03:00" comes back as "-0300". The
  // offset is in hours, so +0530 is 5 + 30/60 = 5.5. The rejected rows include a month 13, 29
  // February in a common year, an hour 25, trailing characters, and offsets just past the limits,
  // as +1400 is accepted and +1500 is not.
  struct {
    const char *text;
    const char *canonical;  // NULL: rejected
    bool has_time;
    float offset;
  } const cases[] = {
      {"2024", "2024", false, 0},
      {"2024-05", "2024-05", false, 0},
      {"2024-05-06", "2024-05-06", false, 0},
      {"2024-05-06T10:11Z", "2024-05-06T10:11Z", true, 0},
      {"2024-05-06T10:11:12+0530", "2024-05-06T10:11:12+0530", true, 5.5f},
      {"2024-05-06T10:11:12.250000-03:00", "2024-05-06T10:11:12.250000-0300", true, -3},
      {"2024-13-01", nullptr, false, 0},
      {"2023-02-29", nullptr, false, 0},
      {"2024-05-06T25:00Z", nullptr, false, 0},
      {"20x4", nullptr, false, 0},
      {"2024-05-06T10:11Zjunk", nullptr, false, 0},
      {"2024-05-06T10:11:12+1400", "2024-05-06T10:11:12+1400", true, 14},
      {"2024-05-06T10:11+1500", nullptr, false, 0},
      {"2024-05-06T10:11-1230", nullptr, false, 0},
      {"2024-05-06T10:11+05:75", nullptr, false, 0},
  };
  // Texts come from files: a bad one is refused without a critical warning.
  GLogLevelFlags fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
  for (const auto &c : cases) {
    TlxDateTime *dt = tlx_date_time_new_from_iso8601_string(c.text);
    if (!c.canonical) {
      EXPECT_EQ(dt, nullptr) << c.text;
      // This runs when a bad text was accepted after all, so that the failed check does not also
      // leak the object.
      if (dt) tlx_date_time_unref(dt);
      continue;
    }
    ASSERT_NE(dt, nullptr) << c.text;
    gchar *text = tlx_date_time_to_iso8601_string(dt);
    EXPECT_STREQ(text, c.canonical);
    EXPECT_EQ(tlx_date_time_has_time(dt), c.has_time) << c.text;
    EXPECT_FLOAT_EQ(tlx_date_time_get_time_zone_offset(dt), c.offset) << c.text;
    g_free(text);
    tlx_date_time_unref(dt);
  }
  // The fatal mask belongs to the whole process, so the earlier one is put back for the tests that
  // run later.
  g_log_set_always_fatal(fatal);
}

// The caller owns the new entry until it is appended to another. The nested chapters below pass -1
// as stop.
TlxTocEntry *chapter(const char *uid, gint64 start, gint64 stop) {
  TlxTocEntry *e = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_CHAPTER, uid);
  tlx_toc_entry_set_start_stop_times(e, start, stop);
  return e;
}

TEST_F(Tags, TocTreeCopiesDeeply) {
  TlxToc *toc = tlx_toc_new(TLX_TOC_SCOPE_GLOBAL);
  TlxTocEntry *edition = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_EDITION, "e");
  TlxTocEntry *parent = chapter("c0", 0, 10);
  // The edition takes over the entry, but the pointer stays usable, and the loop below goes on
  // appending to it.
  tlx_toc_entry_append_sub_entry(edition, parent);
  // Each new chapter goes under the one before it, which makes a single chain: e, c0, c1, up to
  // c25. Chapter ci starts at i, so c25 starts at 25.
  for (int i = 1; i <= 25; ++i) {
    gchar *uid = g_strdup_printf("c%d", i);
    TlxTocEntry *child = chapter(uid, i, -1);
    // The uid is freed as soon as the entry is made, so the entry must have its own copy.
    g_free(uid);
    tlx_toc_entry_append_sub_entry(parent, child);
    parent = child;
  }
  // After the loop, parent is c25, the deepest entry. The tag list is handed over to it and not
  // released here.
  tlx_toc_entry_set_tags(parent, tlx_tag_list_new(TLX_TAG_TITLE, "deep", nullptr));
  tlx_toc_append_entry(toc, edition);
  TlxToc *copy = reinterpret_cast<TlxToc *>(tlx_mini_object_copy(reinterpret_cast<TlxMiniObject *>(toc)));
  // The original goes before the copy is read, so entries, tags and parent links found below have
  // to belong to the copy.
  tlx_toc_unref(toc);
  TlxTocEntry *deep = tlx_toc_find_entry(copy, "c25");
  ASSERT_NE(deep, nullptr);
  gint64 start = 0, stop = 0;
  EXPECT_TRUE(tlx_toc_entry_get_start_stop_times(deep, &start, &stop));
  EXPECT_EQ(start, 25);
  EXPECT_EQ(stop, -1);
  gchar *title = nullptr;
  ASSERT_TRUE(tlx_tag_list_get_string(tlx_toc_entry_get_tags(deep), TLX_TAG_TITLE, &title));
  EXPECT_STREQ(title, "deep");
  g_free(title);
  int depth = 0;
  // From c25 it takes 25 steps up to c0 and one more to the edition, which has no parent and ends
  // the loop: 26 in all.
  for (TlxTocEntry *e = deep; tlx_toc_entry_get_parent(e); e = tlx_toc_entry_get_parent(e)) ++depth;
  EXPECT_EQ(depth, 26);
  TlxTocEntry *top = static_cast<TlxTocEntry *>(tlx_toc_get_entries(copy)->data);
  EXPECT_STREQ(tlx_toc_entry_type_get_nick(tlx_toc_entry_get_entry_type(top)), "edition");
  EXPECT_TRUE(tlx_toc_entry_is_alternative(top));
  tlx_toc_unref(copy);
}

}  // namespace
