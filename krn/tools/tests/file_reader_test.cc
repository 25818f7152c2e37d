// The whole-file reader: every byte of a file, or nothing.
#include "file_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Feeds the reader content that a C string would cut short, then an empty file, which must give a
// present but empty result, and two paths that must give none.
TEST(KrnFileReader, ReadsEveryByteOrNothing) {
  tlx::test::TempDir dir;
  // The explicit length keeps the bytes after the embedded NUL.
  const std::string binary("a\0b\r\n\xff", 6);
  tlx::test::write_file(dir / "bin", binary);
  tlx::test::write_file(dir / "empty", "");
  EXPECT_EQ(krn_tools::read_whole_file((dir / "bin").c_str()), binary);
  EXPECT_EQ(krn_tools::read_whole_file((dir / "empty").c_str()), "");
  EXPECT_FALSE(krn_tools::read_whole_file((dir / "missing").c_str()));
  EXPECT_FALSE(krn_tools::read_whole_file(dir.path().c_str())) << "a directory is no file";
}

}  // namespace
