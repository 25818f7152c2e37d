// Misuse of the table operations is reported as a critical warning in the
// library's log domain and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gvdb/gvdb_builder.h"

namespace {

struct Logged {
  std::string domain;
  std::string message;
};

// Collects the critical warnings of one test.
class CriticalCatcher {
 public:
  // The default handler is process-wide, so it stays replaced for just the catcher's lifetime.
  // GLib hands back the earlier function but not its data, which is why the destructor restores it
  // with null.
  CriticalCatcher() { previous_ = g_log_set_default_handler(&CriticalCatcher::handle, this); }
  ~CriticalCatcher() { g_log_set_default_handler(previous_, nullptr); }
  std::vector<Logged> logged;

 private:
  // A plain C callback that gets its catcher back through self. Messages of other levels are
  // dropped here and do not reach the earlier handler.
  static void handle(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer self) {
    // level can carry flag bits beside the level itself, so it is masked rather than compared. A
    // null domain is stored as empty text, since a std::string can't be built from null.
    if (level & G_LOG_LEVEL_CRITICAL)
      static_cast<CriticalCatcher *>(self)->logged.push_back({domain != nullptr ? domain : "", message});
  }
  GLogFunc previous_;
};

// The item still belongs to the table; a key that was not inserted gives null.
GvdbItem *lookup(GHashTable *table, const char *key) {
  return static_cast<GvdbItem *>(g_hash_table_lookup(table, key));
}

// Serialises the table in memory. The copy is made with an explicit size because the image
// contains zero bytes.
std::string image_of(GHashTable *table) {
  GBytes *bytes = gvdb_table_get_contents(table, FALSE, nullptr);
  gsize size = 0;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  std::string image(data, size);
  g_bytes_unref(bytes);
  return image;
}

TEST(GvdbPreconditions, EachMisuseNamesItsOperationAndChangesNothing) {
  // misuse is a plain function pointer, so the lambdas capture nothing and receive what they touch
  // as arguments. messages holds the expected criticals in the order they are logged.
  struct Case {
    const char *name;
    void (*misuse)(GHashTable *root, GvdbItem *full, GvdbItem *listed, GvdbItem *leaf);
    std::vector<std::string> messages;
  } cases[] = {
      {"value after a child", [](GHashTable *, GvdbItem *, GvdbItem *listed, GvdbItem *) {
         gvdb_item_set_value(listed, g_variant_new_int32(1));
       }, {"gvdb_item_set_value: assertion '!item->value && !item->table && !item->child' failed"}},
      {"second value", [](GHashTable *, GvdbItem *full, GvdbItem *, GvdbItem *) {
         gvdb_item_set_value(full, g_variant_new_int32(2));
       }, {"gvdb_item_set_value: assertion '!item->value && !item->table && !item->child' failed"}},
      {"string over a value", [](GHashTable *root, GvdbItem *, GvdbItem *, GvdbItem *) {
         // One call logs twice: the key is refused as a duplicate, then the value is refused
         // because the item already has one.
         gvdb_table_insert_string(root, "/a", "again");
       }, {"gvdb_table_insert_item: assertion '!g_hash_table_contains (table, key)' failed",
           "gvdb_item_set_value: assertion '!item->value && !item->table && !item->child' failed"}},
      {"serialised value over a value", [](GHashTable *, GvdbItem *full, GvdbItem *, GvdbItem *) {
         // The length is given because the four bytes of the int32 contain zeros, which would end
         // a plain C string after one byte.
         gvdb_item_set_serialised(full, "i", std::string_view("\1\0\0\0", 4));
       }, {"gvdb_item_set_serialised: assertion '!item->value && !item->table && !item->child' failed"}},
      {"value over a serialised value", [](GHashTable *root, GvdbItem *, GvdbItem *, GvdbItem *) {
         gvdb_item_set_value(lookup(root, "/s"), g_variant_new_int32(1));
       }, {"gvdb_item_set_value: assertion '!item->value && !item->table && !item->child' failed"}},
      {"parent holds a serialised value", [](GHashTable *root, GvdbItem *, GvdbItem *, GvdbItem *) {
         // "/s" is a prefix of "/sx", so the prefix rule holds and only the value in the parent
         // breaks a rule.
         gvdb_item_set_parent(lookup(root, "/sx"), lookup(root, "/s"));
       }, {"gvdb_item_set_parent: assertion '!parent->value && !parent->table' failed"}},
      {"table after a value", [](GHashTable *, GvdbItem *full, GvdbItem *, GvdbItem *) {
         GvdbTablePtr table(gvdb_table_new(nullptr, nullptr));
         gvdb_item_set_hash_table(full, table.get());
       }, {"gvdb_item_set_hash_table: assertion '!item->value && !item->table && !item->child' failed"}},
      {"parent key not a prefix", [](GHashTable *root, GvdbItem *, GvdbItem *, GvdbItem *) {
         // "/c/" carries neither value nor table, which leaves the prefix as the only broken rule.
         gvdb_item_set_parent(lookup(root, "/b/x"), lookup(root, "/c/"));
       }, {"gvdb_item_set_parent: assertion 'g_str_has_prefix (item->key, parent->key)' failed"}},
      {"parent holds a value", [](GHashTable *root, GvdbItem *full, GvdbItem *, GvdbItem *) {
         gvdb_item_set_parent(lookup(root, "/ab"), full);
       }, {"gvdb_item_set_parent: assertion '!parent->value && !parent->table' failed"}},
      {"no parent", [](GHashTable *root, GvdbItem *, GvdbItem *, GvdbItem *) {
         gvdb_item_set_parent(lookup(root, "/ab"), nullptr);
       }, {"gvdb_item_set_parent: assertion 'parent != NULL' failed"}},
      {"second parent", [](GHashTable *, GvdbItem *, GvdbItem *listed, GvdbItem *leaf) {
         gvdb_item_set_parent(leaf, listed);
       }, {"gvdb_item_set_parent: assertion '!item->parent && !item->sibling' failed"}},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh table, so one misuse can't influence the next.
    GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
    GvdbItem *full = gvdb_table_insert_item(root.get(), "/a");
    gvdb_item_set_value(full, g_variant_new_int32(0));
    GvdbItem *listed = gvdb_table_insert_item(root.get(), "/");
    GvdbItem *leaf = gvdb_table_insert_item(root.get(), "/l");
    // Gives listed the child that the first case relies on, and leaf the parent that the last case
    // relies on.
    gvdb_item_set_parent(leaf, listed);
    for (const char *key : {"/b/x", "/c/", "/ab", "/sx"}) gvdb_table_insert_item(root.get(), key);
    // Length 2 takes in the terminating zero, which is part of a serialised string.
    gvdb_item_set_serialised(gvdb_table_insert_item(root.get(), "/s"), "s", std::string_view("x", 2));
    // Created after the setup, so only the first image_of and the misuse itself can add to the
    // list that is compared.
    CriticalCatcher catcher;
    std::string before = image_of(root.get());
    c.misuse(root.get(), full, listed, leaf);
    std::vector<std::string> messages;
    for (const Logged &logged : catcher.logged) {
      EXPECT_EQ(logged.domain, EXPECTED_LOG_DOMAIN) << c.name;
      messages.push_back(logged.message);
    }
    // Comparing whole vectors also catches a missing, extra or reordered message.
    EXPECT_EQ(messages, c.messages) << c.name;
    EXPECT_EQ(image_of(root.get()), before) << c.name;
  }
}

TEST(GvdbPreconditions, WriteRefusesMissingArgumentsAndASetError) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  // An error that is already set when the call is made, which the third write below must refuse.
  GError *error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_FAILED, "earlier");
  CriticalCatcher catcher;
  EXPECT_FALSE(gvdb_table_write_contents(nullptr, "x", FALSE, nullptr));
  EXPECT_FALSE(gvdb_table_write_contents(root.get(), nullptr, FALSE, nullptr));
  EXPECT_FALSE(gvdb_table_write_contents(root.get(), "never-written", FALSE, &error));
  g_clear_error(&error);
  // Fatal on purpose: the lines below index entries 0 to 2.
  ASSERT_EQ(catcher.logged.size(), 3u);
  EXPECT_EQ(catcher.logged[0].message, "gvdb_table_write_contents: assertion 'table != NULL' failed");
  EXPECT_EQ(catcher.logged[1].message, "gvdb_table_write_contents: assertion 'filename != NULL' failed");
  EXPECT_EQ(catcher.logged[2].message,
            "gvdb_table_write_contents: assertion 'error == NULL || *error == NULL' failed");
  // The third call had a valid table and name, so only the check of the error kept this file from
  // being created.
  EXPECT_FALSE(g_file_test("never-written", G_FILE_TEST_EXISTS));
}

}  // namespace
