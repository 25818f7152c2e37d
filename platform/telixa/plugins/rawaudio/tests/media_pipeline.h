// End-to-end runs of media pipelines: the built tlx-run plays a
// description with the media plug-ins of the build tree only, and outside
// programs (ffprobe, ffmpeg, Python's wave module) read what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tlx::test {

class MediaPipelineTest : public testing::Test {
 protected:
  void SetUp() override;

  // Runs tlx-run with the words of a description (split at blanks).
  RunResult launch(const std::string &description);
  // Runs it and fails the test unless it ends with status 0 and no error
  // or warning.
  void play(const std::string &description);
  // The file's path in the test's directory.
  std::filesystem::path file(const std::string &name) const { return temp_ / name; }

  // ffprobe's "key=value" lines for the entries asked (-show_entries), one
  // map per stream; -count_frames when frames is set.
  std::map<std::string, std::string> probe_stream(const std::filesystem::path &path, const std::string &entries,
                                                  bool count_frames = false);
  // ffmpeg's decoding of the file as raw bytes in the raw format asked
  // ("f64le" for audio samples as doubles, or a pixel format for video).
  std::string decode_audio(const std::filesystem::path &path);
  std::string decode_video(const std::filesystem::path &path, const std::string &pix_fmt);
  // Python's wave module on the file: "channels rate frames width".
  std::string read_with_wave(const std::filesystem::path &path);
  // ffmpeg with args, in the test's directory; fails the test unless it
  // ends with status 0.
  void run_ffmpeg(const std::vector<std::string> &args);

  static bool have_program(const std::string &name);

 private:
  TempDir temp_dir_;
  std::filesystem::path temp_ = temp_dir_.path();
  std::filesystem::path plugins_ = temp_ / "plugins";
};

// Skips the test when the outside readers are not installed.
#define TLX_REQUIRE_MEDIA_READERS()                                                       \
  do {                                                                                    \
    if (!tlx::test::MediaPipelineTest::have_program("ffmpeg") ||                          \
        !tlx::test::MediaPipelineTest::have_program("ffprobe"))                           \
      GTEST_SKIP() << "ffmpeg and ffprobe are not installed: nothing to read the output"; \
  } while (0)

// The samples of a decoded f64le stream.
std::vector<double> as_doubles(const std::string &bytes);

}  // namespace tlx::test
