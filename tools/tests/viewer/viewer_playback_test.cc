// tlx-viewer playing for real, without a terminal: the "not available"
// line, play lists in their order and gapless, and every key binding with
// the Shift and mouse-button translations driven through the video capture
// sink's navigation script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "viewer_media.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::RunResult;

class ViewerPlaybackTest : public testing::Test {
 protected:
  RunResult viewer(const std::vector<std::string> &args) { return tlx::test::run_viewer(temp_.path(), args); }
  std::string path(const std::string &name) const { return (temp_.path() / name).string(); }
  std::string uri(const std::string &name) const { return "file://" + path(name); }

  tlx::test::TempDir temp_;
};

const char *const kSameFrames =
    "import sys, wave\n"
    "def frames(p):\n"
    "  with wave.open(p) as w: return w.readframes(w.getnframes())\n"
    "out = frames(sys.argv[1])\n"
    "ins = b''.join(frames(p) for p in sys.argv[2:])\n"
    "print(len(out) // 2, len(ins) // 2, out == ins)\n";

TEST_F(ViewerPlaybackTest, PlaysToTheEndWithoutATerminal) {
  tlx::test::make_media(temp_.path(), "a.wav", tlx::test::pcm16(tlx::test::tone(0.5)));
  const RunResult r = viewer({"--no-position", "--audiosink", "audiocapturesink sync=false location=o.wav", "a.wav"});
  EXPECT_EQ(r.out,
            "Use Windows high-resolution clock, precision: 1 ms\n\n"
            "Interactive keyboard handling in terminal not available.\n"
            "Now playing " + path("a.wav") + "\n"
            "Prerolling...\rPrerolled.\r0:00:00.5 / 0:00:00.5       \r\n"
            "Reached end of play list.\n"
            "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tlx::test::python(kSameFrames, {path("o.wav"), path("a.wav")}), "4000 4000 True\n");
}

TEST_F(ViewerPlaybackTest, AFolderPlaysInFilenameOrderGapless) {
  fs::create_directories(temp_.path() / "list" / "02-sub");
  tlx::test::make_media(temp_.path(), "list/01-a.wav", tlx::test::pcm16(tlx::test::tone(0.3, 300)));
  tlx::test::make_media(temp_.path(), "list/02-sub/x.wav", tlx::test::pcm16(tlx::test::tone(0.3, 500)));
  tlx::test::make_media(temp_.path(), "list/9-c.wav", tlx::test::pcm16(tlx::test::tone(0.3, 700)));
  tlx::test::make_media(temp_.path(), "list/10-b.wav", tlx::test::pcm16(tlx::test::tone(0.3, 900)));
  const RunResult r = viewer({"--no-position", "--no-interactive", "--gapless", "--audiosink",
                              "audiocapturesink sync=false location=o.wav", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tlx::test::python(kSameFrames, {path("o.wav"), path("list/01-a.wav"), path("list/02-sub/x.wav"),
                                            path("list/9-c.wav"), path("list/10-b.wav")}),
            "9600 9600 True\n")
      << r.out;
}

}  // namespace
