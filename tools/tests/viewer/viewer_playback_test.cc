// tlx-viewer playing for real, without a terminal: the "not available"
// line, play lists in their order and gapless, and every key binding with
// the Shift and mouse-button translations driven through the video capture
// sink's navigation script.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "viewer_keys.h"
#include "viewer_media.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::RunResult;

// Runs the built viewer in a temporary folder and judges playback by its exit status, its printed
// text and the files that capture sinks write. Audio tests give their inputs distinct tones, then
// have a short Python program join the input samples and compare them with the captured ones, so
// lost, repeated or reordered sound shows up. Window tests write a script of timed key and button
// events that the video sink plays back. Media and scripts have to exist before the viewer starts,
// and a captured file is read after the viewer has ended.
class ViewerPlaybackTest : public testing::Test {
 protected:
  RunResult viewer(const std::vector<std::string> &args) { return tlx::test::run_viewer(temp_.path(), args); }
  std::string path(const std::string &name) const { return (temp_.path() / name).string(); }
  // The path begins with a slash, which gives the three slashes of a local file URI. Nothing is
  // percent-escaped, so this suits only plain names.
  std::string uri(const std::string &name) const { return "file://" + path(name); }

  tlx::test::TempDir temp_;
};

// The first argument is the captured file, the rest are the inputs in the order they should have
// played. Only sample data is compared, not headers. The byte counts are halved because a mono
// 16-bit sample takes two bytes.
const char *const kSameFrames =
    "import sys, wave\n"
    "def frames(p):\n"
    "  with wave.open(p) as w: return w.readframes(w.getnframes())\n"
    "out = frames(sys.argv[1])\n"
    "ins = b''.join(frames(p) for p in sys.argv[2:])\n"
    "print(len(out) // 2, len(ins) // 2, out == ins)\n";

TEST_F(ViewerPlaybackTest, PlaysToTheEndWithoutATerminal) {
  tlx::test::make_media(temp_.path(), "a.wav", tlx::test::pcm16(tlx::test::tone(0.5)));
  // Interactive mode is left on, which is why the line about the missing keyboard is expected
  // below; runs with --no-interactive do not print it.
  const RunResult r = viewer({"--no-position", "--audiosink", "audiocapturesink sync=false location=o.wav", "a.wav"});
  EXPECT_EQ(r.out,
            "Use Windows high-resolution clock, precision: 1 ms\n\n"
            "Interactive keyboard handling in terminal not available.\n"
            "Now playing " + path("a.wav") + "\n"
            "Prerolling...\rPrerolled.\r0:00:00.5 / 0:00:00.5       \r\n"
            "Reached end of play list.\n"
            "\n");
  EXPECT_EQ(r.status, 0);
  // Half a second at 8000 samples a second is 4000 samples.
  EXPECT_EQ(tlx::test::python(kSameFrames, {path("o.wav"), path("a.wav")}), "4000 4000 True\n");
}

TEST_F(ViewerPlaybackTest, AFolderPlaysInFilenameOrderGapless) {
  fs::create_directories(temp_.path() / "list" / "02-sub");
  // The names tell number-aware order from plain text order, which would put 10-b.wav before
  // 9-c.wav. The folder takes its place among the files by its own name. Each entry has its own
  // frequency, so a swap changes the samples.
  tlx::test::make_media(temp_.path(), "list/01-a.wav", tlx::test::pcm16(tlx::test::tone(0.3, 300)));
  tlx::test::make_media(temp_.path(), "list/02-sub/x.wav", tlx::test::pcm16(tlx::test::tone(0.3, 500)));
  tlx::test::make_media(temp_.path(), "list/9-c.wav", tlx::test::pcm16(tlx::test::tone(0.3, 700)));
  tlx::test::make_media(temp_.path(), "list/10-b.wav", tlx::test::pcm16(tlx::test::tone(0.3, 900)));
  const RunResult r = viewer({"--no-position", "--no-interactive", "--gapless", "--audiosink",
                              "audiocapturesink sync=false location=o.wav", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Four entries of 0.3 s at 8000 samples a second make 4 x 2400 = 9600; a gap or a cut at a join
  // would change the count or the comparison.
  EXPECT_EQ(tlx::test::python(kSameFrames, {path("o.wav"), path("list/01-a.wav"), path("list/02-sub/x.wav"),
                                            path("list/9-c.wav"), path("list/10-b.wav")}),
            "9600 9600 True\n")
      << r.out;
}

// A long play list played gaplessly keeps only the entry playing open (and
// the one just ended, until it is released): under a limit of 32 open
// files, a hundred entries all play, in order.
TEST_F(ViewerPlaybackTest, ALongGaplessListPlaysUnderASmallLimitOfOpenFiles) {
  const fs::path prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "prlimit is not installed";
  constexpr int kEntries = 100;
  fs::create_directories(temp_.path() / "list");
  // A single ffmpeg run makes all the entries: every input has to be listed before the first
  // output, hence two loops over the same range.
  std::vector<std::string> make{"-v", "error", "-y"}, files;
  for (int i = 0; i < kEntries; ++i) {
    // The frequencies climb from 200 to 893 Hz in steps of 7, so no two entries sound alike.
    const std::vector<std::string> input = tlx::test::tone(0.05, 200 + 7 * i);
    make.insert(make.end(), input.begin(), input.end());
  }
  for (int i = 0; i < kEntries; ++i) {
    char name[32];
    // Three padded digits, e000 to e099, sort the same way as text and as numbers, so files ends
    // up in playing order.
    std::snprintf(name, sizeof name, "list/e%03d.wav", i);
    files.push_back(path(name));
    // -map i ties output i to input i; without it ffmpeg would choose the source stream for each
    // output itself.
    make.insert(make.end(), {"-map", std::to_string(i), "-c:a", "pcm_s16le", files.back()});
  }
  ASSERT_EQ(tlx::test::run_program("/usr/bin/ffmpeg", make).status, 0);
  tlx::test::RunOptions options;
  options.env = tlx::test::viewer_environment(temp_.path());
  options.cwd = temp_.path();
  // Only the viewer runs under the limit. The ffmpeg run above handles a hundred inputs and a
  // hundred outputs at once and would not fit in it.
  const RunResult r = tlx::test::run_program(
      prlimit, {"--nofile=32", PROGRAM_TLX_VIEWER, "--no-position", "--no-interactive", "--gapless", "--audiosink",
                "audiocapturesink sync=false location=o.wav", "list"},
      options);
  EXPECT_EQ(r.status, 0) << r.err;
  // The status alone proves little, because a run whose entries fail also ends with zero; an entry
  // that failed to open would show up here.
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  // kSameFrames expects the captured file first. Each entry has 0.05 x 8000 = 400 samples, and a
  // hundred of them make 40000.
  files.insert(files.begin(), path("o.wav"));
  EXPECT_EQ(tlx::test::python(kSameFrames, files), "40000 40000 True\n") << r.out;
}

// Every key binding as the video window sends it, with Shift turning
// "equal" into "+" and "a" into "A", through the capture sink's script.
const char *const kEveryKey =
    "0.1 key-press k\n"
    "0.2 key-press Up\n"
    "0.3 key-press Down\n"
    "0.4 key-press m\n"
    "0.5 key-press m\n"
    "0.6 key-press Shift_L\n"
    "0.7 key-press equal\n"
    "0.8 key-press a\n"
    "0.9 key-release Shift_L\n"
    "1.0 key-press minus\n"
    "1.1 key-press plus\n"
    "1.2 key-press minus\n"
    "1.3 key-press t\n"
    "1.4 key-press t\n"
    "1.5 key-press t\n"
    "1.6 key-press t\n"
    "1.7 key-press t\n"
    "1.8 key-press d\n"
    "1.9 key-press d\n"
    "2.0 key-press a\n"
    "2.1 key-press v\n"
    "2.2 key-press s\n"
    "2.3 key-press 0\n"
    "2.4 key-press Right\n"
    "2.5 key-press Left\n"
    "2.6 key-press Escape\n"
    "2.8 key-press x\n"
    "2.9 key-press n\n";

// Without the "Prerolled.\r" of each flushing seek, which the element
// reports or not as it finishes prerolling.
std::string without_prerolled(std::string text) {
  // 11 is the length of the searched text, counting the carriage return as one character. Each
  // round shortens the string, so the loop ends.
  for (size_t at; (at = text.find("Prerolled.\r")) != std::string::npos;) text.erase(at, 11);
  return text;
}

TEST_F(ViewerPlaybackTest, EveryKeyThroughTheVideoWindow) {
  // Ten seconds of video outlast the script, whose last event comes at 2.9 s, so the clip does not
  // run out before all keys are sent.
  tlx::test::make_media(temp_.path(), "v.y4m",
                        {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=10", "-pix_fmt", "yuv420p"});
  tlx::test::write_file(temp_.path() / "nav", kEveryKey);
  const RunResult r =
      viewer({"--no-position", "--videosink", "videocapturesink location=o.y4m navigation-script=nav", "v.y4m"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Whether the element can play this file backwards is its own affair:
  // the two "d" presses give either rate lines or refusals.
  std::string out = without_prerolled(r.out);
  // The text printed by the two "d" presses lies between these markers: the line of the fifth "t",
  // which returns to normal playback, and the lines of the "a" and "v" that follow.
  const std::string before_d = "Rate: 1.00 (normal playback, trick modes disabled)                      \n";
  // "No audio tracks." alone would not do as a marker, since the shifted "a" prints it earlier;
  // together with the video line it occurs once in the expected text.
  const std::string after_d = "No audio tracks.\nSwitching to video track 1 of 1.\n";
  const size_t d_start = out.find(before_d) + before_d.size();
  const size_t d_end = out.find(after_d, d_start);
  ASSERT_NE(d_end, std::string::npos) << out;
  const std::string d_lines = out.substr(d_start, d_end - d_start);
  // If reversing works, the second press turns the rate back to 1.00. If it is refused, the rate
  // stays at 1.00, so the second press asks for -1.00 again and the same refusal appears twice.
  EXPECT_TRUE(d_lines == "Playback rate: -1.00                               \n"
                         "Playback rate: 1.00                               \n" ||
              d_lines == "\nCould not change playback rate to -1.00.\n"
                         "\nCould not change playback rate to -1.00.\n")
      << d_lines;
  // With the variable part cut out, the two markers touch, and the rest can be compared as a
  // whole.
  out.erase(d_start, d_end - d_start);
  // The rate lines show the Shift translation: "equal" under Shift gives 1.10, "minus" 1.00,
  // "plus" 1.10 and "minus" 1.00 again. Five "t" presses step through four trick modes and back to
  // none. The seeking keys print no line of their own.
  EXPECT_EQ(out,
            "Use Windows high-resolution clock, precision: 1 ms\n\n"
            "Interactive keyboard handling in terminal not available.\n"
            "Now playing " + path("v.y4m") + "\n"
            "Prerolling...\r" +
                tlx::test::viewer_help_text() +
                "Volume: 105%                  \n"
                "Volume: 100%                  \n"
                "Mute: on                  \n"
                "Mute: off                  \n"
                "Playback rate: 1.10                               \n"
                "No audio tracks.\n"
                "Playback rate: 1.00                               \n"
                "Playback rate: 1.10                               \n"
                "Playback rate: 1.00                               \n"
                "Rate: 1.00 (trick mode: default)                      \n"
                "Rate: 1.00 (trick mode: default, no audio)                      \n"
                "Rate: 1.00 (trick mode: key frames only)                      \n"
                "Rate: 1.00 (trick mode: key frames only, no audio)                      \n" +
                before_d + after_d +
                "No subtitle tracks.\n"
                "\nReached end of play list.\n"
                "\n");
}

// A y4m file puts the word FRAME ahead of each picture, so counting it counts the pictures the
// sink wrote.
const char *const kCountFrames = "import sys\nprint(open(sys.argv[1], 'rb').read().count(b'FRAME'))\n";

TEST_F(ViewerPlaybackTest, MouseWheelButtonsSeek) {
  tlx::test::make_media(temp_.path(), "v.y4m",
                        {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=3", "-pix_fmt", "yuv420p"});
  // Half a second in, button 4 skips a second (8% of 3 s, raised to one
  // second) and button 5 goes back to the start: 30 frames either way
  // would mean neither did anything.
  for (const auto &[button, fewest, most] : {std::tuple{4, 19, 23}, std::tuple{5, 34, 38}}) {
    // Both rounds share the assertions below, so the trace tells which button a failure belongs
    // to.
    SCOPED_TRACE(button);
    tlx::test::write_file(temp_.path() / "nav", "0.5 button-press " + std::to_string(button) + "\n");
    const RunResult r = viewer(
        {"--no-position", "--videosink", "videocapturesink location=o.y4m navigation-script=nav", "v.y4m"});
    ASSERT_EQ(r.status, 0) << r.err;
    // stoi stops at the line end that print adds, but it throws if Python printed nothing.
    const int frames = std::stoi(tlx::test::python(kCountFrames, {path("o.y4m")}));
    EXPECT_GE(frames, fewest);
    EXPECT_LE(frames, most);
  }
}

TEST_F(ViewerPlaybackTest, LinksBackUpTheFolderTreeAreNotFollowedAgain) {
  fs::create_directories(temp_.path() / "tree" / "sub");
  tlx::test::make_media(temp_.path(), "tree/sub/a.wav", tlx::test::pcm16(tlx::test::tone(0.2)));
  // Both links lead to "tree" itself, one from below and one from within. Following them would
  // play the same file again as, say, tree/self/sub/a.wav, while the expected text has it once
  // under its real path.
  fs::create_directory_symlink("..", temp_.path() / "tree" / "sub" / "up");
  fs::create_directory_symlink(".", temp_.path() / "tree" / "self");
  const RunResult r = viewer({"--no-position", "--no-interactive", "--audiosink", "fakeaudiosink sync=false", "tree"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Use Windows high-resolution clock, precision: 1 ms\n\n"
            "Now playing " + path("tree/sub/a.wav") + "\n"
            "Prerolling...\rPrerolled.\r0:00:00.2 / 0:00:00.2       \r\n"
            "Reached end of play list.\n"
            "\n");
}

TEST_F(ViewerPlaybackTest, PlaylistFileLinesWithWindowsLineEnds) {
  tlx::test::make_media(temp_.path(), "a.wav", tlx::test::pcm16(tlx::test::tone(0.3, 300)));
  tlx::test::make_media(temp_.path(), "b.wav", tlx::test::pcm16(tlx::test::tone(0.3, 600)));
  // Covers three kinds of line: a relative name, a line empty but for its carriage return, and a
  // URI. A carriage return kept on a name would make it a different file, and the blank line must
  // not become an entry.
  tlx::test::write_file(temp_.path() / "list.txt", "a.wav\r\n\r\n" + uri("b.wav") + "\r\n");
  const RunResult r = viewer({"--no-position", "--no-interactive", "--gapless", "--audiosink",
                              "audiocapturesink sync=false location=o.wav", "--playlist", "list.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Two entries of 0.3 s: 2 x 2400 = 4800 samples.
  EXPECT_EQ(tlx::test::python(kSameFrames, {path("o.wav"), path("a.wav"), path("b.wav")}), "4800 4800 True\n")
      << r.out;
}

TEST_F(ViewerPlaybackTest, ErrorsMoveOnAndTheRunEndsWithStatusZero) {
  // A run of one letter is taken for plain text, which has no decoder, so this entry fails by its
  // type and not by being absent.
  tlx::test::write_file(temp_.path() / "junk.wav", std::string(4000, 'j'));
  // "%ZZ" is not a valid percent escape, so the second entry cannot be turned into a file name.
  // Neither entry plays, yet the status is zero.
  const RunResult r = viewer({"--no-position", "--no-interactive", "junk.wav", "file:///x%ZZ.wav"});
  EXPECT_EQ(r.status, 0);
  // A URI that names no file is shown as it is.
  EXPECT_EQ(r.out,
            "Use Windows high-resolution clock, precision: 1 ms\n\n"
            "Now playing " + path("junk.wav") + "\n"
            "Prerolling...\rMissing plugin: text/plain decoder\n"
            "This system does not have a missing plugin handler installed.\n"
            "Now playing file:///x%ZZ.wav\n"
            "Reached end of play list.\n"
            "\n");
  // The error text names the entry by its URI, whereas the "Now playing" line shows the path.
  EXPECT_NE(r.err.find("ERROR No reader or decoder is installed for streams of this type. for " + uri("junk.wav") + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ERROR debug information: "), std::string::npos) << r.err;
}

TEST_F(ViewerPlaybackTest, AnInstallerThatSucceedsInVainIsTrustedOnce) {
  tlx::test::write_file(temp_.path() / "junk.wav", std::string(4000, 'j'));
  // /bin/true reports success and installs nothing, so the retry meets the same missing decoder.
  const RunResult r = tlx::test::run_viewer(temp_.path(), {"--no-position", "--no-interactive", "junk.wav"},
                                            {{"TLX_INSTALL_PLUGINS_HELPER", "/bin/true"}});
  EXPECT_EQ(r.status, 0);
  // The element reports the second time as it did the first; whether its
  // missing-plug-in message still reaches the bus once the error has stopped
  // the element is its own affair, so only the installation is counted.
  const std::string first = "Now playing " + path("junk.wav") + "\nPrerolling...\rMissing plugin: text/plain decoder\n";
  // The inner search finds the retry notice and the outer one the next "Now playing" after it, so
  // everything before the second attempt is compared exactly. Without a retry both searches fail,
  // the whole output is taken and the comparison fails.
  EXPECT_EQ(r.out.substr(0, r.out.find("Now playing", r.out.find("trying again"))),
            "Use Windows high-resolution clock, precision: 1 ms\n\n" + first +
                "All missing plugins could be installed.\n"
                "Updating plugin registry for newly installed plugins..\n"
                "New plugins installed, trying again...\n");
  // The search starts at the retry notice because the first installation has already printed these
  // words once.
  EXPECT_EQ(r.out.find("could be installed", r.out.find("trying again")), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("Reached end of play list.\n\n")) << r.out;
}

// Where the last stretch of a time ramp starts, in seconds: after its last
// jump, or from the beginning without one.
const char *const kLastStretchStart =
    "import sys, wave, array\n"
    "with wave.open(sys.argv[1]) as w: a = array.array('h', w.readframes(w.getnframes()))\n"
    "jumps = [i + 1 for i in range(len(a) - 1) if abs(a[i + 1] - a[i]) > 100]\n"
    "print(round(a[jumps[-1] if jumps else 0] / 32768 * 100, 1))\n";

TEST_F(ViewerPlaybackTest, QuietKeepsOnlyTheTimerLineAndStartPositionSkipsAhead) {
  tlx::test::make_media(temp_.path(), "ramp.wav", tlx::test::pcm16(tlx::test::time_ramp(4.0)));
  // --no-position is not given, so the exact comparison below also shows that -q silences the
  // position line.
  const RunResult r = viewer({"-q", "--no-interactive", "--start-position", "2", "--audiosink",
                              "audiocapturesink location=o.wav", "ramp.wav"});
  EXPECT_EQ(r.out, "Use Windows high-resolution clock, precision: 1 ms\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // However much the sink rendered before the seek, the file ends with the
  // samples from two seconds on.
  EXPECT_EQ(tlx::test::python(kLastStretchStart, {path("o.wav")}), "2.0\n");
}

TEST_F(ViewerPlaybackTest, ShufflePlaysEveryEntryOnce) {
  for (const char *name : {"a.wav", "b.wav", "c.wav"}) {
    tlx::test::make_media(temp_.path(), name, tlx::test::pcm16(tlx::test::tone(0.2)));
  }
  const RunResult r = viewer({"--shuffle", "--no-position", "--no-interactive", "--audiosink", "fakeaudiosink sync=false",
                              "a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The order is random, so each entry's line is looked up by itself: it has to occur, and must
  // not occur again after its first place.
  for (const char *name : {"a.wav", "b.wav", "c.wav"}) {
    const std::string line = "Now playing " + path(name) + "\n";
    const size_t first = r.out.find(line);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, first + 1), std::string::npos) << r.out;
  }
}

TEST_F(ViewerPlaybackTest, VerboseShowsPropertyChangesAndBadSettingsAreReported) {
  tlx::test::make_media(temp_.path(), "a.wav", tlx::test::pcm16(tlx::test::tone(0.3)));
  // Both the flags and the sink name are unusable. Each is reported on standard error, and the run
  // still has to play the file to its end with status zero.
  const RunResult r = viewer({"-v", "--no-position", "--flags", "bogus", "--audiosink", "nosuchsink", "a.wav"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("/playbin: uri = " + uri("a.wav") + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Couldn't create specified audio sink 'nosuchsink'\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nCouldn't convert 'bogus' to playbin flags!\n"), std::string::npos) << r.err;
  // The element's own sink plays instead.
  EXPECT_TRUE(r.out.ends_with("Reached end of play list.\n\n")) << r.out;
}

}  // namespace
