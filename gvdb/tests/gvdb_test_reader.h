// A reader of GVDB files for tests: it checks the layout rules while it
// reads and gives the items of a table as they stand in the file.
#pragma once

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gvdb_test {

inline uint32_t get32(const std::string &image, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(image.at(offset + i));
  return v;
}

// One item as a reader sees it; nested tables are read recursively.
struct ReadItem {
  uint32_t hash;
  uint32_t parent;
  std::string stored_key;
  uint32_t key_start;
  char type;
  uint32_t value_start;
  uint32_t value_end;
};

struct ReadTable {
  std::vector<uint32_t> bucket_starts;
  std::vector<ReadItem> items;
};

inline ReadTable read_table(const std::string &image, uint32_t start, uint32_t end) {
  ReadTable table;
  EXPECT_EQ(start % 4, 0u);
  EXPECT_EQ(get32(image, start), 0x28000000u);
  uint32_t buckets = get32(image, start + 4);
  for (uint32_t b = 0; b < buckets; ++b) table.bucket_starts.push_back(get32(image, start + 8 + 4 * b));
  size_t items = start + 8 + 4 * buckets;
  EXPECT_EQ((end - items) % 24, 0u);
  for (size_t at = items; at < end; at += 24) {
    ReadItem item;
    item.hash = get32(image, at);
    item.parent = get32(image, at + 4);
    item.key_start = get32(image, at + 8);
    uint32_t key_size = static_cast<uint8_t>(image[at + 12]) | static_cast<uint8_t>(image[at + 13]) << 8;
    item.stored_key = image.substr(item.key_start, key_size);
    item.type = image[at + 14];
    EXPECT_EQ(image[at + 15], '\0');
    item.value_start = get32(image, at + 16);
    item.value_end = get32(image, at + 20);
    table.items.push_back(item);
  }
  return table;
}

inline ReadTable read_root(const std::string &image) {
  EXPECT_EQ(image.substr(0, 8), "GVariant");
  return read_table(image, get32(image, 16), get32(image, 20));
}

inline std::vector<uint32_t> read_list(const std::string &image, const ReadItem &item) {
  std::vector<uint32_t> list;
  for (uint32_t at = item.value_start; at < item.value_end; at += 4) list.push_back(get32(image, at));
  return list;
}

inline const ReadItem *find(const ReadTable &table, const std::string &stored_key) {
  for (const ReadItem &item : table.items)
    if (item.stored_key == stored_key) return &item;
  return nullptr;
}

// The value of a 'v' item (the inner value of its "v" variant), newly
// referenced, or null when the item holds none.
inline GVariant *read_value(const std::string &image, const ReadItem &item) {
  if (item.type != 'v') return nullptr;
  GBytes *bytes = g_bytes_new(image.data() + item.value_start, item.value_end - item.value_start);
  GVariant *boxed = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_VARIANT, bytes, FALSE));
  g_bytes_unref(bytes);
  GVariant *value = g_variant_get_variant(boxed);
  g_variant_unref(boxed);
  return value;
}

// The table of an 'H' item.
inline ReadTable read_nested(const std::string &image, const ReadItem &item) {
  EXPECT_EQ(item.type, 'H');
  return read_table(image, item.value_start, item.value_end);
}

}  // namespace gvdb_test
