// The writer's bytes: exact files for small tables, the layout rules read back
// from larger ones, and GIO's own readers on files laid out as a bundle and as
// a settings database.
#include "gvdb/gvdb_builder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "gvdb_test_reader.h"

namespace {

using namespace gvdb_test;
using tlx::test::BytesEqual;
using tlx::test::read_file;
using tlx::test::TempDir;

// Least significant byte first: the cast keeps the low 8 bits of each shifted value, so 0x28000000
// becomes 00 00 00 28.
std::string le32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

// Version and options are written as zero, which makes 8 + 4·4 = 24 bytes. The root chunk can
// therefore start at 24 in the tests below.
std::string header(uint32_t root_start, uint32_t root_end) {
  return std::string("GVariant") + le32(0) + le32(0) + le32(root_start) + le32(root_end);
}

// Returns a copy of the bytes, so the result outlives the GBytes released here. The table is only
// read and can be laid out again, which lets one test compare several images.
std::string image_of(GHashTable *table, bool byteswap = false) {
  GError *error = nullptr;
  GBytes *bytes = gvdb_table_get_contents(table, byteswap, &error);
  // The message is streamed only when the check fails, so the null error of a successful call is
  // not dereferenced. ASSERT_EQ cannot stand here because it needs a function returning void.
  EXPECT_EQ(error, nullptr) << error->message;
  gsize size = 0;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  std::string image(data, size);
  g_bytes_unref(bytes);
  return image;
}

// With no items there is neither a bucket nor an item, so the root chunk is just its 8-byte
// header: 24 + 8 = 32, which is also the end of the file.
TEST(GvdbWriter, EmptyRootTableIsTheHeaderAndTwoWords) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  EXPECT_TRUE(BytesEqual(header(24, 32) + le32(0x28000000) + le32(0), image_of(root.get())));
}

TEST(GvdbWriter, OneStringItemFile) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  gvdb_table_insert_string(root.get(), "a", "x");
  // The table ends at 24 + 8 + 4 + 24 = 60, where the key starts. The key ends at 61, three zero
  // bytes bring the value to the 8-aligned offset 64, and its four bytes end at 68. The hash is
  // 5381·33 + 97 = 177670 = 0x0002B606. Strings with embedded zeros are given an explicit length,
  // since a plain literal would stop at the first one.
  std::string expected = header(24, 60) + le32(0x28000000) + le32(1) + le32(0) +  // table, bucket 0
                         le32(0x0002B606) + le32(0xFFFFFFFF) + le32(60) +        // hash, parent, key
                         std::string("\x01\x00", 2) + "v" + std::string(1, '\0') + le32(64) + le32(68) +
                         "a" + std::string(3, '\0') + std::string("x\0\0s", 4);
  EXPECT_TRUE(BytesEqual(expected, image_of(root.get())));
}

TEST(GvdbWriter, WritesTheFileAndReportsWriteErrors) {
  TempDir dir;
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  gvdb_table_insert_string(root.get(), "a", "x");
  GError *error = nullptr;
  ASSERT_TRUE(gvdb_table_write_contents(root.get(), (dir / "out.gvdb").c_str(), FALSE, &error));
  // The second layout must give the same bytes as the one just written, because the table has not
  // changed in between.
  EXPECT_EQ(read_file(dir / "out.gvdb"), image_of(root.get()));

  // The parent directory "missing" does not exist, so the failure comes from the file system and
  // not from the layout. The same error variable may be passed again because the successful call
  // left it null.
  EXPECT_FALSE(gvdb_table_write_contents(root.get(), (dir / "missing" / "out.gvdb").c_str(), FALSE, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain, G_FILE_ERROR);
  g_clear_error(&error);
}

// Bytes from 0x80 up are negative: 0xE9 adds 233 - 256 = -23, while an unsigned reading would add
// 233 and give a hash 256 higher. In the two-byte key, 0xC3 counts as -61 and 0xA9 as -87. A
// different sign rule would leave plain ASCII keys working and make other keys impossible to find.
TEST(GvdbWriter, DjbHashTakesBytesAsSigned) {
  struct Case {
    const char *key;
    uint32_t hash;
  } cases[] = {
      {"", 5381},
      {"a", 0x0002B606},
      {"\xE9", 5381 * 33 - 23},
      {"ab", 0x0002B606u * 33 + 'b'},
      {"\xC3\xA9", (5381u * 33 - 61) * 33 - 87},
  };
  for (const Case &c : cases) EXPECT_EQ(djb_hash(c.key), c.hash) << c.key;
}

TEST(GvdbWriter, ByteswappedFileCarriesTheSwappedSignatureAndValues) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  gvdb_item_set_value(gvdb_table_insert_item(root.get(), "n"), g_variant_new_uint32(1));
  GBytes *bytes = gvdb_table_get_contents(root.get(), TRUE, nullptr);
  gsize size = 0;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  std::string image(data, size);
  g_bytes_unref(bytes);
  EXPECT_EQ(image.substr(0, 8), "raVGtnai");
  // Swapping touches the values only, so the root offsets at 16 and 20 are still read as in an
  // ordinary file.
  ReadTable table = read_table(image, get32(image, 16), get32(image, 20));
  ASSERT_EQ(table.items.size(), 1u);
  // The inner uint32 1, stored big-endian, then the separator and type "u".
  EXPECT_EQ(image.substr(table.items[0].value_start, 6), std::string("\0\0\0\1\0u", 6));
}

// A value given as its serialised bytes is written as the same value given
// as a variant would be, in either byte order.
TEST(GvdbWriter, SerialisedValueWritesAsItsVariant) {
  // The texts cover different serialised shapes: a string, a fixed-size number, a tuple with
  // alignment and an array, an empty array that takes no bytes at all, the unit that takes one
  // zero byte, and a variant nested in a dictionary.
  const char *texts[] = {"'x'", "uint32 1", "(int16 -2, 'ab', [byte 1, 2])", "@as []", "()",
                         "{'k': <int64 7>}"};
  for (const char *text : texts) {
    for (bool byteswap : {false, true}) {
      g_autoptr(GVariant) value = g_variant_parse(nullptr, text, nullptr, nullptr, nullptr);
      ASSERT_NE(value, nullptr) << text;
      // The view borrows the variant's own buffer, so value has to stay alive until both
      // serialised items have taken their bytes.
      const std::string_view bytes(static_cast<const char *>(g_variant_get_data(value)), g_variant_get_size(value));
      const char *type = g_variant_get_type_string(value);
      GvdbTablePtr viewed(gvdb_table_new(nullptr, nullptr));
      gvdb_item_set_serialised(gvdb_table_insert_item(viewed.get(), "k"), type, bytes);
      GvdbTablePtr handed(gvdb_table_new(nullptr, nullptr));
      // The temporary string selects the overload that takes over the buffer, while the view
      // passed above selects the copying one. Both must lead to the same file.
      gvdb_item_set_serialised(gvdb_table_insert_item(handed.get(), "k"), type, std::string(bytes));
      GvdbTablePtr made(gvdb_table_new(nullptr, nullptr));
      gvdb_item_set_value(gvdb_table_insert_item(made.get(), "k"), value);
      EXPECT_TRUE(BytesEqual(image_of(made.get(), byteswap), image_of(viewed.get(), byteswap)))
          << text << " byteswap " << byteswap;
      EXPECT_TRUE(BytesEqual(image_of(made.get(), byteswap), image_of(handed.get(), byteswap)))
          << text << " byteswap " << byteswap;
    }
  }
}

// The child's stored key is "f", what remains of "/d/f" after "/d/", but its hash covers the full
// key. A reader can then hash the path it is asked for and check the name piece by piece through
// the parent indices.
TEST(GvdbWriter, ChildStoresTheBytesAfterItsParentsKey) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  GvdbItem *dir = gvdb_table_insert_item(root.get(), "/d/");
  GvdbItem *file = gvdb_table_insert_item(root.get(), "/d/f");
  gvdb_item_set_value(file, g_variant_new_string("x"));
  gvdb_item_set_parent(file, dir);
  std::string image = image_of(root.get());
  ReadTable table = read_root(image);
  ASSERT_EQ(table.items.size(), 2u);
  const ReadItem *child = find(table, "f");
  const ReadItem *parent = find(table, "/d/");
  ASSERT_NE(child, nullptr);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(child->hash, djb_hash("/d/f"));
  // The parent field is an index into this same table, so following it must arrive at the very
  // item found by name.
  EXPECT_EQ(&table.items[child->parent], parent);
  EXPECT_EQ(parent->parent, 0xFFFFFFFFu);
  EXPECT_EQ(parent->type, 'L');
  // A child list holds item indices, not offsets; the pointer difference turns the found child
  // into its index.
  EXPECT_EQ(read_list(image, *parent), std::vector<uint32_t>{static_cast<uint32_t>(child - table.items.data())});
}

TEST(GvdbWriter, ChildListIsInAscendingKeyOrderWhateverTheAttachOrder) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  // The empty key is a prefix of every key, so it can be the parent of all of them and their
  // stored keys remain whole.
  GvdbItem *list = gvdb_table_insert_item(root.get(), "");
  for (const char *key : {"e", "\xC3\xA9", "d", "c", "shared-long-prefix-2", "b", "a", "shared-long-prefix-10", "ab",
                          "B", "shared-long-prefix-1"}) {
    GvdbItem *item = gvdb_table_insert_item(root.get(), key);
    gvdb_item_set_parent(item, list);
  }
  std::string image = image_of(root.get());
  ReadTable table = read_root(image);
  std::vector<std::string> names;
  // at() throws on an index outside the table instead of reading past the items.
  for (uint32_t index : read_list(image, *find(table, ""))) names.push_back(table.items.at(index).stored_key);
  // strcmp compares bytes as unsigned: "B" (0x42) comes before "a" (0x61), and the key starting
  // with 0xC3 comes last, unlike in the signed hash. A key that is a prefix of another comes
  // first, and "-10" precedes "-2" because '1' is less than '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "b", "c", "d", "e", "shared-long-prefix-1",
                                             "shared-long-prefix-10", "shared-long-prefix-2", "\xC3\xA9"}));
  // Items that carry nothing keep type 0 and a null value pointer.
  const ReadItem *empty = find(table, "B");
  EXPECT_EQ(empty->type, '\0');
  EXPECT_EQ(empty->value_start, 0u);
  EXPECT_EQ(empty->value_end, 0u);
}

TEST(GvdbWriter, ItemsOfOneBucketStandInReverseEnumerationOrder) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("key" + std::to_string(i));
  for (const std::string &key : keys) gvdb_table_insert_string(root.get(), key.c_str(), key.c_str());

  // Expected: per bucket, the enumeration order reversed.
  guint n = g_hash_table_size(root.get());
  // There are as many buckets as items, so the bucket number is the hash modulo the table's size.
  std::vector<std::vector<std::string>> buckets(n);
  GHashTableIter iter;
  gpointer key;
  // GHashTable promises no particular order, but the order stays the same while the table is not
  // modified. Nothing may be inserted between this walk and image_of, or the expected order could
  // differ from the written one.
  g_hash_table_iter_init(&iter, root.get());
  while (g_hash_table_iter_next(&iter, &key, nullptr)) {
    auto &chain = buckets[djb_hash(static_cast<const char *>(key)) % n];
    // Inserting at the front reverses the order: if key3 and then key7 are enumerated for one
    // bucket, the expected run is key7, key3.
    chain.insert(chain.begin(), static_cast<const char *>(key));
  }
  std::string image = image_of(root.get());
  ReadTable table = read_root(image);
  ASSERT_EQ(table.bucket_starts.size(), n);
  bool some_bucket_shared = false;
  for (guint b = 0; b < n; ++b) {
    uint32_t start = table.bucket_starts[b];
    // A bucket runs up to the start of the next one, and the last runs to the item count, which
    // equals n. An empty bucket has equal start and end.
    uint32_t end = b + 1 < n ? table.bucket_starts[b + 1] : n;
    std::vector<std::string> stored;
    for (uint32_t i = start; i < end; ++i) stored.push_back(table.items[i].stored_key);
    EXPECT_EQ(stored, buckets[b]) << "bucket " << b;
    some_bucket_shared |= buckets[b].size() > 1;
  }
  // Without a bucket of two or more items the comparison above would say nothing about order.
  EXPECT_TRUE(some_bucket_shared);
}

TEST(GvdbWriter, NestedTableStandsBeforeTheNextItemsKey) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  // The new table is attached to root under "inner", yet the caller still holds a reference of its
  // own, which this owner releases independently of root's.
  GvdbTablePtr inner(gvdb_table_new(root.get(), "inner"));
  gvdb_table_insert_string(inner.get(), "k", "nested value");
  gvdb_table_insert_string(root.get(), "other", "v");
  std::string image = image_of(root.get());
  ReadTable table = read_root(image);
  ASSERT_EQ(table.items.size(), 2u);
  // Which item comes first depends on the hashes, so the position is looked up; with two items the
  // other index is 1 - inner_at.
  size_t inner_at = find(table, "inner") - table.items.data();
  size_t other_at = 1 - inner_at;
  const ReadItem &nested = table.items[inner_at];
  ASSERT_EQ(nested.type, 'H');
  // The nested table's offsets count from the start of the file, not of the chunk, so it is read
  // from the whole image.
  ReadTable inside = read_table(image, nested.value_start, nested.value_end);
  ASSERT_EQ(inside.items.size(), 1u);
  EXPECT_EQ(inside.items[0].stored_key, "k");
  // Parent indices do not cross tables: the item has no parent here although its table hangs from
  // "inner".
  EXPECT_EQ(inside.items[0].parent, 0xFFFFFFFFu);
  // Items are filled in index order; everything of the nested table stands
  // between its neighbours' chunks.
  if (inner_at < other_at)
    EXPECT_LE(inside.items[0].value_end, table.items[other_at].key_start);
  else
    EXPECT_GE(nested.value_start, table.items[other_at].value_end);
}

TEST(GvdbWriter, PaddingIsZeroAndShorterThanEightBytes) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  GvdbItem *list = gvdb_table_insert_item(root.get(), "");
  for (int i = 0; i < 30; ++i) {
    // The varying key lengths produce different gaps. A uint16 value takes 4 bytes (two of data, a
    // zero, the type letter), so a key following one starts at 8m + 4; the five bytes of "kkkk3"
    // then end at 8m + 9 and need 7 bytes of padding, the largest gap allowed. The number at the
    // end keeps the keys distinct.
    std::string key = std::string(i % 7 + 1, 'k') + std::to_string(i);
    GvdbItem *item = gvdb_table_insert_item(root.get(), key.c_str());
    gvdb_item_set_value(item, g_variant_new_uint16(static_cast<guint16>(i)));
    gvdb_item_set_parent(item, list);
  }
  std::string image = image_of(root.get());
  ReadTable table = read_root(image);
  // Collect every chunk, sort by start and check the gaps.
  std::vector<std::pair<uint32_t, uint32_t>> chunks{{get32(image, 16), get32(image, 20)}};
  for (const ReadItem &item : table.items) {
    chunks.push_back({item.key_start, item.key_start + static_cast<uint32_t>(item.stored_key.size())});
    // An item without a value has the pointer (0, 0), which would sort before the header's end and
    // look like an overlap.
    if (item.value_end != 0) chunks.push_back({item.value_start, item.value_end});
  }
  // Pairs with equal starts are ordered by end, so the empty chunk of the key "" comes before a
  // chunk starting at the same offset. The other way round, the walk below would take it for an
  // overlap.
  std::sort(chunks.begin(), chunks.end());
  uint32_t end = 24;
  for (auto [start, stop] : chunks) {
    // Besides showing that chunks do not overlap, this must stop the test on failure: the offsets
    // are unsigned, and start - end would wrap to a huge number.
    ASSERT_GE(start, end);
    EXPECT_LT(start - end, 8u);
    EXPECT_EQ(image.substr(end, start - end), std::string(start - end, '\0'));
    end = stop;
  }
  // The last chunk ends the file, with no padding after it.
  EXPECT_EQ(end, image.size());
}

// The empty key still gets a start offset, the end of the table at 60, but adds no bytes. The item
// carries no value either, so no alignment follows and the file ends there too.
TEST(GvdbWriter, EmptyKeyGetsAnEmptyChunkAtTheRunningOffset) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  gvdb_table_insert_item(root.get(), "");
  std::string image = image_of(root.get());
  ReadTable table = read_root(image);
  ASSERT_EQ(table.items.size(), 1u);
  EXPECT_EQ(table.items[0].key_start, 24u + 8 + 4 + 24);
  EXPECT_EQ(image.size(), 24u + 8 + 4 + 24);
}

TEST(GvdbWriter, StoredKeyTooLongFailsWithoutWriting) {
  TempDir dir;
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  // The size field has 16 bits, so 65535 is the longest stored key. Neither key here has a parent,
  // so the whole key counts.
  std::string fits(65535, 'k');
  gvdb_table_insert_string(root.get(), fits.c_str(), "ok");
  EXPECT_NE(image_of(root.get()).find(fits), std::string::npos);

  std::string too_long(65536, 'k');
  gvdb_table_insert_string(root.get(), too_long.c_str(), "too long");
  GError *error = nullptr;
  auto path = dir / "out.gvdb";
  // One key over the limit fails the whole table, although the 65535-byte item is still in it.
  EXPECT_FALSE(gvdb_table_write_contents(root.get(), path.c_str(), FALSE, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, GVDB_ERROR, GVDB_ERROR_KEY_TOO_LONG));
  EXPECT_STREQ(error->message, "key of 65536 bytes is longer than the 65535 a GVDB item can hold");
  g_clear_error(&error);
  // The layout is completed in memory before the file is touched, so its failure leaves no partial
  // file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A bundle layout: every path under "/" has a directory item per level, each
// a child of the one above; files hold "(uuay)" values.
void add_bundle_file(GHashTable *table, const std::string &path, const std::string &content) {
  // The file item must be in the table before the loop, which looks up each child by its path in
  // order to attach it.
  GvdbItem *item = gvdb_table_insert_item(table, path.c_str());
  // The array includes the string's terminating zero, hence size() + 1, while the size field below
  // counts the content alone.
  GVariant *data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, content.data(), content.size() + 1, 1);
  gvdb_item_set_value(item, g_variant_new("(uu@ay)", static_cast<guint32>(content.size()), 0u, data));
  std::string child = path;
  while (child != "/") {
    // Searching from size() - 2 skips the trailing slash of a directory: "/org/test/" gives
    // "/org/", and that gives "/". For a file path it finds the slash before the name.
    std::string dir = child.substr(0, child.rfind('/', child.size() - 2) + 1);
    auto *parent = static_cast<GvdbItem *>(g_hash_table_lookup(table, dir.c_str()));
    bool existed = parent != nullptr;
    if (!existed) parent = gvdb_table_insert_item(table, dir.c_str());
    gvdb_item_set_parent(static_cast<GvdbItem *>(g_hash_table_lookup(table, child.c_str())), parent);
    // A directory already present was linked up to "/" when it was first inserted. Going on would
    // add it to its parent's list a second time.
    if (existed) break;
    child = dir;
  }
}

TEST(GvdbWriter, GioResourceLoaderFindsEveryEntry) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  std::vector<std::pair<std::string, std::string>> files;
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 25; ++f)
      files.push_back({"/org/test/dir" + std::to_string(d) + "/file" + std::to_string(f) + ".txt",
                       "content " + std::to_string(d * 100 + f)});
  // The name has bytes above 0x7F, so GIO finds it only if the stored hash treats them as signed,
  // as GIO's own does.
  files.push_back({"/org/test/caf\xC3\xA9.txt", "non-ASCII path"});
  for (const auto &[path, content] : files) add_bundle_file(root.get(), path, content);

  GError *error = nullptr;
  GBytes *bytes = gvdb_table_get_contents(root.get(), FALSE, &error);
  GResource *resource = g_resource_new_from_data(bytes, &error);
  ASSERT_NE(resource, nullptr) << error->message;
  for (const auto &[path, content] : files) {
    GBytes *found = g_resource_lookup_data(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    ASSERT_NE(found, nullptr) << path << ": " << error->message;
    gsize size = 0;
    const char *data = static_cast<const char *>(g_bytes_get_data(found, &size));
    // The loader returns the content without the extra zero, so the size must match exactly.
    EXPECT_EQ(std::string(data, size), content);
    g_bytes_unref(found);
  }
  gchar **children = g_resource_enumerate_children(resource, "/org/test/", G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  ASSERT_NE(children, nullptr) << error->message;
  // Twenty directories and the one file directly under "/org/test/". Directory names keep their
  // trailing slash because the stored keys do.
  EXPECT_EQ(g_strv_length(children), 21u);
  EXPECT_TRUE(g_strv_contains(children, "dir7/"));
  EXPECT_TRUE(g_strv_contains(children, "caf\xC3\xA9.txt"));
  g_strfreev(children);
  g_resource_unref(resource);
  g_bytes_unref(bytes);
}

// A settings database: a root list of schema tables, each holding its keys.
TEST(GvdbWriter, GioSettingsReaderFindsNestedTables) {
  TempDir dir;
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  GvdbItem *schemas = gvdb_table_insert_item(root.get(), "");
  for (int s = 0; s < 30; ++s) {
    std::string id = "org.test.schema" + std::to_string(s);
    GvdbTablePtr schema(gvdb_table_new(nullptr, nullptr));
    GvdbItem *item = gvdb_table_insert_item(root.get(), id.c_str());
    gvdb_item_set_parent(item, schemas);
    // The item takes its own reference, so the schema table survives the end of this iteration,
    // when the local owner lets go.
    gvdb_item_set_hash_table(item, schema.get());
    GvdbItem *keys = gvdb_table_insert_item(schema.get(), "");
    for (int k = 0; k < 10; ++k) {
      std::string name = "key" + std::to_string(k);
      GvdbItem *key = gvdb_table_insert_item(schema.get(), name.c_str());
      gvdb_item_set_parent(key, keys);
      // The default value is wrapped in a one-element tuple, and s·100 + k makes it different for
      // every schema and key, so a mixed-up table would show.
      gvdb_item_set_value(key, g_variant_new("(i)", s * 100 + k));
    }
    std::string path = "/org/test/s" + std::to_string(s) + "/";
    // The path entry is not attached to the list of keys. It can be looked up by name but is not
    // enumerated, which is why ten keys are expected below and not eleven.
    gvdb_table_insert_string(schema.get(), ".path", path.c_str());
  }
  GError *error = nullptr;
  // GIO looks for a file of exactly this name in the directory it is given.
  ASSERT_TRUE(gvdb_table_write_contents(root.get(), (dir / "gschemas.compiled").c_str(), FALSE, &error));

  GSettingsSchemaSource *source = g_settings_schema_source_new_from_directory(dir.path().c_str(), nullptr, FALSE, &error);
  ASSERT_NE(source, nullptr) << error->message;
  for (int s = 0; s < 30; ++s) {
    std::string id = "org.test.schema" + std::to_string(s);
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, id.c_str(), FALSE);
    ASSERT_NE(schema, nullptr) << id;
    EXPECT_STREQ(g_settings_schema_get_path(schema), ("/org/test/s" + std::to_string(s) + "/").c_str());
    gchar **keys = g_settings_schema_list_keys(schema);
    EXPECT_EQ(g_strv_length(keys), 10u);
    g_strfreev(keys);
    GSettingsSchemaKey *key = g_settings_schema_get_key(schema, "key3");
    GVariant *value = g_settings_schema_key_get_default_value(key);
    // Schema 12, for example, must give 12·100 + 3 = 1203 for "key3".
    EXPECT_EQ(g_variant_get_int32(value), s * 100 + 3);
    g_variant_unref(value);
    g_settings_schema_key_unref(key);
    g_settings_schema_unref(schema);
  }
  g_settings_schema_source_unref(source);
}

}  // namespace
