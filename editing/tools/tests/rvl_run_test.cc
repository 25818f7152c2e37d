// rvl-run's command line and projects: the help, option errors, the
// transition list, the action types, saving a timeline without playing it,
// loading projects (and what a failed load leaves alone), and fatal errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rvl_run_support.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::RunResult;

// Expected at the start of the output in runs that get as far as preparing a timeline or listing
// the transitions, because their standard input is not a terminal. The help, the action types and
// option errors come without it.
constexpr const char *kNoKeyboard = "Interactive keyboard handling in terminal not available.\n";

// Reads a project back with xml.etree: one line per track and per clip.
constexpr const char *kProjectSummary = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for t in root.iter('track'):
    print('track', t.get('type'))
for c in root.iter('clip'):
    print('clip', c.get('asset').rsplit('/', 1)[-1], c.get('start'), c.get('duration'))
)";

// The directory lives as long as the test and is the working directory of each run, so a project
// saved by one run can be loaded by the next under the same bare name.
class RvlRunTest : public testing::Test {
 protected:
  RunResult rvl(const std::vector<std::string> &args) { return rvl::test::run_rvl(temp_.path(), args); }
  std::string path(const std::string &name) const { return (temp_.path() / name).string(); }
  // Reads the file with Python's own XML parser, so a project is checked by something other than
  // the program that wrote it. Tracks are listed before clips, whatever their order in the file.
  std::string project_summary(const std::string &name) const {
    return rvl::test::python(kProjectSummary, {path(name)});
  }

  tlx::test::TempDir temp_;
};

TEST_F(RvlRunTest, WithoutWorkPrintsTheHelpAndFails) {
  const RunResult r = rvl({});
  const std::string start =
      "Usage:\n"
      "  rvl-run [OPTION\u2026] - plays or renders a timeline.\n"
      "\n"
      "  `rvl-run` creates a multimedia timeline and plays it back,\n"
      "  or renders it to the specified format.\n"
      "\n"
      "  It can load a timeline from an existing project, or create one\n"
      "  using the 'Timeline description format', specified in the section\n"
      "  of the same name.\n"
      "\n"
      "  Updating an existing project can be done through `--set-scenario`\n"
      "  if rvl-run has been compiled with tlx-qa, see\n"
      "  `rvl-run --inspect-action-type` for the available commands.\n"
      "\n"
      "  By default, rvl-run is in \"playback-mode\".\n"
      "\n"
      "Timeline description format:\n"
      "\n"
      "  +track audio|video";
  // Only the beginning is compared word for word; the option groups further down are searched by
  // their headings. If the output is shorter than expected, substr gives what there is and the
  // comparison fails normally.
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  for (const char *group : {"\nProject Options\n", "\nRendering Options\n", "\nPlayback Options\n",
                            "\nInformative Options\n", "  --set-scenario=<scenario_name>"}) {
    EXPECT_NE(r.out.find(group), std::string::npos) << group;
  }
  EXPECT_EQ(r.err, "");
  // The same text that "help" prints counts as a failure here because nothing was asked for;
  // asking for help explicitly ends with 0.
  EXPECT_EQ(r.status, 1);
}

TEST_F(RvlRunTest, HelpWithTopicsEndsTheHelpWithThem) {
  const RunResult r = rvl({"help", "transition"});
  const std::string topic =
      "Timeline description format:\n"
      "\n"
      "  Transitions between overlapping video clips, by name:\n";
  EXPECT_NE(r.out.find(topic), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("+track audio|video"), std::string::npos) << r.out;  // no other topic
  EXPECT_EQ(r.status, 0);
}

TEST_F(RvlRunTest, OptionErrorsEndWithStatusOne) {
  // a.wav is not made: the option is refused before any clip is looked at, so the missing file
  // must not show up in the errors. Standard output stays empty for the same reason.
  const RunResult r = rvl({"--track-types=sideways", "+clip", "a.wav"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error initializing: Invalid track types: sideways\n\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(RvlRunTest, ListsTheTransitionsWithoutATimeline) {
  const RunResult r = rvl({"--list-transitions"});
  EXPECT_EQ(r.out, std::string(kNoKeyboard) +
                       "none\ncrossfade\nwipe-left\nwipe-right\nwipe-up\nwipe-down\nslide-left\nslide-right\n"
                       "push-left\npush-right\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(RvlRunTest, InspectActionTypesListsTheEditingActions) {
  const RunResult r = rvl({"--inspect-action-type"});
  // The list is in alphabetical order, with the origin of each type in parentheses, so an added or
  // renamed action has to be entered here at its sorted place.
  EXPECT_EQ(r.out,
            "Available action types:\n"
            "  add-clip (rvl)\n  add-layer (rvl)\n  commit (rvl)\n  edit-clip (rvl)\n  eos (core)\n"
            "  pause (core)\n  play (core)\n  remove-clip (rvl)\n  remove-layer (rvl)\n  seek (core)\n"
            "  serialize-project (rvl)\n  set-property (core)\n  set-state (core)\n  stop (core)\n"
            "  wait (core)\n");
  EXPECT_EQ(r.status, 0);
  // A name that is not a type is reported, and the status stays 0.
  const RunResult unknown = rvl({"--inspect-action-type", "commit", "no-such-action"});
  EXPECT_NE(unknown.out.find("Action type: commit\n"), std::string::npos) << unknown.out;
  EXPECT_NE(unknown.err.find("no-such-action"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.status, 0);
}

TEST_F(RvlRunTest, SaveOnlyWritesTheTimelineWithoutPlayingIt) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  rvl::test::make_tone(temp_.path(), "b.wav", 2, 880);
  const RunResult r = rvl({"+clip", "a.wav", "+clip", "b.wav", "--save-only", "p.rvlp"});
  // The target was given as a relative name but is reported as an absolute URI. Nothing else may
  // be printed, neither a timeline description nor "Done", because nothing plays.
  EXPECT_EQ(r.out, std::string(kNoKeyboard) + "\nSaving project to file://" + path("p.rvlp") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Both tracks are saved although the clips have only sound. The second clip starts at 1000000000
  // ns, the end of the first.
  EXPECT_EQ(project_summary("p.rvlp"),
            "track audio\ntrack video\nclip a.wav 0 1000000000\nclip b.wav 1000000000 2000000000\n");
}

TEST_F(RvlRunTest, TrackTypesChooseTheTracksOfTheDescription) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  const RunResult r = rvl({"-t", "audio", "+clip", "a.wav", "--save-only", "p.rvlp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(project_summary("p.rvlp"), "track audio\nclip a.wav 0 1000000000\n");
}

TEST_F(RvlRunTest, LoadingAndSavingTheSameProjectKeepsIt) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  rvl::test::make_tone(temp_.path(), "b.wav", 2, 880);
  ASSERT_EQ(rvl({"+clip", "a.wav", "+clip", "b.wav", "--save-only", "p.rvlp"}).status, 0);
  // Read before the second run, because that run loads the project and writes to the same file.
  const std::string before = tlx::test::read_file(temp_.path() / "p.rvlp");
  const RunResult r = rvl({"--load", "p.rvlp", "--save-only", "p.rvlp"});
  // The project is named as typed when it is loaded, but as a full URI when it is saved.
  EXPECT_EQ(r.out, std::string(kNoKeyboard) + "Loading project from : p.rvlp\n\nSaving project to file://" +
                       path("p.rvlp") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Comparing bytes and not summaries also catches a change in layout, order or attributes that
  // the summary does not print.
  EXPECT_TRUE(tlx::test::BytesEqual(before, tlx::test::read_file(temp_.path() / "p.rvlp")));
}

TEST_F(RvlRunTest, LoadedProjectIsSavedWhereSaveOnlyAsks) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  ASSERT_EQ(rvl({"+clip", "a.wav", "--save-only", "p.rvlp"}).status, 0);
  const RunResult r = rvl({"--load", "p.rvlp", "--save-only", "copy.rvlp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(project_summary("copy.rvlp"), project_summary("p.rvlp"));
}

// A project that does not load is never overwritten, nor is a save target
// written with an empty timeline.
TEST_F(RvlRunTest, AFailedLoadSavesNothing) {
  // error is only the beginning of the expected message, since the rest can be the wording of a
  // parser or of the system.
  struct Case {
    std::vector<std::string> args;
    std::string error;
    const char *untouched;  // a file that must keep its bytes
  };
  // The elements are opened but never closed, so the file exists and can be read, yet fails as
  // XML.
  tlx::test::write_file(temp_.path() / "broken.rvlp", "<rvl-project version=\"1\"><timeline>");
  // Deliberately not a project, so saving any timeline over it, even an empty one, would change
  // its content.
  tlx::test::write_file(temp_.path() / "keep.rvlp", "mine\n");
  // A missing project, a broken one that is also its own save target, and a timeline from the
  // command line whose clip does not exist. The last shows that the rule holds without --load too.
  const Case cases[] = {
      {{"--load", "nowhere.rvlp", "--save-only", "keep.rvlp"},
       "Error loading timeline: 'Failed to open file \u201c" + path("nowhere.rvlp") +
           "\u201d: No such file or directory'\n\n",
       "keep.rvlp"},
      {{"--load", "broken.rvlp", "--save-only", "broken.rvlp"}, "Error loading timeline: '", "broken.rvlp"},
      {{"+clip", "nowhere.wav", "--save-only", "keep.rvlp"},
       "Error loading asset file://" + path("nowhere.wav") + ": ", "keep.rvlp"},
  };
  for (const Case &c : cases) {
    const std::string before = tlx::test::read_file(temp_.path() / c.untouched);
    const RunResult r = rvl(c.args);
    EXPECT_EQ(r.err.substr(0, c.error.size()), c.error) << r.err;
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(tlx::test::read_file(temp_.path() / c.untouched), before) << c.args[1];
  }
}

TEST_F(RvlRunTest, ASaveThatFailsIsReportedOnce) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  // The directory "nowhere" does not exist, so the timeline is built and only the writing fails.
  // The "Saving project" line therefore still appears on standard output.
  const RunResult r = rvl({"+clip", "a.wav", "--save-only", path("nowhere/p.rvlp")});
  const std::string uri = "file://" + path("nowhere/p.rvlp");
  EXPECT_EQ(r.out, std::string(kNoKeyboard) + "\nSaving project to " + uri + "\n");
  const std::string error = "Could not save project to " + uri + ": ";
  EXPECT_EQ(r.err.substr(0, error.size()), error) << r.err;
  // The search starts behind the first message, so it finds only a second report of the same
  // failure.
  EXPECT_EQ(r.err.find("Could not save", error.size()), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);
}

// Fatal errors print GLib's error line and end with status 1, not a signal.
TEST_F(RvlRunTest, FatalErrorsEndWithStatusOne) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  // Makes the project that the --load case below needs; the other cases build their timeline from
  // a.wav.
  ASSERT_EQ(rvl({"+clip", "a.wav", "--save-only", "p.rvlp"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> err;  // in this order
  };
  // The three bad container profiles fail at different stages: "nonsense" cannot be parsed,
  // "audio/x-raw" can but is no container, and the last is a container that already lists a
  // stream. Each has its own message and then the common one about the rendering details.
  const Case cases[] = {
      {{"+clip", "a.wav", "-o", "out.wav", "--format", "nonsense"},
       {"Invalid format specified: nonsense\n", "rvl-run-ERROR **", "Failed to setup rendering details\n"}},
      {{"--load", "p.rvlp", "--video-caps", "not caps (", "--mute"},
       {"rvl-run-ERROR **", "Could not create caps for video from: not caps (\n"}},
      {{"+clip", "a.wav", "-o", "out.mkv", "--container-profile", "nonsense"},
       {"Failed to parse container profile nonsense\n", "Failed to setup rendering details\n"}},
      {{"+clip", "a.wav", "-o", "out.mkv", "--container-profile", "audio/x-raw"},
       {"Top level profile should be container profile\n", "Failed to setup rendering details\n"}},
      {{"+clip", "a.wav", "-o", "out.mkv", "--container-profile", "video/x-matroska:audio/x-raw"},
       {"--container-profile cannot contain children profiles\n", "Failed to setup rendering details\n"}},
      {{"+clip", "a.wav", "-o", "out.wav", "--profile-from", "nobody"},
       {"\nERROR: can't create profile from named clip, no such clip nobody\n\n",
        "Failed to set user options on timeline\n"}},
  };
  for (const Case &c : cases) {
    const RunResult r = rvl(c.args);
    size_t at = 0;
    for (const std::string &part : c.err) {
      // Each search starts where the previous part was found, so the parts must appear in the
      // listed order, with any other text between them. The assertion ends the test at the first
      // missing part, before npos could be used as a starting point.
      at = r.err.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n" << r.err;
    }
    EXPECT_EQ(r.status, 1) << r.err;
  }
}

}  // namespace
