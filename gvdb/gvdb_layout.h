// The byte layout of a GVDB file, shared by the writer and by the readers
// that check a file before it is handed on.
//
// All integers of the header, tables and items are unsigned little-endian;
// values are serialised variants ("GVariant" signature: little-endian
// values; "raVGtnai": values byte-swapped). A pointer is a start and an end
// file offset (end exclusive); (0, 0) names nothing.
//
// Header, 24 bytes at offset 0:
//
//   OFFSET  SIZE  DESCRIPTION
//      0      8   signature "GVariant" or "raVGtnai"
//      8      4   version, 0
//     12      4   options, not examined
//     16      4   root start: file offset of the root hash-table chunk
//     20      4   root end (exclusive)
//
// Hash-table chunk (4-aligned) with B bloom words, N buckets and M items:
//
//   OFFSET        SIZE  DESCRIPTION
//      0            4   bloom header: shift in the top 5 bits, B in the low 27
//      4            4   N, at most 0x3FFFFFFF
//      8          4·B   bloom words
//    8+4·B        4·N   index of the first item of each bucket
//    8+4·B+4·N   24·M   the items; M is what is left divided by 24, no rest
//
// Item, 24 bytes:
//
//   OFFSET  SIZE  DESCRIPTION
//      0      4   djb hash of the item's full key
//      4      4   index of the parent item in the same table, 0xFFFFFFFF for none
//      8      4   key start (the key chunk holds the bytes after the parent's key)
//     12      2   key size in bytes
//     14      1   type: 'v' value, 'L' child list, 'H' nested table, 0 nothing
//     15      1   0
//     16      4   value start (value chunks 8-aligned, lists and tables 4-aligned)
//     20      4   value end
//
// Worked example: one item with key "a" holding the string "x" is the 68-byte
// file: header (root 24..60); table 00 00 00 28, 01 00 00 00, bucket 0, item
// (hash 0x0002B606, parent 0xFFFFFFFF, key 60, size 1, 'v', value 64..68);
// key byte 61; three zero bytes; value 78 00 00 73 (the variant "v" holding
// the string "x").
#pragma once

#include <cstddef>
#include <cstdint>

namespace gvdb::layout {

// Header.
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr char kSignature[] = "GVariant";
inline constexpr char kSwappedSignature[] = "raVGtnai";
inline constexpr std::size_t kSignatureSize = 8;
inline constexpr std::size_t kVersionOffset = 8;
inline constexpr std::size_t kOptionsOffset = 12;
inline constexpr std::size_t kRootOffset = 16;  // root start; root end follows

// Hash-table chunk.
inline constexpr std::uint32_t kBloomHeader = 0x28000000;  // what the writer stores: shift 5, B 0
inline constexpr unsigned kBloomShiftBit = 27;             // the shift is the header >> 27
inline constexpr std::uint32_t kBloomCountMask = 0x07FFFFFF;
inline constexpr std::uint32_t kMaxBuckets = 0x3FFFFFFF;
inline constexpr std::size_t kTableHeaderSize = 8;
inline constexpr std::size_t kBloomWordSize = 4;
inline constexpr std::size_t kBucketSize = 4;

// Item.
inline constexpr std::size_t kItemSize = 24;
inline constexpr std::size_t kItemHash = 0;
inline constexpr std::size_t kItemParent = 4;
inline constexpr std::size_t kItemKeyStart = 8;
inline constexpr std::size_t kItemKeySize = 12;
inline constexpr std::size_t kItemType = 14;
inline constexpr std::size_t kItemValue = 16;  // value start; value end follows
inline constexpr std::uint32_t kNoParent = 0xFFFFFFFF;
inline constexpr char kTypeValue = 'v';
inline constexpr char kTypeList = 'L';
inline constexpr char kTypeTable = 'H';

// Chunk alignments; keys are packed with none.
inline constexpr std::size_t kTableAlignment = 4;
inline constexpr std::size_t kValueAlignment = 8;
inline constexpr std::size_t kListAlignment = 4;
inline constexpr std::size_t kListEntrySize = 4;  // one 32-bit item index

inline constexpr std::size_t kMaxKeySize = 0xFFFF;
inline constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFF;

// The djb hash starts here; each key byte c, taken as a signed 8-bit number,
// makes h = h·33 + c modulo 2^32.
inline constexpr std::uint32_t kHashSeed = 5381;

constexpr std::uint32_t hash_step(std::uint32_t hash, unsigned char byte) {
  return hash * 33 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
}

inline std::uint16_t get_le16(const unsigned char *bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t get_le32(const unsigned char *bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace gvdb::layout
