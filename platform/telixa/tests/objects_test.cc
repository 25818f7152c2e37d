// Objects and counted records: names, parents, path strings, floating
// references, deep-notify and copy-on-write.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

namespace {

struct ObjectFixture : testing::Test {
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", "", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }
};

TEST_F(ObjectFixture, FloatingObjectsCanBeUnreffed) {
  TlxElement *bin = tlx_bin_new("b");
  ASSERT_TRUE(g_object_is_floating(bin));
  // The weak reference observes the bin without keeping it alive. Getting null from it after the
  // unref proves that dropping a floating reference destroys the object.
  GWeakRef weak;
  g_weak_ref_init(&weak, bin);
  tlx_object_unref(bin);
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);
}

TEST_F(ObjectFixture, ParentTakesTheFloatingReferenceAndNamesAreUnique) {
  TlxElement *pipeline = tlx_pipeline_new(nullptr);
  TlxElement *bin = tlx_bin_new("inner");
  TlxElement *clash = tlx_bin_new("inner");
  gchar *name = tlx_object_get_name(TLX_OBJECT(pipeline));
  EXPECT_TRUE(g_str_has_prefix(name, "pipeline")) << name;
  g_free(name);
  ASSERT_TRUE(tlx_bin_add(TLX_BIN(pipeline), bin));
  EXPECT_FALSE(g_object_is_floating(bin));
  // The pipeline already holds a child called "inner", so adding a second one of that name is
  // refused.
  EXPECT_FALSE(tlx_bin_add(TLX_BIN(pipeline), clash));
  // A parented object keeps its name.
  EXPECT_FALSE(tlx_object_set_name(TLX_OBJECT(bin), "other"));
  TlxPad *pad = tlx_pad_new("src", TLX_PAD_SRC);
  ASSERT_TRUE(tlx_element_add_pad(bin, pad));
  gchar *path = tlx_object_get_path_string(TLX_OBJECT(pad));
  // The pipeline's name is generated, so the expected path is built at run time. Elements are
  // joined with "/" and a pad follows its element after ":"; a pipeline called "pipeline0" gives
  // "/pipeline0/inner:src".
  gchar *expected = g_strdup_printf("/%s/inner:src", TLX_OBJECT_NAME(pipeline));
  EXPECT_STREQ(path, expected);
  g_free(path);
  g_free(expected);
  EXPECT_TRUE(tlx_object_has_as_ancestor(TLX_OBJECT(pad), TLX_OBJECT(pipeline)));
  tlx_object_unref(pipeline);
}

TEST_F(ObjectFixture, DeepNotifyReachesEveryAncestor) {
  TlxElement *outer = tlx_pipeline_new("outer");
  TlxElement *inner = tlx_bin_new("inner");
  TlxElement *leaf = tlx_bin_new("leaf");
  tlx_bin_add(TLX_BIN(outer), inner);
  tlx_bin_add(TLX_BIN(inner), leaf);
  struct Seen {
    int count = 0;
    TlxObject *orig = nullptr;
  } outer_seen, inner_seen;
  // The unary plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
  // needs. The last parameter is the user data given at connection, so both Seen records must
  // outlive the handlers.
  auto on_deep = +[](TlxObject *, TlxObject *orig, GParamSpec *, Seen *seen) {
    seen->count++;
    seen->orig = orig;
  };
  g_signal_connect(outer, "deep-notify::name", G_CALLBACK(on_deep), &outer_seen);
  g_signal_connect(inner, "deep-notify", G_CALLBACK(on_deep), &inner_seen);
  // The notification is raised by hand on the leaf, two levels below the pipeline, without
  // changing the name. Both ancestors must see it with the leaf as origin.
  g_object_notify(G_OBJECT(leaf), "name");
  EXPECT_EQ(outer_seen.count, 1);
  EXPECT_EQ(outer_seen.orig, TLX_OBJECT(leaf));
  EXPECT_EQ(inner_seen.count, 1);
  // The detail filters by property name.
  g_object_notify(G_OBJECT(leaf), "parent");
  EXPECT_EQ(outer_seen.count, 1);
  EXPECT_EQ(inner_seen.count, 2);
  tlx_object_unref(outer);
}

TEST_F(ObjectFixture, MakeWritableCopiesOnlyWhenShared) {
  TlxBuffer *buffer = tlx_buffer_new_memdup("abc", 3);
  EXPECT_EQ(tlx_buffer_make_writable(buffer), buffer);
  // The second reference raises the count to 2, so the buffer no longer counts as writable.
  // make_writable uses up the reference it is given and returns a new buffer, which leaves the
  // first at 1. Each of the two is then unreffed once.
  TlxBuffer *shared = tlx_buffer_ref(buffer);
  TlxBuffer *copy = tlx_buffer_make_writable(shared);
  ASSERT_NE(copy, buffer);
  EXPECT_EQ(TLX_MINI_OBJECT_REFCOUNT_VALUE(buffer), 1);
  char bytes[3];
  EXPECT_EQ(tlx_buffer_extract(copy, 0, bytes, 3), 3u);
  EXPECT_EQ(memcmp(bytes, "abc", 3), 0);
  tlx_buffer_unref(copy);
  tlx_buffer_unref(buffer);
}

TEST_F(ObjectFixture, VersionAndStateNames) {
  gchar *version = tlx_version_string();
  EXPECT_STREQ(version, "Telixa 1.28.8");
  g_free(version);
  const char *const names[] = {"VOID_PENDING", "NULL", "READY", "PAUSED", "PLAYING"};
  // The array is indexed by the state's numeric value, so this also fixes the values 0 to 4.
  for (int s = 0; s <= 4; ++s) EXPECT_STREQ(tlx_state_get_name(static_cast<TlxState>(s)), names[s]);
}

}  // namespace
