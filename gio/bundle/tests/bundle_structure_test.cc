// The structure check on real bundles, their truncations and damaged copies;
// whatever passes the check is then read in full by GIO's resource reader.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bundle_structure.h"
#include "gvdb/gvdb_layout.h"
#include "gvdb/tests/gvdb_test_reader.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using namespace gvdb::layout;

// The span borrows the string's buffer, so the string must outlive it and must not be resized
// while the span is in use.
std::span<const std::byte> as_bytes(const std::string &image) {
  return {reinterpret_cast<const std::byte *>(image.data()), image.size()};
}

// With no error given, a throwaway string stands in, so the checker is handed a real string on
// both routes.
bool check(const std::string &image, std::string *error = nullptr) {
  std::string ignored;
  return bundle::check_bundle_structure(as_bytes(image), error != nullptr ? error : &ignored);
}

// Lists every directory and reads every entry the way rbundle does; the
// number of entries reached, or -1 when a listing failed.
int walk(GResource *resource, const std::string &path, int depth = 0) {
  // GIO ends the name of a child directory with "/", so path plus child is a full path for both
  // kinds of child, and a directory's can be passed on as the next path.
  g_auto(GStrv) children =
      g_resource_enumerate_children(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (children == nullptr) return -1;
  int entries = 0;
  for (gchar **child = children; *child != nullptr; ++child) {
    const std::string full = path + *child;
    // EXPECT_LE records the failure but lets the function run on, so the return below it is what
    // ends the recursion when a directory leads back to itself.
    EXPECT_LE(static_cast<std::size_t>(depth), bundle::kMaxBundleDepth) << full;
    if (static_cast<std::size_t>(depth) > bundle::kMaxBundleDepth) return -1;
    gsize size = 0;
    guint32 flags = 0;
    // Only an entry has info. A directory makes this call fail, which sends it to the recursive
    // branch.
    if (g_resource_get_info(resource, full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags,
                            nullptr)) {
      // The result is not looked at: the call is made so that GIO goes through the entry's bytes
      // and inflates a compressed one.
      g_autoptr(GBytes) data =
          g_resource_lookup_data(resource, full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
      ++entries;
    } else {
      const int below = walk(resource, full, depth + 1);
      if (below < 0) return -1;
      entries += below;
    }
  }
  return entries;
}

// Returns the number of entries, or -1 both when GIO refuses the image and when a listing inside
// it fails. g_bytes_new copies the image, so GIO works on memory of its own.
int read_with_gio(const std::string &image) {
  g_autoptr(GBytes) bytes = g_bytes_new(image.data(), image.size());
  g_autoptr(GResource) resource = g_resource_new_from_data(bytes, nullptr);
  if (resource == nullptr) return -1;
  return walk(resource, "/");
}

// Stores the low byte first: 999 is 0x3E7 and becomes E7 03 00 00. The image is not grown, so
// offset + 4 must lie within it.
void put32(std::string &image, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>(value >> (8 * i));
}

// Takes the full key, such as "/org/x/z/", not the part an item stores. The cast keeps bytes above
// 127 from entering the hash as negative numbers.
std::uint32_t djb(std::string_view key) {
  std::uint32_t hash = kHashSeed;
  for (char c : key) hash = hash_step(hash, static_cast<unsigned char>(c));
  return hash;
}

// A bundle written by bundle-build: nested directories, a compressed entry,
// a binary one and an empty one.
class BundleStructureTest : public testing::Test {
 protected:
  void SetUp() override {
    // The length 8 is spelled out because the text starts with a NUL. The literal is split after
    // \xff because the "e" of "end" would otherwise be read as another hex digit.
    tlx::test::write_file(dir_ / "bin.dat", std::string("\0\r\n\xff" "end\n", 8));
    tlx::test::write_file(dir_ / "big.txt", std::string(3000, 'z'));
    tlx::test::write_file(dir_ / "empty", "");
    tlx::test::write_file(dir_ / "app.rbundle.xml",
                          "<rbundles><rbundle prefix=\"/org/x\">"
                          "<file alias=\"a/bin\">bin.dat</file>"
                          "<file alias=\"a/deep/big\" compressed=\"true\">big.txt</file>"
                          "<file alias=\"ab\">bin.dat</file>"
                          "<file alias=\"zz\">empty</file>"
                          "</rbundle></rbundles>");
    tlx::test::RunOptions options;
    options.cwd = dir_.path();
    const auto r = tlx::test::run_program(PROGRAM_BUNDLE_BUILD, {"app.rbundle.xml"}, options);
    // A fatal failure here also keeps the test body from running, so no test works on an empty
    // image_.
    ASSERT_EQ(r.status, 0) << r.err;
    image_ = tlx::test::read_file(dir_ / "app.rbundle");
    // Parsed once, from the undamaged image. The damage done by the tests overwrites bytes in
    // place, so these offsets also fit the copies.
    root_ = gvdb_test::read_root(image_);
    root_start_ = gvdb_test::get32(image_, kRootOffset);
  }

  // The index of the item whose full key is key.
  std::uint32_t index_of(const std::string &key) const {
    // A key that is not found fails the test but still returns 0, so the caller goes on with item
    // 0.
    for (std::uint32_t i = 0; i < root_.items.size(); ++i)
      if (full_key(i) == key) return i;
    ADD_FAILURE() << "no item " << key;
    return 0;
  }
  // An item stores only its own part of the name, so the parents' parts are put in front: "/" +
  // "org/" + "x/" + "ab". The recursion ends because root_ comes from the intact image, where each
  // chain reaches an item without a parent.
  std::string full_key(std::uint32_t i) const {
    const auto &item = root_.items[i];
    return (item.parent == kNoParent ? "" : full_key(item.parent)) + item.stored_key;
  }
  // The file offset of item i's field.
  std::size_t field(std::uint32_t i, std::size_t offset) const {
    // The items follow the table header and the buckets. The sum leaves no room for bloom words,
    // so it holds for a root table that has none.
    return root_start_ + kTableHeaderSize + kBucketSize * root_.bucket_starts.size() + kItemSize * i +
           offset;
  }

  tlx::test::TempDir dir_;
  std::string image_;
  gvdb_test::ReadTable root_;
  std::uint32_t root_start_ = 0;
};

TEST_F(BundleStructureTest, AcceptsWhatTheCompilerWritesAndGioReadsIt) {
  std::string error;
  EXPECT_TRUE(check(image_, &error)) << error;
  EXPECT_EQ(read_with_gio(image_), 4);
  // The smallest bundle: an empty root table.
  std::string empty(kHeaderSize, '\0');
  std::memcpy(empty.data(), kSignature, kSignatureSize);
  // The root table is said to span bytes 24 to 32, which the eight bytes appended below fill
  // exactly. Zero buckets and zero items is a legal table.
  put32(empty, kRootOffset, 24);
  put32(empty, kRootOffset + 4, 32);
  empty += std::string("\0\0\0\x28\0\0\0\0", 8);
  EXPECT_TRUE(check(empty, &error)) << error;
}

// The deepest path bundle-build writes is one the check accepts.
TEST_F(BundleStructureTest, AcceptsTheDeepestPathTheCompilerWrites) {
  std::string alias;
  // One "d/" fewer than the limit, since the file name counts as a part too: a limit of 3 gives
  // "d/d/f".
  for (std::size_t i = 1; i < bundle::kMaxBundleDepth; ++i) alias += "d/";
  tlx::test::write_file(dir_ / "deep.rbundle.xml",
                        "<rbundles><rbundle><file alias=\"" + alias + "f\">empty</file></rbundle></rbundles>");
  tlx::test::RunOptions options;
  options.cwd = dir_.path();
  const auto r = tlx::test::run_program(PROGRAM_BUNDLE_BUILD, {"deep.rbundle.xml"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string image = tlx::test::read_file(dir_ / "deep.rbundle");
  std::string error;
  EXPECT_TRUE(check(image, &error)) << error;
  EXPECT_EQ(read_with_gio(image), 1);
}

TEST_F(BundleStructureTest, RefusesEveryTruncation) {
  // Runs from the empty image to one that lacks just its last byte. Each must be refused with a
  // message that is not empty and stays on one line.
  for (std::size_t length = 0; length < image_.size(); ++length) {
    std::string error;
    EXPECT_FALSE(check(image_.substr(0, length), &error)) << length;
    EXPECT_FALSE(error.empty()) << length;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Damage that GIO's reader does not survive, or that makes a lister loop,
// each with the fault the check names.
TEST_F(BundleStructureTest, NamesEachFault) {
  // damage edits a fresh copy of the image, and fault is a piece of the message expected. A case
  // that would upset a second rule as well either repairs it, as with the hash below, or relies on
  // the named fault being reported first.
  struct Case {
    const char *name;
    std::function<void(std::string &)> damage;
    const char *fault;
  };
  const Case cases[] = {
      {"child with an empty name",
       [&](std::string &image) {
         // "/org/" stores "org/"; stored empty, it names its parent "/"
         // again and a lister would go round "/" for ever.
         const std::uint32_t org = index_of("/org/");
         // Clearing one byte is enough: "org/" is four long, so the higher byte of the size is
         // already 0.
         image[field(org, kItemKeySize)] = 0;
         put32(image, field(org, kItemHash), djb("/"));
       },
       "empty name"},
      {"parent chain that loops",
       [&](std::string &image) { put32(image, field(index_of("/"), kItemParent), index_of("/org/x/")); },
       "loops"},
      {"parent outside the table",
       [&](std::string &image) { put32(image, field(index_of("/org/x/ab"), kItemParent), 999); },
       "no other item"},
      {"entry as a parent",
       [&](std::string &image) {
         // The child's hash is left alone although its full key is now "/org/x/abbin", so the
         // parent's kind has to be judged before the hash.
         put32(image, field(index_of("/org/x/a/bin"), kItemParent), index_of("/org/x/ab"));
       },
       "not a directory"},
      {"key past the end",
       [&](std::string &image) { put32(image, field(index_of("/org/x/zz"), kItemKeyStart), 0xFFFFFFF0); },
       "lies outside"},
      {"wrong hash",
       [&](std::string &image) { put32(image, field(index_of("/org/x/zz"), kItemHash), 7); },
       "hash"},
      {"value past the end",
       [&](std::string &image) {
         // An item's value is a start and an end of four bytes each, so + 4 reaches the end, which
         // is put eight bytes beyond the file.
         put32(image, field(index_of("/org/x/zz"), kItemValue + 4), image.size() + 8);
       },
       "lies outside"},
      {"compressed entry claiming 4 GB",
       [&](std::string &image) {
         // The tuple starts with the size field.
         const auto &big = root_.items[index_of("/org/x/a/deep/big")];
         put32(image, big.value_start, 0xFFFFFFF0);
       },
       "claims"},
      {"compressed entry claiming less than it holds",
       [&](std::string &image) {
         const auto &big = root_.items[index_of("/org/x/a/deep/big")];
         // One less than the 3000 bytes of big.txt: a claim that is slightly too small must fail
         // just as a huge one does.
         put32(image, big.value_start, 2999);
       },
       "does not inflate to its size of 2999"},
      {"damaged compressed stream",
       [&](std::string &image) {
         // The stream follows the size, the flags and the array's start.
         const auto &big = root_.items[index_of("/org/x/a/deep/big")];
         // The stream begins at + 8, so this is its fifth byte. XOR with a value other than 0
         // changes the byte whatever it held.
         image[big.value_start + 8 + 4] ^= 0x55;
       },
       "does not inflate"},
      {"uncompressed entry longer than its bytes",
       [&](std::string &image) {
         const auto &bin = root_.items[index_of("/org/x/a/bin")];
         // The entry holds the 8 bytes of bin.dat and a NUL, so a claimed size of 100 cannot agree
         // with it.
         put32(image, bin.value_start, 100);
       },
       "not the size and a NUL"},
      {"entry of another type",
       [&](std::string &image) {
         // "(uuay)" closes the value; "(uusy)" is not a valid one either.
         const auto &zz = root_.items[index_of("/org/x/zz")];
         // Counted back from the end, ")" is at 1, "y" at 2 and "a" at 3, so the "a" is what turns
         // into "s".
         image[zz.value_end - 3] = 's';
       },
       "no \"(uuay)\" entry"},
      {"list naming a child twice",
       [&](std::string &image) {
         const auto &dir = root_.items[index_of("/org/x/a/")];
         // The directory lists "bin" and "deep/", two indices of four bytes. A failed assertion
         // leaves only this lambda, not the whole test.
         ASSERT_EQ(dir.value_end - dir.value_start, 8u);
         put32(image, dir.value_start + 4, gvdb_test::get32(image, dir.value_start));
       },
       "out of order or twice"},
      {"list leaving a child out",
       [&](std::string &image) {
         const std::uint32_t dir = index_of("/org/x/a/");
         // Moving the end back by 4 drops the second index, while both items still name this
         // directory as their parent.
         put32(image, field(dir, kItemValue + 4), root_.items[dir].value_end - 4);
       },
       "lists 1 of its 2 children"},
      {"list naming a stranger",
       [&](std::string &image) {
         const auto &dir = root_.items[index_of("/org/x/a/")];
         // "/org/x/zz" is a real item, but its parent is "/org/x/", one level above this
         // directory.
         put32(image, dir.value_start, index_of("/org/x/zz"));
       },
       "not its child"},
      {"listed item that holds nothing",
       [&](std::string &image) { image[field(index_of("/org/x/zz"), kItemType)] = 0; },
       "no entry or directory"},
      {"entry named as a directory",
       [&](std::string &image) {
         // "/org/x/zz" becomes "/org/x/z/", its hash following, so that
         // only the name is at fault.
         const std::uint32_t zz = index_of("/org/x/zz");
         image[root_.items[zz].key_start + 1] = '/';
         put32(image, field(zz, kItemHash), djb("/org/x/z/"));
       },
       "entry name ends in /"},
      {"nested table",
       [&](std::string &image) { image[field(index_of("/org/x/zz"), kItemType)] = kTypeTable; },
       "nested tables"},
      {"bucket past the items",
       [&](std::string &image) { put32(image, root_start_ + kTableHeaderSize, 1000); },
       "bucket 0"},
      {"bloom words past the table",
       [&](std::string &image) { put32(image, root_start_, kBloomHeader | 0x00FFFFFF); },
       "bloom words"},
      {"version 1", [&](std::string &image) { put32(image, kVersionOffset, 1); }, "version"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the intact image, so damage does not add up from one case to the
    // next.
    std::string image = image_;
    c.damage(image);
    std::string error;
    EXPECT_FALSE(check(image, &error));
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
}

TEST_F(BundleStructureTest, WhatPassesAfterRandomDamageIsReadSafely) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(20270103);
  for (int round = 0; round < 40000; ++round) {
    std::string image = image_;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // Most damage goes where the table is; the rest anywhere.
      const std::size_t span = random() % 2 == 0 ? root_start_ + 8 + 28 * root_.items.size() : image.size();
      // The new byte may equal the old one, so some rounds leave the image intact. Those must pass
      // and list four entries like the original.
      image[random() % span] = static_cast<char>(random());
    }
    std::string error;
    if (check(image, &error)) {
      // What passes lists as the bundle did.
      const int entries = read_with_gio(image);
      // A change inside an uncompressed entry's content can pass the check, but it must not alter
      // how many entries are reached.
      EXPECT_EQ(entries, 4);
      if (entries != 4) {
        // Damage keeps the length, so one index serves both images. The offsets reported show
        // which field the check let through.
        for (std::size_t i = 0; i < image.size(); ++i)
          if (image[i] != image_[i]) ADD_FAILURE() << "changed byte " << i << " of " << image.size();
      }
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
