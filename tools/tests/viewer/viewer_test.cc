// tlx-viewer's command line: version, usage, option errors and play-list
// files. Whole outputs and exit statuses are compared.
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

class ViewerTest : public testing::Test {
 protected:
  RunResult viewer(const std::vector<std::string> &args) { return tlx::test::run_viewer(temp_.path(), args); }

  tlx::test::TempDir temp_;
};

TEST_F(ViewerTest, VersionLines) {
  const RunResult r = viewer({"--version"});
  EXPECT_EQ(r.out, "tlx-viewer version 1.28.8.1\nTelixa 1.28.8\nUnknown package origin\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(ViewerTest, NoInputPrintsTheUsage) {
  const std::string usage =
      "Usage: tlx-viewer FILE1|URI1 [FILE2|URI2] [FILE3|URI3] ...\n\n"
      "You must provide at least one filename or URI to play.\n\n";
  tlx::test::write_file(temp_.path() / "empty.txt", "");
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"--playlist", "empty.txt"}}) {
    const RunResult r = viewer(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(ViewerTest, OptionErrorGoesToStandardOutputEvenWhenQuiet) {
  // GLib puts the option values back after a failed parse, so "-q" is not in force yet.
  const RunResult r = viewer({"-q", "--volume=loud", "a.wav"});
  EXPECT_EQ(r.out, "Error initializing: Cannot parse double value “loud” for --volume\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(ViewerTest, AnUnreadablePlaylistIsReported) {
  const RunResult r = viewer({"--playlist", "nowhere.txt", "--use-playbin2", "--no-interactive"});
  EXPECT_NE(r.err.find("Could not read playlist: "), std::string::npos) << r.err;
}

}  // namespace
