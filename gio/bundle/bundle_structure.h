// Checking a bundle's bytes before GIO's resource reader sees them. That
// reader trusts the file it is given: a damaged table can send it outside the
// file, into a parent chain that loops, or (through a child with an empty
// name) send a lister round the same directory for ever. The check refuses
// every such file, so that what passes can be read safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bundle {

// The deepest parent chain accepted: the number of directory levels above
// an entry. GIO follows the chain by recursion on every lookup.
inline constexpr std::size_t kMaxBundleDepth = 1024;

// Deflate never expands data more than this many times; a compressed entry
// that claims a larger size would only make the reader allocate for nothing.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

// Whether data starts with one of the two GVDB signatures: a file without one
// is no bundle at all, one with one is a bundle, whole or damaged.
bool has_bundle_signature(std::span<const std::byte> data);

// True when no fault was found in data as a bundle (a GVDB file of resource
// entries and directory lists); false with *error naming the first fault,
// in one line. Rules, each one check:
//   1. the header is whole, carries a signature and version 0;
//   2. every table, key, value and child list lies inside the file and is
//      aligned as its kind must be; table sizes leave no rest;
//   3. bucket starts rise and stay within the items;
//   4. keys hold no NUL byte; an item with a parent stores a non-empty key;
//   5. parent indices name other items of the table, the parent is a
//      directory list, and no chain loops or passes kMaxBundleDepth;
//   6. each item's hash is that of its full key and it stands in the bucket
//      the hash selects;
//   7. an entry ('v') holds a "(uuay)" tuple in normal form whose size
//      matches its bytes: the size plus a NUL, or, compressed, one whole
//      zlib stream that inflates to the size (at most kMaxInflateRatio
//      times the stream);
//   8. a directory ('L') lists all the entries and directories whose
//      parent it is and no other item, each once, in ascending order of
//      their names; directory names end in "/", entry names do not;
//   9. an item is an entry, a directory or empty: bundles hold no nested
//      tables.
bool check_bundle_structure(std::span<const std::byte> data, std::string *error);

}  // namespace bundle
