// Running the readers end to end: the built tlx-run with only the
// plug-ins the readers need, and ffmpeg and ffprobe as the outside makers
// and readers of the files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tlx::test {

class ReaderTest : public testing::Test {
 protected:
  void SetUp() override;

  // tlx-run with the words of a description (split at blanks) after the
  // options; status 0 expected unless told otherwise.
  RunResult launch(const std::vector<std::string> &options, const std::string &description);
  // ffmpeg -v error -y ARGS file; fails the test when ffmpeg fails.
  void make(const std::string &name, std::vector<std::string> args);
  // ffmpeg's decoding of the file into the raw format asked ("s16le", or
  // "framemd5" for the checksums of the video frames).
  std::string decode(const std::string &name, const std::string &format);
  // ffprobe's key=value lines of the entries asked ("stream=a,b",
  // "format_tags", ...).
  std::string probe(const std::string &name, const std::string &entries);
  std::filesystem::path file(const std::string &name) const { return temp_ / name; }
  // Removes a plug-in from the path the tools see.
  void remove_plugin(const std::string &target_path);
  void add_plugin(const std::string &target_path);

  static bool have_ffmpeg();

 private:
  TempDir temp_dir_;
  std::filesystem::path temp_ = temp_dir_.path();
  std::filesystem::path plugins_ = temp_ / "plugins";
};

#define TLX_REQUIRE_FFMPEG()                                                                         \
  do {                                                                                               \
    if (!tlx::test::ReaderTest::have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed"; \
  } while (0)

}  // namespace tlx::test
