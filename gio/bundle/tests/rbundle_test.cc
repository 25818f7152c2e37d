// rbundle on bundles written by bundle-build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gvdb/tests/gvdb_test_reader.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::RunResult;

constexpr const char *kRbundle = PROGRAM_RBUNDLE;

// Compared byte for byte. Asked for with help, the text goes to standard output as it stands;
// after a wrong command line it goes to standard error with one more newline.
constexpr const char *kGeneralUsage =
    "Usage:\n"
    "  rbundle [--section SECTION] COMMAND [ARGS…]\n"
    "\n"
    "Commands:\n"
    "  help                      Show this information\n"
    "  sections                  List resource sections\n"
    "  list                      List resources\n"
    "  details                   List resources with details\n"
    "  extract                   Extract a resource\n"
    "\n"
    "Use “rbundle help COMMAND” to get detailed help.\n\n";

constexpr const char *kListUsage =
    "Usage:\n"
    "  rbundle [--section SECTION] list FILE [PATH]\n"
    "\n"
    "List resources\n"
    "If SECTION is given, only list resources in this section\n"
    "If PATH is given, only list matching resources\n"
    "\n"
    "Arguments:\n"
    "  SECTION   An (optional) elf section name\n"
    "  FILE      An elf file (a binary or a shared library)\n"
    "            or a compiled resource file\n"
    "  PATH      An (optional) resource path (may be partial)\n"
    "\n";

// A bundle with entries below /org/x/a/, a sibling /org/x/ab and one more.
class RbundleTest : public testing::Test {
 protected:
  void SetUp() override {
    // A NUL would end a C string early, and text mode on Windows alters line ends and stops
    // reading at 0x1A, so these nine bytes show whether extraction is binary. The literal is split
    // so that "e" is not taken as part of \x1a.
    tlx::test::write_file(dir_ / "bin.dat", std::string("\0\r\n\xff\x1a" "end\n", 9));
    // Stored once compressed and once not. Its six-digit size fills the size column of details,
    // against which the 9 of bin.dat is padded.
    tlx::test::write_file(dir_ / "big.txt", std::string(123456, 'z'));
    tlx::test::write_file(dir_ / "app.rbundle.xml",
                          "<rbundles><rbundle prefix=\"/org/x\">"
                          "<file alias=\"a/bin\">bin.dat</file>"
                          "<file alias=\"a/deep/big\" compressed=\"true\">big.txt</file>"
                          "<file alias=\"ab\">bin.dat</file>"
                          "<file alias=\"zz\">big.txt</file>"
                          "</rbundle></rbundles>");
    tlx::test::RunOptions options;
    options.cwd = dir_.path();
    const RunResult r = tlx::test::run_program(PROGRAM_BUNDLE_BUILD, {"app.rbundle.xml"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    bundle_ = (dir_ / "app.rbundle").string();
  }

  static RunResult rbundle(const std::vector<std::string> &args) {
    return tlx::test::run_program(kRbundle, args);
  }

  tlx::test::TempDir dir_;
  std::string bundle_;
};

TEST_F(RbundleTest, ListsAndDetailsEntriesUnderAPrefix) {
  struct Case {
    std::vector<std::string> args;
    const char *out;
  };
  // PATH is compared as plain text: "/org/x/a" also matches "/org/x/ab", while "/org/x/a/" keeps
  // to the directory. A prefix that matches nothing is no error. details shows the unpacked size,
  // with c or u for compressed or not, and a section name makes no difference to a bundle file.
  const Case cases[] = {
      {{"list", bundle_}, "/org/x/a/bin\n/org/x/a/deep/big\n/org/x/ab\n/org/x/zz\n"},
      {{"list", bundle_, "/org/x/a"}, "/org/x/a/bin\n/org/x/a/deep/big\n/org/x/ab\n"},
      {{"list", bundle_, "/org/x/a/"}, "/org/x/a/bin\n/org/x/a/deep/big\n"},
      {{"list", bundle_, "/nothing"}, ""},
      {{"details", bundle_, "/org/x/a"},
       "     9 u /org/x/a/bin\n123456 c /org/x/a/deep/big\n     9 u /org/x/ab\n"},
      {{"--section", "s", "details", bundle_, "/org/x/z"}, "123456 u /org/x/zz\n"},
      {{"sections", bundle_}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult r = rbundle(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(RbundleTest, ExtractsTheBytesUnchanged) {
  RunResult r = rbundle({"extract", bundle_, "/org/x/a/bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(tlx::test::BytesEqual(std::string("\0\r\n\xff\x1a" "end\n", 9), r.out));
  r = rbundle({"extract", bundle_, "/org/x/a/deep/big"});
  // The entry is stored compressed, so extract has to inflate it before writing.
  EXPECT_EQ(r.out, std::string(123456, 'z'));
  // A path that is no entry gives nothing.
  for (const char *path : {"/org/x/none", "/org/x/a/"}) {
    // A missing path and a directory are treated alike: no message and status 0, so a caller
    // cannot tell them from an empty entry.
    r = rbundle({"extract", bundle_, path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

TEST_F(RbundleTest, AShortWriteIsAFailure) {
  // Every write to /dev/full fails as if the disk were full. The words after the script become $0
  // and $1, so the paths need no quoting inside it, and exec makes the status seen here that of
  // rbundle itself.
  const RunResult r = tlx::test::run_program(
      "/bin/sh", {"-c", std::string("exec \"$0\" extract \"$1\" /org/x/a/deep/big > /dev/full"),
                  kRbundle, bundle_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Data truncated\n");
}

TEST_F(RbundleTest, AListingThatStandardOutputRefusedIsAFailure) {
  // These listings are only a few lines long and may sit in a buffer until the last flush, so a
  // failure that shows up only there has to count too.
  for (const char *command : {"list", "details"}) {
    const RunResult r = tlx::test::run_program(
        "/bin/sh", {"-c", std::string("exec \"$0\" ") + command + " \"$1\" > /dev/full", kRbundle, bundle_});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err, "Error writing output\n") << command;
  }
}

TEST_F(RbundleTest, ReportsFilesThatAreNoBundle) {
  tlx::test::write_file(dir_ / "text.txt", "not a bundle");
  // /dev/zero shows at its first bytes that it holds no bundle, and is read
  // no further.
  for (const std::string &file : {(dir_ / "text.txt").string(), (dir_ / "missing").string(),
                                  dir_.path().string(), std::string("/dev/zero")}) {
    for (const char *command : {"list", "details", "sections"}) {
      const RunResult r = rbundle({command, file});
      // A file that is not a bundle, even one that is missing, gets a message but status 0, unlike
      // a damaged bundle, which gives 1.
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Don't know how to handle " + file + "\nrbundle is built without elf support\n");
    }
  }
}

// A directory that lists a child with an empty name would have the listing
// go round the same directory for ever; a cut bundle would have GIO read
// past its end. Both are refused before GIO sees them.
TEST_F(RbundleTest, RefusesADamagedBundle) {
  std::string image = tlx::test::read_file(bundle_);
  const std::string cut = (dir_ / "cut.rbundle").string();
  // The first half keeps the signature, so the file is still taken for a bundle and reported as
  // damaged rather than as unknown.
  tlx::test::write_file(cut, image.substr(0, image.size() / 2));
  // "/org/" stores "org/"; stored as empty, with the hash of "/", it is
  // listed as a child of "/" named "".
  const gvdb_test::ReadTable root = gvdb_test::read_root(image);
  // The root table's start is stored at byte 16. Its 8-byte header and 4 bytes for each bucket
  // come before the first item.
  const size_t items = gvdb_test::get32(image, 16) + 8 + 4 * root.bucket_starts.size();
  size_t org = 0;
  while (org < root.items.size() && root.items[org].stored_key != "org/") ++org;
  // The search stops at the number of items when nothing matches, and the writes below would then
  // land outside the item.
  ASSERT_LT(org, root.items.size());
  // Items are 24 bytes each with the key size at byte 12. Clearing its low byte makes the
  // four-long key empty.
  image[items + 24 * org + 12] = 0;
  // One step of the hash from its seed: 5381 * 33 + 47 is 177620, stored below with the low byte
  // first as D4 B5 02 00.
  const uint32_t slash_hash = 5381 * 33 + '/';
  for (int i = 0; i < 4; ++i) image[items + 24 * org + i] = static_cast<char>(slash_hash >> (8 * i));
  const std::string looping = (dir_ / "looping.rbundle").string();
  tlx::test::write_file(looping, image);
  for (const std::string &file : {cut, looping}) {
    for (const char *command : {"list", "details", "sections"}) {
      tlx::test::RunOptions options;
      // A listing that went round for ever would hang the test, so after ten seconds it is stopped
      // and shows up as timed_out.
      options.timeout = std::chrono::milliseconds(10000);
      const RunResult r = tlx::test::run_program(kRbundle, {command, file}, options);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 1) << file;
      EXPECT_EQ(r.out, "");
      // rfind with position 0 matches only at the start, so the message must open with the file
      // name as it was given.
      EXPECT_EQ(r.err.rfind(file + ": damaged bundle: ", 0), 0u) << r.err;
    }
  }
}

// Needs no bundle, as every case ends before a file would be opened.
TEST(RbundleUsage, ExplainsEachCommand) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string extract_usage =
      "Usage:\n  rbundle [--section SECTION] extract FILE PATH\n\nExtract a resource file to stdout\n\n"
      "Arguments:\n  SECTION   An (optional) elf section name\n"
      "  FILE      An elf file (a binary or a shared library)\n            or a compiled resource file\n"
      "  PATH      A resource path\n\n";
  const std::string sections_usage =
      "Usage:\n  rbundle sections FILE\n\nList sections containing resources in an elf FILE\n\n"
      "Arguments:\n  FILE      An elf file (a binary or a shared library)\n\n";
  const std::string help_usage =
      "Usage:\n  rbundle help [COMMAND]\n\nPrint help\n\n"
      "Arguments:\n  COMMAND   The (optional) command to explain\n\n";
  // Too few and too many arguments both bring up the usage of the command in question. In the last
  // case no command follows the section name, so "--section" itself is taken for the command and
  // refused.
  const Case cases[] = {
      {{}, 1, "", std::string(kGeneralUsage) + "\n"},
      {{"help"}, 0, kGeneralUsage, ""},
      {{"help", "list"}, 0, kListUsage, ""},
      {{"help", "sections"}, 0, sections_usage, ""},
      {{"help", "help"}, 0, help_usage, ""},
      {{"help", "frob"}, 1, "", "Unknown command frob\n\n" + std::string(kGeneralUsage) + "\n"},
      {{"extract", "file"}, 1, "", extract_usage + "\n"},
      {{"list"}, 1, "", std::string(kListUsage) + "\n"},
      {{"list", "a", "b", "c"}, 1, "", std::string(kListUsage) + "\n"},
      {{"--section", "x"}, 1, "",
       "Unknown command --section\n\n" + std::string(kGeneralUsage) + "\n"},
  };
  for (const auto &c : cases) {
    // The first case has no arguments, and args[0] must not be touched there.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back());
    const RunResult r = tlx::test::run_program(kRbundle, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
