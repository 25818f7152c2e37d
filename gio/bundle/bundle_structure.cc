#include "bundle_structure.h"

#include <gio/gio.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "gvdb/gvdb_layout.h"

namespace bundle {
namespace {

using namespace gvdb::layout;

// An entry's value chunk: the variant of type "v" that holds the tuple
// "(uuay)" of the file's size, its flags and its content.
//
//   OFFSET  SIZE  DESCRIPTION
//      0      4   size: the file's bytes, uncompressed, without a NUL
//      4      4   flags: bit 0 set when the content is compressed
//      8      N   content: the file's bytes and a NUL, or a zlib stream
//    8+N      1   0, the end of the held value
//    9+N      6   its type, "(uuay)"
//
// The two numbers are in the values' byte order: little-endian under the
// "GVariant" signature, big-endian under "raVGtnai".
constexpr std::size_t kEntrySizeOffset = 0;
constexpr std::size_t kEntryFlagsOffset = 4;
constexpr std::size_t kEntryHeaderSize = 8;
constexpr std::string_view kEntryTrailer{"\0(uuay)", 7};
constexpr std::uint32_t kCompressedFlag = 1;

struct Item {
  std::uint32_t hash;
  std::uint32_t parent;
  std::uint32_t key_start;
  std::uint16_t key_size;
  char type;
  std::uint32_t value_start;
  std::uint32_t value_end;
};

// Whether data is one whole zlib stream that inflates to exactly size
// bytes; inflating stops as soon as it passes size.
bool inflates_to(const unsigned char *data, std::size_t length, std::uint32_t size) {
  g_autoptr(GZlibDecompressor) decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB);
  std::vector<unsigned char> out(64 * 1024);
  std::uint64_t total = 0;
  std::size_t used = 0;
  while (true) {
    gsize read = 0;
    gsize written = 0;
    g_autoptr(GError) error = nullptr;
    const GConverterResult result =
        g_converter_convert(G_CONVERTER(decompressor), data + used, length - used, out.data(), out.size(),
                            G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    if (result == G_CONVERTER_ERROR) return false;
    used += read;
    total += written;
    if (total > size) return false;
    if (result == G_CONVERTER_FINISHED) return total == size && used == length;
    if (read == 0 && written == 0) return false;  // no progress: the stream is cut
  }
}

class Checker {
 public:
  explicit Checker(std::span<const std::byte> data)
      : bytes_(reinterpret_cast<const unsigned char *>(data.data())), size_(data.size()) {}

  bool run(std::string *error);

 private:
  bool fail(std::string message);
  bool fail_item(std::size_t index, const std::string &message);
  bool within(std::uint32_t start, std::uint32_t end) const {
    return start <= end && end <= size_;
  }
  std::string span_text(std::uint32_t start, std::uint32_t end) const;
  std::uint32_t value_u32(const unsigned char *at) const {
    const std::uint32_t little = get_le32(at);
    return swapped_ ? GUINT32_SWAP_LE_BE(little) : little;
  }
  std::string_view stored_key(const Item &item) const {
    return {reinterpret_cast<const char *>(bytes_) + item.key_start, item.key_size};
  }

  bool check_header(std::uint32_t *root_start, std::uint32_t *root_end);
  bool read_table(std::uint32_t start, std::uint32_t end);
  bool check_buckets();
  bool check_keys();
  bool check_parents();
  bool check_placement();
  bool check_entry(std::size_t index, const Item &item);
  bool check_list(std::size_t index, const Item &item);
  bool check_kinds();
  bool check_values();

  const unsigned char *bytes_;
  std::size_t size_;
  bool swapped_ = false;
  std::vector<std::uint32_t> buckets_;
  std::vector<Item> items_;
  std::vector<std::uint32_t> full_hashes_;  // djb hash of each item's full key
  std::string error_;
};

bool Checker::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool Checker::fail_item(std::size_t index, const std::string &message) {
  return fail("item " + std::to_string(index) + ": " + message);
}

std::string Checker::span_text(std::uint32_t start, std::uint32_t end) const {
  return std::to_string(start) + ".." + std::to_string(end) + " of the " +
         std::to_string(size_) + "-byte file";
}

// Rule 1, and the root pointer of rule 2.
bool Checker::check_header(std::uint32_t *root_start, std::uint32_t *root_end) {
  if (size_ < kHeaderSize)
    return fail("file of " + std::to_string(size_) + " bytes is shorter than the " +
                std::to_string(kHeaderSize) + "-byte header");
  if (!has_bundle_signature({reinterpret_cast<const std::byte *>(bytes_), size_}))
    return fail("no GVDB signature");
  swapped_ = std::memcmp(bytes_, kSwappedSignature, kSignatureSize) == 0;
  const std::uint32_t version = get_le32(bytes_ + kVersionOffset);
  if (version != 0) return fail("version " + std::to_string(version) + " is not 0");
  *root_start = get_le32(bytes_ + kRootOffset);
  *root_end = get_le32(bytes_ + kRootOffset + 4);
  return true;
}

// Rule 2 for the one table of a bundle.
bool Checker::read_table(std::uint32_t start, std::uint32_t end) {
  if (!within(start, end)) return fail("root table " + span_text(start, end) + " lies outside");
  if (start % kTableAlignment != 0)
    return fail("root table at " + std::to_string(start) + " is not 4-aligned");
  const std::size_t length = end - start;
  if (length < kTableHeaderSize)
    return fail("root table of " + std::to_string(length) + " bytes has no room for its header");
  const unsigned char *table = bytes_ + start;
  const std::uint64_t bloom_words = get_le32(table) & kBloomCountMask;
  const std::uint32_t buckets = get_le32(table + 4);
  if (buckets > kMaxBuckets) return fail("root table claims " + std::to_string(buckets) + " buckets");
  const std::uint64_t fixed = kTableHeaderSize + kBloomWordSize * bloom_words + kBucketSize * buckets;
  if (fixed > length)
    return fail("root table of " + std::to_string(length) + " bytes can't hold " +
                std::to_string(bloom_words) + " bloom words and " + std::to_string(buckets) +
                " buckets");
  if ((length - fixed) % kItemSize != 0)
    return fail("root table's items take " + std::to_string(length - fixed) +
                " bytes, not a multiple of " + std::to_string(kItemSize));
  const std::size_t count = (length - fixed) / kItemSize;
  if (count > 0 && buckets == 0) return fail("root table has items but no buckets");
  const unsigned char *bucket = table + kTableHeaderSize + kBloomWordSize * bloom_words;
  buckets_.reserve(buckets);
  for (std::uint32_t b = 0; b < buckets; ++b) buckets_.push_back(get_le32(bucket + kBucketSize * b));
  const unsigned char *item = bucket + kBucketSize * buckets;
  items_.reserve(count);
  for (std::size_t i = 0; i < count; ++i, item += kItemSize) {
    items_.push_back({get_le32(item + kItemHash), get_le32(item + kItemParent),
                      get_le32(item + kItemKeyStart), get_le16(item + kItemKeySize),
                      static_cast<char>(item[kItemType]), get_le32(item + kItemValue),
                      get_le32(item + kItemValue + 4)});
  }
  return true;
}

// Rule 3.
bool Checker::check_buckets() {
  std::uint32_t previous = 0;
  for (std::size_t b = 0; b < buckets_.size(); ++b) {
    if (buckets_[b] < previous || buckets_[b] > items_.size())
      return fail("bucket " + std::to_string(b) + " starts at item " + std::to_string(buckets_[b]) +
                  ", out of order or past the " + std::to_string(items_.size()) + " items");
    previous = buckets_[b];
  }
  return true;
}

// Rule 4, with the key pointers of rule 2.
bool Checker::check_keys() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item &item = items_[i];
    if (item.key_start > size_ || item.key_size > size_ - item.key_start)
      return fail_item(i, "key " + span_text(item.key_start, item.key_start + item.key_size) +
                              " lies outside");
    const std::string_view key = stored_key(item);
    if (key.find('\0') != std::string_view::npos) return fail_item(i, "key holds a NUL byte");
    if (item.parent != kNoParent && key.empty())
      return fail_item(i, "empty name below item " + std::to_string(item.parent));
  }
  return true;
}

// Rule 5; fills the full-key hashes on the way. Each chain is walked up to
// the first item already done, so every item is visited a bounded number of
// times; a loop shows as a chain that passes the depth bound.
bool Checker::check_parents() {
  constexpr std::uint32_t kUnknown = 0;
  std::vector<std::uint32_t> depth(items_.size(), kUnknown);  // levels + 1 once known
  full_hashes_.assign(items_.size(), 0);
  std::vector<std::size_t> chain;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    chain.clear();
    std::size_t at = i;
    std::uint32_t base_depth = 0;
    std::uint32_t base_hash = kHashSeed;
    while (depth[at] == kUnknown) {
      chain.push_back(at);
      if (chain.size() > kMaxBundleDepth + 1)
        return fail_item(i, "parent chain loops or passes " + std::to_string(kMaxBundleDepth) +
                                " levels");
      const std::uint32_t parent = items_[at].parent;
      if (parent == kNoParent) break;
      if (parent >= items_.size() || parent == at)
        return fail_item(at, "parent " + std::to_string(parent) + " is no other item of the " +
                                 std::to_string(items_.size()));
      if (items_[parent].type != kTypeList)
        return fail_item(at, "parent " + std::to_string(parent) + " is not a directory");
      at = parent;
    }
    if (depth[at] != kUnknown) {
      base_depth = depth[at];
      base_hash = full_hashes_[at];
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (++base_depth > kMaxBundleDepth + 1)
        return fail_item(i, "parent chain passes " + std::to_string(kMaxBundleDepth) + " levels");
      for (char c : stored_key(items_[*it])) base_hash = hash_step(base_hash, static_cast<unsigned char>(c));
      depth[*it] = base_depth;
      full_hashes_[*it] = base_hash;
    }
  }
  return true;
}

// Rule 6: a lookup finds every item where the hash sends it.
bool Checker::check_placement() {
  for (std::size_t b = 0; b < buckets_.size(); ++b) {
    const std::size_t end = b + 1 < buckets_.size() ? buckets_[b + 1] : items_.size();
    for (std::size_t i = buckets_[b]; i < end; ++i) {
      if (items_[i].hash != full_hashes_[i])
        return fail_item(i, "hash does not match its key");
      if (full_hashes_[i] % buckets_.size() != b)
        return fail_item(i, "stands in bucket " + std::to_string(b) + ", not the one its hash selects");
    }
  }
  if (!buckets_.empty() && buckets_[0] != 0) return fail("items before the first bucket");
  return true;
}

// Rule 7. GIO reads the value on trust, so every byte of its layout is
// checked here, which also spares building variants for each entry.
bool Checker::check_entry(std::size_t index, const Item &item) {
  if (!within(item.value_start, item.value_end) || item.value_start == item.value_end)
    return fail_item(index, "value " + span_text(item.value_start, item.value_end) + " lies outside");
  if (item.value_start % kValueAlignment != 0) return fail_item(index, "value is not 8-aligned");
  const unsigned char *value = bytes_ + item.value_start;
  const std::size_t length = item.value_end - item.value_start;
  if (length < kEntryHeaderSize + kEntryTrailer.size() ||
      std::memcmp(value + length - kEntryTrailer.size(), kEntryTrailer.data(), kEntryTrailer.size()) != 0)
    return fail_item(index, "value is no \"(uuay)\" entry");
  const std::uint32_t size = value_u32(value + kEntrySizeOffset);
  const std::uint32_t flags = value_u32(value + kEntryFlagsOffset);
  const unsigned char *content = value + kEntryHeaderSize;
  const std::size_t content_size = length - kEntryHeaderSize - kEntryTrailer.size();
  if ((flags & kCompressedFlag) != 0) {
    if (size > kMaxInflateRatio * content_size)
      return fail_item(index, "compressed entry of " + std::to_string(content_size) + " bytes claims " +
                                  std::to_string(size));
    if (!inflates_to(content, content_size, size))
      return fail_item(index, "compressed entry does not inflate to its size of " + std::to_string(size));
  } else if (content_size != static_cast<std::uint64_t>(size) + 1 || content[content_size - 1] != 0) {
    return fail_item(index, "entry of size " + std::to_string(size) + " holds " +
                                std::to_string(content_size) + " bytes, not the size and a NUL");
  }
  return true;
}

// Rule 8. Each item has one parent, and each list names only its own
// children once each: the directories form a tree, and a lister visits each
// item once.
bool Checker::check_list(std::size_t index, const Item &item) {
  if (item.value_start == 0 && item.value_end == 0) return true;
  if (!within(item.value_start, item.value_end))
    return fail_item(index, "list " + span_text(item.value_start, item.value_end) + " lies outside");
  if (item.value_start % kListAlignment != 0 ||
      (item.value_end - item.value_start) % kListEntrySize != 0)
    return fail_item(index, "list is not 4-aligned or not whole 32-bit indices");
  std::string_view previous;
  for (std::uint32_t at = item.value_start; at < item.value_end; at += kListEntrySize) {
    const std::uint32_t child = get_le32(bytes_ + at);
    if (child >= items_.size() || items_[child].parent != index)
      return fail_item(index, "lists item " + std::to_string(child) + ", which is not its child");
    if (items_[child].type != kTypeValue && items_[child].type != kTypeList)
      return fail_item(index, "lists item " + std::to_string(child) + ", which is no entry or directory");
    const std::string_view name = stored_key(items_[child]);
    if (at != item.value_start && !(previous < name))
      return fail_item(index, "lists its children out of order or twice");
    previous = name;
  }
  return true;
}

// Rule 9, and the names of rule 8: needs only the keys and types.
bool Checker::check_kinds() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item &item = items_[i];
    if (item.type == kTypeTable) return fail_item(i, "nested tables have no place in a bundle");
    if (item.type != kTypeValue && item.type != kTypeList && item.type != 0)
      return fail_item(i, "unknown type " + std::to_string(static_cast<unsigned char>(item.type)));
    // A lister tells directories from entries by their names.
    const std::string_view key = stored_key(item);
    const bool slash = !key.empty() && key.back() == '/';
    if (item.type == kTypeList && !slash) return fail_item(i, "directory name does not end in /");
    if (item.type == kTypeValue && slash) return fail_item(i, "entry name ends in /");
  }
  return true;
}

// Rules 7 and 8.
bool Checker::check_values() {
  std::vector<std::uint32_t> children(items_.size(), 0);
  for (const Item &item : items_)
    if (item.parent != kNoParent) ++children[item.parent];
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item &item = items_[i];
    if (item.type == kTypeValue && !check_entry(i, item)) return false;
    if (item.type != kTypeList) continue;
    if (!check_list(i, item)) return false;
    // A list that leaves a child out would hide it, and all below it.
    if ((item.value_end - item.value_start) / kListEntrySize != children[i])
      return fail_item(i, "lists " + std::to_string((item.value_end - item.value_start) / kListEntrySize) +
                              " of its " + std::to_string(children[i]) + " children");
  }
  return true;
}

bool Checker::run(std::string *error) {
  std::uint32_t root_start = 0;
  std::uint32_t root_end = 0;
  const bool ok = check_header(&root_start, &root_end) && read_table(root_start, root_end) &&
                  check_buckets() && check_keys() && check_kinds() && check_parents() &&
                  check_placement() && check_values();
  if (!ok && error != nullptr) *error = error_;
  return ok;
}

}  // namespace

bool has_bundle_signature(std::span<const std::byte> data) {
  if (data.size() < kSignatureSize) return false;
  return std::memcmp(data.data(), kSignature, kSignatureSize) == 0 ||
         std::memcmp(data.data(), kSwappedSignature, kSignatureSize) == 0;
}

bool check_bundle_structure(std::span<const std::byte> data, std::string *error) {
  return Checker(data).run(error);
}

}  // namespace bundle
