// Large files compared byte for byte with a plain second writer kept here:
// it follows the layout steps one by one (a chain per bucket, each item put
// on the front of its chain; child lists kept sorted on every attach; each
// value wrapped in a real "v" variant), so any change in how the writer
// orders items, lists, keys or values shows up as a difference.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gio/variant_ptr.h"
#include "gvdb/gvdb_builder.h"
#include "support/files.h"

namespace {

using tlx::test::BytesEqual;

// What the test put into one table, mirrored beside the real one.
struct ModelTable;
// parent and children are plain pointers to items owned by the same table's map. The map holds
// them through unique_ptr, so their addresses stay valid as more items are added.
struct ModelItem {
  const ModelItem *parent = nullptr;
  std::string key;
  std::vector<const ModelItem *> children;  // ascending strcmp order
  VariantPtr value;
  std::shared_ptr<ModelTable> table;
};
struct ModelTable {
  GvdbTablePtr real{gvdb_table_new(nullptr, nullptr)};
  std::map<std::string, std::unique_ptr<ModelItem>> items;
  // Borrowed pointers into real, kept so that later calls can address an item by key.
  std::map<std::string, GvdbItem *> real_items;

  // Adds the key to both sides. A key may be inserted only once: a second insert would destroy the
  // model item that parents and children may already point to.
  ModelItem &insert(const std::string &key) {
    real_items[key] = gvdb_table_insert_item(real.get(), key.c_str());
    auto &item = items[key] = std::make_unique<ModelItem>();
    item->key = key;
    return *item;
  }
  void set_value(const std::string &key, GVariant *value) {
    // Sinking first gives the model a full reference of its own; the real item is then handed the
    // same value, no longer floating.
    items.at(key)->value.reset(g_variant_ref_sink(value));
    gvdb_item_set_value(real_items.at(key), items.at(key)->value.get());
  }
  void set_parent(const std::string &key, const std::string &parent_key) {
    ModelItem *item = items.at(key).get();
    ModelItem *parent = items.at(parent_key).get();
    item->parent = parent;
    // std::string compares bytes as unsigned, like strcmp, which matters for the non-ASCII keys.
    // With key-0 and key-7 attached, key-14 goes between them.
    auto after = std::upper_bound(parent->children.begin(), parent->children.end(), item,
                                  [](const ModelItem *a, const ModelItem *b) { return a->key < b->key; });
    parent->children.insert(after, item);
    gvdb_item_set_parent(real_items.at(key), real_items.at(parent_key));
  }
  // The nested table is attached while still empty and filled afterwards through the returned
  // pointer, so both sides must see later inserts.
  std::shared_ptr<ModelTable> nest(const std::string &key) {
    auto nested = std::make_shared<ModelTable>();
    insert(key).table = nested;
    gvdb_item_set_hash_table(real_items.at(key), nested->real.get());
    return nested;
  }
};

// Writes the low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01. The four
// bytes must already exist in out.
void put32(std::string &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

// Pads with zeros up to the alignment and returns the chunk's offset: at size 30 with alignment 8
// it starts at 32. Callers keep offsets, not pointers, because growing out may move its memory.
size_t reserve(std::string &out, size_t size, size_t alignment) {
  size_t at = (out.size() + alignment - 1) / alignment * alignment;
  out.resize(at + size, '\0');
  return at;
}

void write_table(std::string &out, const ModelTable &table, bool byteswap, uint32_t *start, uint32_t *end) {
  // There are as many buckets as items. With an empty table the loops below do not run, so nothing
  // is taken modulo zero.
  const uint32_t n = g_hash_table_size(table.real.get());
  std::vector<std::vector<const ModelItem *>> chains(n);
  GHashTableIter iter;
  gpointer key;
  // Walks the real hash table rather than the model's sorted map, because the iteration order
  // decides the order within a chain and so the item numbers.
  g_hash_table_iter_init(&iter, table.real.get());
  while (g_hash_table_iter_next(&iter, &key, nullptr)) {
    const ModelItem *item = table.items.at(static_cast<const char *>(key)).get();
    auto &chain = chains[djb_hash(item->key.c_str()) % n];
    chain.insert(chain.begin(), item);
  }
  // All items are numbered before any record is written, since a parent or child may sit in a
  // later bucket.
  std::map<const ModelItem *, uint32_t> number;
  for (const auto &chain : chains)
    for (const ModelItem *item : chain) number.emplace(item, static_cast<uint32_t>(number.size()));

  // Two header words, one word per bucket and six per item: 92 bytes for three items. The end is
  // taken now, so the table's range leaves out the keys and values appended later.
  size_t at = reserve(out, 4 * (2 + n + 6 * n), 4);
  *start = static_cast<uint32_t>(at);
  *end = static_cast<uint32_t>(out.size());
  put32(out, at, 0x28000000);
  put32(out, at + 4, n);
  uint32_t next = 0;
  for (uint32_t b = 0; b < n; ++b) {
    // An empty bucket repeats the start of the next one: chains of 2, 0 and 1 items give starts 0,
    // 2 and 2.
    put32(out, at + 8 + 4 * b, next);
    for (const ModelItem *item : chains[b]) {
      size_t slot = at + 8 + 4 * n + 24 * next++;
      put32(out, slot, djb_hash(item->key.c_str()));
      put32(out, slot + 4, item->parent ? number.at(item->parent) : 0xFFFFFFFF);
      // Only the part after the parent's key is stored; an item without a parent stores its whole
      // key.
      std::string stored = item->key.substr(item->parent ? item->parent->key.size() : 0);
      // Must come before the key is appended, as the current size is the key's offset.
      put32(out, slot + 8, static_cast<uint32_t>(out.size()));
      // The length takes two bytes, low first: 300 is stored as 0x2C, 0x01.
      out[slot + 12] = static_cast<char>(stored.size() & 0xFF);
      out[slot + 13] = static_cast<char>(stored.size() >> 8);
      out += stored;
      // An item that carries nothing keeps 0 for both, and its type byte stays zero from reserve.
      uint32_t value_start = 0, value_end = 0;
      if (item->value) {
        out[slot + 14] = 'v';
        // Either branch yields a reference that inner owns. The swap is done before boxing.
        VariantPtr inner(byteswap ? g_variant_byteswap(item->value.get()) : g_variant_ref(item->value.get()));
        VariantPtr boxed(g_variant_ref_sink(g_variant_new_variant(inner.get())));
        VariantPtr normal(g_variant_get_normal_form(boxed.get()));
        size_t size = g_variant_get_size(normal.get());
        size_t chunk = reserve(out, size, 8);
        g_variant_store(normal.get(), &out[chunk]);
        value_start = static_cast<uint32_t>(chunk);
        value_end = static_cast<uint32_t>(chunk + size);
      } else if (!item->children.empty()) {
        out[slot + 14] = 'L';
        size_t chunk = reserve(out, 4 * item->children.size(), 4);
        for (size_t i = 0; i < item->children.size(); ++i) put32(out, chunk + 4 * i, number.at(item->children[i]));
        value_start = static_cast<uint32_t>(chunk);
        value_end = static_cast<uint32_t>(out.size());
      } else if (item->table) {
        out[slot + 14] = 'H';
        // The nested table is appended with item numbers of its own, starting again at 0. slot
        // remains usable afterwards because it is an offset.
        write_table(out, *item->table, byteswap, &value_start, &value_end);
      }
      put32(out, slot + 16, value_start);
      put32(out, slot + 20, value_end);
    }
  }
}

std::string reference_image(const ModelTable &root, bool byteswap) {
  std::string out(24, '\0');
  // The swapped signature is "GVariant" with each four-byte half reversed. Beyond it only the
  // values change; offsets and counts stay little-endian through put32.
  std::memcpy(&out[0], byteswap ? "raVGtnai" : "GVariant", 8);
  uint32_t start = 0, end = 0;
  write_table(out, root, byteswap, &start, &end);
  put32(out, 16, start);
  put32(out, 20, end);
  return out;
}

std::string real_image(const ModelTable &root, bool byteswap) {
  GError *error = nullptr;
  GBytes *bytes = gvdb_table_get_contents(root.real.get(), byteswap, &error);
  EXPECT_EQ(error, nullptr);
  gsize size = 0;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  std::string image(data, size);
  g_bytes_unref(bytes);
  return image;
}

// A bundle-like tree: directories with long shared names whose files differ
// only after many bytes, attached in scrambled order; empty items; values of
// several types; non-ASCII keys.
void fill_bundle_like(ModelTable &root) {
  const std::string base = "/org/example/application/resources/icons/scalable/";
  root.insert("/");
  root.insert(base);
  root.set_parent(base, "/");
  for (int d = 0; d < 6; ++d) {
    std::string dir = base + "d\xC3\xA9p" + std::to_string(d) + "/";
    root.insert(dir);
    root.set_parent(dir, base);
    for (int f = 0; f < 1500; ++f) {
      // 7919 shares no factor with 1500, so every n from 0 to 1499 comes up once, out of order: 0,
      // 419, 838.
      int n = f * 7919 % 1500;
      std::string file = dir + "a-file-name-sharing-a-long-start-" + std::to_string(n) + (n % 3 ? ".svg" : ".png");
      root.insert(file);
      root.set_parent(file, dir);
      if (n % 5 == 0) continue;  // an item that carries nothing
      // n is odd here, so the byte arrays run from 1 to 39 bytes, within the length of file, and
      // give values of many sizes to align.
      if (n % 2)
        root.set_value(file, g_variant_new("(uu@ay)", n, 0u,
                                           g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, file.data(), n % 40, 1)));
      else
        root.set_value(file, g_variant_new("(sxb)", file.c_str(), static_cast<gint64>(n) << 33, n % 4 == 0));
    }
  }
}

// A settings-like tree: a root list of nested tables, each with its own list
// of keys and a few items of its own.
void fill_settings_like(ModelTable &root) {
  root.insert("");
  for (int s = 0; s < 40; ++s) {
    // 13 and 40 share no factor, so the 40 ids are distinct but inserted out of order.
    std::string id = "org.example.schema" + std::to_string(s * 13 % 40);
    std::shared_ptr<ModelTable> schema = root.nest(id);
    // The item holds a table and is also a child in the root list.
    root.set_parent(id, "");
    schema->insert("");
    for (int k = 0; k < 60; ++k) {
      std::string name = "key-" + std::to_string(k * 7 % 60);
      schema->insert(name);
      schema->set_parent(name, "");
      schema->set_value(name, g_variant_new("(yta{sv})", 'b', static_cast<guint64>(k), nullptr));
    }
    // Has no parent, so it stands outside the nested list under its full key.
    schema->insert(".path");
    schema->set_value(".path", g_variant_new_string(("/org/example/" + std::to_string(s) + "/").c_str()));
  }
  for (int i = 0; i < 3000; ++i) {
    std::string key = "flat-" + std::to_string(i * 31 % 3000);
    root.insert(key);
    root.set_value(key, g_variant_new_double(i / 7.0));
  }
}

TEST(GvdbWriterReference, LargeBundleLikeFileMatchesThePlainWriter) {
  ModelTable root;
  fill_bundle_like(root);
  for (bool byteswap : {false, true}) {
    std::string image = real_image(root, byteswap);
    // Guards the test's purpose: a tree that shrank would still match but no longer exercise a
    // large file.
    EXPECT_GT(image.size(), 500000u);
    EXPECT_TRUE(BytesEqual(reference_image(root, byteswap), image)) << "byteswap " << byteswap;
  }
}

TEST(GvdbWriterReference, LargeSettingsLikeFileMatchesThePlainWriter) {
  // One model serves both byte orders, since writing leaves the table as it was.
  ModelTable root;
  fill_settings_like(root);
  for (bool byteswap : {false, true})
    EXPECT_TRUE(BytesEqual(reference_image(root, byteswap), real_image(root, byteswap))) << "byteswap " << byteswap;
}

}  // namespace
