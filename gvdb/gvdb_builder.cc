// The GVDB table tree and its one-pass writer (layout in gvdb_layout.h).
#include "gvdb/gvdb_builder.h"

#include "gvdb/gvdb_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifdef GVDB_LOG_DOMAIN
static constexpr const char *kLogDomain = GVDB_LOG_DOMAIN;
#else
static constexpr const char *kLogDomain = nullptr;
#endif

struct GvdbItem {
  std::string key;                    // the full key
  guint32 hash = 0;                   // djb_hash(key)
  guint32 assigned_index = 0;         // the item's number, given while writing
  GvdbItem *parent = nullptr;         // the item whose child list holds this one
  std::vector<GvdbItem *> children;   // in the order they were attached
  GVariant *value = nullptr;          // owned reference
  // A value given as bytes, as the file holds it (type "v"): the value's
  // normal form, a zero byte, then its type string; empty when not given.
  std::string serialised;
  gsize serialised_size = 0;          // where the zero byte stands in serialised
  GHashTable *table = nullptr;        // owned reference

  GvdbItem() = default;
  GvdbItem(const GvdbItem &) = delete;
  GvdbItem &operator=(const GvdbItem &) = delete;
  ~GvdbItem() {
    if (value != nullptr) g_variant_unref(value);
    if (table != nullptr) g_hash_table_unref(table);
  }
};

namespace {

using namespace gvdb::layout;

void item_free(gpointer data) { std::unique_ptr<GvdbItem> owner(static_cast<GvdbItem *>(data)); }

// Reports a failed precondition of operation as a critical warning naming
// the condition (spelled out: a C++ function-name macro would print the whole
// signature). Returns holds.
bool precondition(bool holds, const char *operation, const char *condition) {
  if (!holds) g_return_if_fail_warning(kLogDomain, operation, condition);
  return holds;
}

constexpr const char kItemIsEmpty[] = "!item->value && !item->table && !item->child";

bool item_has_value(const GvdbItem *item) { return item->value != nullptr || !item->serialised.empty(); }

bool item_is_empty(const GvdbItem *item) {
  return !item_has_value(item) && item->table == nullptr && item->children.empty();
}

// Stores the value in the form the file holds it (GvdbItem::serialised);
// a misuse is reported under operation.
void set_serialised(GvdbItem *item, std::string_view type, std::string &&bytes, const char *operation) {
  if (!precondition(item_is_empty(item), operation, kItemIsEmpty)) return;
  item->serialised_size = bytes.size();
  bytes.reserve(bytes.size() + 1 + type.size());
  bytes.push_back('\0');
  bytes.append(type);
  item->serialised = std::move(bytes);
}

void set_serialised(GvdbItem *item, std::string_view type, std::string_view bytes, const char *operation) {
  std::string copy;
  copy.reserve(bytes.size() + 1 + type.size());
  copy.append(bytes);
  set_serialised(item, type, std::move(copy), operation);
}

// The file image as it grows. Grown with realloc, which moves a large block
// by remapping its pages where a std::string's growth would copy them into
// fresh memory, faulting in every page again.
class ImageBuffer {
 public:
  explicit ImageBuffer(gsize size) { resize(size); }
  ImageBuffer(const ImageBuffer &) = delete;
  ImageBuffer &operator=(const ImageBuffer &) = delete;
  ~ImageBuffer() { g_free(data_); }

  gsize size() const { return size_; }
  char &operator[](gsize offset) { return data_[offset]; }

  // Grows to size bytes, the new ones zero.
  void resize(gsize size) {
    if (size > capacity_) {
      capacity_ = std::max({size, 2 * capacity_, gsize{4096}});
      data_ = static_cast<char *>(g_realloc(data_, capacity_));
    }
    if (size > size_) std::memset(data_ + size_, 0, size - size_);
    size_ = size;
  }
  void append(std::string_view bytes) {
    const gsize offset = size_;
    resize(size_ + bytes.size());
    if (!bytes.empty()) std::memcpy(data_ + offset, bytes.data(), bytes.size());
  }
  // The image as bytes; the buffer is left empty.
  GBytes *release() {
    GBytes *bytes = g_bytes_new_take(g_realloc(data_, std::max(size_, gsize{1})), size_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    return bytes;
  }

 private:
  char *data_ = nullptr;
  gsize size_ = 0;
  gsize capacity_ = 0;
};

// A start and end offset pair; (0, 0) names nothing.
struct Pointer {
  guint32 start = 0;
  guint32 end = 0;
};

// The file image of one write, built in one growing buffer. Chunks are
// appended in the order they are allocated; the gap before each is zeroed.
class FileBuilder {
 public:
  explicit FileBuilder(bool byteswap) : byteswap_(byteswap), image_(kHeaderSize) {}

  Pointer add_hash(GHashTable *table);
  GBytes *finish(Pointer root);
  const char *failure() const { return failure_.empty() ? nullptr : failure_.c_str(); }
  GvdbError failure_code() const { return failure_code_; }

 private:
  gsize allocate(gsize size, gsize alignment, Pointer *pointer);
  Pointer add_key(const GvdbItem *item);
  Pointer add_value(GVariant *value);
  Pointer add_serialised(const GvdbItem *item);
  Pointer add_child_list(const GvdbItem *item);
  void fill_item(gsize offset, const GvdbItem *item);
  void put32(gsize offset, guint32 value);
  void put16(gsize offset, guint16 value);
  void fail(GvdbError code, std::string message);

  bool byteswap_;
  ImageBuffer image_;
  std::string failure_;
  GvdbError failure_code_ = GVDB_ERROR_TOO_LARGE;
};

void FileBuilder::fail(GvdbError code, std::string message) {
  if (failure_.empty()) {
    failure_code_ = code;
    failure_ = std::move(message);
  }
}

// Stored in one step each, as the little-endian bytes of the value.
void FileBuilder::put32(gsize offset, guint32 value) {
  const guint32 stored = GUINT32_TO_LE(value);
  std::memcpy(&image_[offset], &stored, sizeof stored);
}

void FileBuilder::put16(gsize offset, guint16 value) {
  const guint16 stored = GUINT16_TO_LE(value);
  std::memcpy(&image_[offset], &stored, sizeof stored);
}

// Reserves size zeroed bytes at the next multiple of alignment and returns
// their offset; a size of 0 reserves nothing and leaves the pointer (0, 0).
gsize FileBuilder::allocate(gsize size, gsize alignment, Pointer *pointer) {
  *pointer = {};
  if (size == 0) return 0;
  gsize offset = (image_.size() + alignment - 1) / alignment * alignment;
  if (offset + size > kMaxFileSize) {
    fail(GVDB_ERROR_TOO_LARGE, "the file would reach 4 GiB, more than a GVDB file can address");
    return 0;
  }
  image_.resize(offset + size);
  *pointer = {static_cast<guint32>(offset), static_cast<guint32>(offset + size)};
  return offset;
}

// Keys are packed with no alignment and always get a chunk, also when empty.
Pointer FileBuilder::add_key(const GvdbItem *item) {
  std::string_view stored = item->key;
  if (item->parent != nullptr) stored.remove_prefix(std::min(stored.size(), item->parent->key.size()));
  if (stored.size() > kMaxKeySize) {
    fail(GVDB_ERROR_KEY_TOO_LONG, "key of " + std::to_string(stored.size()) +
                                      " bytes is longer than the 65535 a GVDB item can hold");
    return {};
  }
  gsize offset = image_.size();
  if (offset + stored.size() > kMaxFileSize) {
    fail(GVDB_ERROR_TOO_LARGE, "the file would reach 4 GiB, more than a GVDB file can address");
    return {};
  }
  image_.append(stored);
  return {static_cast<guint32>(offset), static_cast<guint32>(offset + stored.size())};
}

// The value wrapped in a variant of type "v", in normal form: the inner
// value's normal form, a zero byte, then the inner type string. Writing it
// directly spares building the wrapper variant for every item.
Pointer FileBuilder::add_value(GVariant *value) {
  g_autoptr(GVariant) inner = byteswap_ ? g_variant_byteswap(value) : g_variant_ref(value);
  g_autoptr(GVariant) normal = g_variant_get_normal_form(inner);
  const gchar *type = g_variant_get_type_string(normal);
  gsize inner_size = g_variant_get_size(normal);
  gsize type_size = std::strlen(type);
  Pointer pointer;
  gsize offset = allocate(inner_size + 1 + type_size, kValueAlignment, &pointer);
  if (pointer.end == 0) return pointer;
  g_variant_store(normal, &image_[offset]);
  std::memcpy(&image_[offset + inner_size + 1], type, type_size);
  return pointer;
}

// A value given as bytes is already in the wrapped form; only a swapped file
// needs it as a variant, to swap its bytes.
Pointer FileBuilder::add_serialised(const GvdbItem *item) {
  const std::string_view wrapped = item->serialised;
  if (!byteswap_) {
    Pointer pointer;
    gsize offset = allocate(wrapped.size(), kValueAlignment, &pointer);
    if (pointer.end != 0) std::memcpy(&image_[offset], wrapped.data(), wrapped.size());
    return pointer;
  }
  const std::string type(wrapped.substr(item->serialised_size + 1));
  g_autoptr(GVariant) value = g_variant_ref_sink(g_variant_new_from_data(
      reinterpret_cast<const GVariantType *>(type.c_str()), wrapped.data(), item->serialised_size, TRUE,
      nullptr, nullptr));
  return add_value(value);
}

// Asks the processor to start loading the cache line at address. The writer
// visits items in bucket order, which is unrelated to where they stand in
// memory: on a large table nearly every item is a cache miss, and loading a
// few items ahead overlaps those misses instead of waiting for each in turn.
inline void prefetch(const void *address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// How many items ahead of the one being worked on are loaded.
constexpr gsize kPrefetchDistance = 8;

// The items of one table in the order they are numbered, and the number of
// each bucket's first item.
struct NumberedItems {
  std::vector<GvdbItem *> items;
  std::vector<guint32> bucket_starts;
};

// Bucket b = hash mod N for N = M buckets; within a bucket the items stand in
// the reverse of the map's enumeration order (each went on the front of its
// bucket's chain). A counting sort gives that order in two passes over
// compact arrays, each item being read once for its hash and written once for
// its number.
NumberedItems number_items(GHashTable *table) {
  const guint32 count = g_hash_table_size(table);
  std::vector<GvdbItem *> enumerated;
  enumerated.reserve(count);
  GHashTableIter iter;
  gpointer value;
  g_hash_table_iter_init(&iter, table);
  while (g_hash_table_iter_next(&iter, nullptr, &value)) enumerated.push_back(static_cast<GvdbItem *>(value));

  std::vector<guint32> bucket_of(count);
  std::vector<guint32> bucket_ends(count, 0);
  for (guint32 i = 0; i < count; ++i) {
    if (i + kPrefetchDistance < count) prefetch(&enumerated[i + kPrefetchDistance]->hash);
    bucket_of[i] = enumerated[i]->hash % count;
    ++bucket_ends[bucket_of[i]];
  }
  guint32 end = 0;
  for (guint32 &bucket_end : bucket_ends) bucket_end = end += bucket_end;

  // Filling each bucket from its end, in enumeration order, reverses the
  // order within the bucket; each end is left at its bucket's start.
  NumberedItems numbered;
  numbered.items.resize(count);
  for (guint32 i = 0; i < count; ++i) {
    if (i + kPrefetchDistance < count) prefetch(&enumerated[i + kPrefetchDistance]->assigned_index);
    guint32 index = --bucket_ends[bucket_of[i]];
    numbered.items[index] = enumerated[i];
    enumerated[i]->assigned_index = index;
  }
  numbered.bucket_starts = std::move(bucket_ends);
  return numbered;
}

// Eight bytes of a key from offset as a big-endian number (zero-padded), so
// that most comparisons of a sort need not reach the key itself.
guint64 key_prefix(std::string_view key, gsize offset) {
  guint64 prefix = 0;
  for (gsize i = offset; i < offset + 8; ++i)
    prefix = prefix << 8 | (i < key.size() ? static_cast<guchar>(key[i]) : 0);
  return prefix;
}

// The children's indices in ascending strcmp order of their keys. Sorting
// once here gives the same list as keeping it sorted on every attach (a
// child goes after every child whose key compares lower or equal, hence the
// attach order as the last criterion). Every child's key starts with the
// parent's key, so the comparison starts after it; each child is read once,
// in the order it was attached.
Pointer FileBuilder::add_child_list(const GvdbItem *item) {
  struct Child {
    guint64 head;      // key bytes 0 to 7 after the parent's key
    guint64 next;      // key bytes 8 to 15 after the parent's key
    const char *rest;  // the key from byte 16 after the parent's key on
    guint32 index;
    guint32 attached;  // place in the order of attaching
  };
  const gsize shared = item->key.size();
  std::vector<Child> sorted;
  sorted.reserve(item->children.size());
  for (const GvdbItem *child : item->children) {
    if (sorted.size() + kPrefetchDistance < item->children.size())
      prefetch(item->children[sorted.size() + kPrefetchDistance]);
    std::string_view key = child->key;
    gsize rest = std::min(key.size(), shared + 16);
    sorted.push_back({key_prefix(key, shared), key_prefix(key, shared + 8), child->key.c_str() + rest,
                      child->assigned_index, static_cast<guint32>(sorted.size())});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Child &a, const Child &b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    if (int order = std::strcmp(a.rest, b.rest); order != 0) return order < 0;
    return a.attached < b.attached;
  });
  Pointer pointer;
  gsize offset = allocate(4 * sorted.size(), kListAlignment, &pointer);
  if (pointer.end == 0) return pointer;
  for (const Child &child : sorted) {
    put32(offset, child.index);
    offset += 4;
  }
  return pointer;
}

void FileBuilder::fill_item(gsize offset, const GvdbItem *item) {
  put32(offset + kItemHash, item->hash);
  put32(offset + kItemParent, item->parent != nullptr ? item->parent->assigned_index : kNoParent);
  Pointer key = add_key(item);
  put32(offset + kItemKeyStart, key.start);
  put16(offset + kItemKeySize, static_cast<guint16>(key.end - key.start));

  Pointer value;
  char type = 0;
  if (item->value != nullptr) {
    value = add_value(item->value);
    type = kTypeValue;
  } else if (!item->serialised.empty()) {
    value = add_serialised(item);
    type = kTypeValue;
  } else if (!item->children.empty()) {
    value = add_child_list(item);
    type = kTypeList;
  } else if (item->table != nullptr) {
    // The nested table, with all of its own chunks, stands before the key of
    // the next item of this table.
    value = add_hash(item->table);
    type = kTypeTable;
  }
  image_[offset + kItemType] = type;
  put32(offset + kItemValue, value.start);
  put32(offset + kItemValue + 4, value.end);
}

// Loads what filling the items ahead will read, each step once the one it
// depends on has arrived: the item, then its value and key, then the
// value's bytes.
void prefetch_ahead(const std::vector<GvdbItem *> &items, gsize index) {
  if (index + 3 * kPrefetchDistance < items.size()) {
    const GvdbItem *item = items[index + 3 * kPrefetchDistance];
    prefetch(item);
    prefetch(reinterpret_cast<const char *>(item) + sizeof(GvdbItem) - 1);
  }
  if (index + 2 * kPrefetchDistance < items.size()) {
    const GvdbItem *item = items[index + 2 * kPrefetchDistance];
    if (item->value != nullptr) prefetch(item->value);
    prefetch(item->key.data());
    prefetch(item->serialised.data());
  }
  if (index + kPrefetchDistance < items.size()) {
    const GvdbItem *item = items[index + kPrefetchDistance];
    if (item->value != nullptr) prefetch(g_variant_get_data(item->value));
  }
}

Pointer FileBuilder::add_hash(GHashTable *table) {
  const NumberedItems numbered = number_items(table);
  const gsize count = numbered.items.size();
  Pointer pointer;
  gsize size = kTableHeaderSize + kBucketSize * count + kItemSize * count;
  gsize offset = allocate(size, kTableAlignment, &pointer);
  if (pointer.end == 0) return pointer;
  put32(offset, kBloomHeader);
  put32(offset + 4, static_cast<guint32>(count));
  for (gsize bucket = 0; bucket < count; ++bucket)
    put32(offset + kTableHeaderSize + kBucketSize * bucket, numbered.bucket_starts[bucket]);

  // The image may move while an item grows it: address items by offset only.
  gsize items = offset + kTableHeaderSize + kBucketSize * count;
  for (gsize index = 0; index < count; ++index) {
    prefetch_ahead(numbered.items, index);
    fill_item(items + kItemSize * index, numbered.items[index]);
  }
  return pointer;
}

GBytes *FileBuilder::finish(Pointer root) {
  std::memcpy(&image_[0], byteswap_ ? kSwappedSignature : kSignature, kSignatureSize);
  put32(kVersionOffset, 0);
  put32(kOptionsOffset, 0);
  put32(kRootOffset, root.start);
  put32(kRootOffset + 4, root.end);
  return image_.release();
}

// The image of table, or NULL with error set when the layout fails.
GBytes *build_image(GHashTable *table, bool byteswap, GError **error) {
  FileBuilder builder(byteswap);
  Pointer root = builder.add_hash(table);
  if (builder.failure() != nullptr) {
    g_set_error_literal(error, GVDB_ERROR, builder.failure_code(), builder.failure());
    return nullptr;
  }
  return builder.finish(root);
}

}  // namespace

G_DEFINE_QUARK(gvdb-error-quark, gvdb_error)

guint32 djb_hash(const gchar *key) {
  guint32 hash = kHashSeed;
  for (const gchar *p = key; *p != '\0'; ++p) hash = hash_step(hash, static_cast<unsigned char>(*p));
  return hash;
}

GHashTable *gvdb_table_new(GHashTable *parent, const gchar *key) {
  // The map's key is the item's own copy of its key: one copy per item, freed
  // with the item.
  GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, item_free);
  if (parent != nullptr) {
    GvdbItem *item = gvdb_table_insert_item(parent, key);
    gvdb_item_set_hash_table(item, table);
  }
  return table;
}

GvdbItem *gvdb_table_insert_item(GHashTable *table, const gchar *key) {
  auto *existing = static_cast<GvdbItem *>(g_hash_table_lookup(table, key));
  // Replacing the item would free it while child lists still name it.
  if (!precondition(existing == nullptr, "gvdb_table_insert_item", "!g_hash_table_contains (table, key)"))
    return existing;
  auto item = std::make_unique<GvdbItem>();
  item->key = key;
  item->hash = djb_hash(key);
  GvdbItem *borrowed = item.get();
  g_hash_table_insert(table, const_cast<char *>(borrowed->key.c_str()), item.release());
  return borrowed;
}

void gvdb_table_insert_string(GHashTable *table, const gchar *key, const gchar *text) {
  // A string's normal form is its bytes and a zero byte. A misuse is
  // reported as setting a value, the step the string insertion stands for.
  set_serialised(gvdb_table_insert_item(table, key), "s", std::string_view(text, std::strlen(text) + 1),
                 "gvdb_item_set_value");
}

void gvdb_item_set_value(GvdbItem *item, GVariant *value) {
  if (!precondition(item_is_empty(item), "gvdb_item_set_value", kItemIsEmpty)) {
    // A floating value nobody keeps would leak.
    if (g_variant_is_floating(value)) g_variant_unref(g_variant_ref_sink(value));
    return;
  }
  item->value = g_variant_ref_sink(value);
  // A value built from parts is a tree of variants spread over memory; the
  // writer reaches items in an order unrelated to where they stand, so
  // walking that tree then costs a cache miss per part. Serialising it now,
  // while it is fresh in the cache, turns it into one block (and frees the
  // parts) that the writer copies with one miss.
  g_variant_get_data(item->value);
}

void gvdb_item_set_serialised(GvdbItem *item, std::string_view type, std::string_view bytes) {
  set_serialised(item, type, bytes, "gvdb_item_set_serialised");
}

void gvdb_item_set_serialised(GvdbItem *item, std::string_view type, std::string &&bytes) {
  set_serialised(item, type, std::move(bytes), "gvdb_item_set_serialised");
}

void gvdb_item_set_hash_table(GvdbItem *item, GHashTable *table) {
  if (!precondition(item_is_empty(item), "gvdb_item_set_hash_table", kItemIsEmpty)) return;
  item->table = g_hash_table_ref(table);
}

void gvdb_item_set_parent(GvdbItem *item, GvdbItem *parent) {
  if (!precondition(parent != nullptr, "gvdb_item_set_parent", "parent != NULL") ||
      !precondition(g_str_has_prefix(item->key.c_str(), parent->key.c_str()), "gvdb_item_set_parent",
                    "g_str_has_prefix (item->key, parent->key)") ||
      !precondition(!item_has_value(parent) && parent->table == nullptr, "gvdb_item_set_parent",
                    "!parent->value && !parent->table") ||
      !precondition(item->parent == nullptr, "gvdb_item_set_parent", "!item->parent && !item->sibling"))
    return;
  item->parent = parent;
  parent->children.push_back(item);
}

GBytes *gvdb_table_get_contents(GHashTable *table, gboolean byteswap, GError **error) {
  if (!precondition(table != nullptr, "gvdb_table_get_contents", "table != NULL") ||
      !precondition(error == nullptr || *error == nullptr, "gvdb_table_get_contents",
                    "error == NULL || *error == NULL"))
    return nullptr;
  return build_image(table, byteswap, error);
}

gboolean gvdb_table_write_contents(GHashTable *table, const gchar *filename, gboolean byteswap,
                                   GError **error) {
  if (!precondition(table != nullptr, "gvdb_table_write_contents", "table != NULL") ||
      !precondition(filename != nullptr, "gvdb_table_write_contents", "filename != NULL") ||
      !precondition(error == nullptr || *error == nullptr, "gvdb_table_write_contents",
                    "error == NULL || *error == NULL"))
    return FALSE;
  GBytes *image = build_image(table, byteswap, error);
  if (image == nullptr) return FALSE;
  gsize size = 0;
  const auto *data = static_cast<const gchar *>(g_bytes_get_data(image, &size));
  const gboolean written = g_file_set_contents(filename, data, static_cast<gssize>(size), error);
  g_bytes_unref(image);
  return written;
}
