// rvl-run playing, rendering and validating timelines: files rendered from
// clips read back with Python's wave, mkvinfo and ffprobe, the printed
// encoding details and timeline, and scenarios that end the run with the
// validation runner's code.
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

// "same" when out.wav holds the frames of the inputs one after the other,
// in their format; otherwise what differs.
constexpr const char *kConcatenated = R"(
import sys, wave
def read(path):
    with wave.open(path, 'rb') as w:
        return (w.getnchannels(), w.getsampwidth(), w.getframerate()), w.readframes(w.getnframes())
out_format, out_frames = read(sys.argv[1])
inputs = [read(p) for p in sys.argv[2:]]
if any(f != out_format for f, _ in inputs):
    print('format', out_format, [f for f, _ in inputs])
elif out_frames != b''.join(d for _, d in inputs):
    print('frames', len(out_frames), [len(d) for _, d in inputs])
else:
    print('same')
)";

// GoogleTest builds a new fixture for each test, so each one has its own directory. rvl-run also
// runs in that directory, which is why a test can pass a bare name such as "a.wav" to the program
// and use path() for the same file when an outside reader opens it.
class RvlRunRenderTest : public testing::Test {
 protected:
  RunResult rvl(const std::vector<std::string> &args) { return rvl::test::run_rvl(temp_.path(), args); }
  std::string path(const std::string &name) const { return (temp_.path() / name).string(); }
  // Just puts the scheme in front and escapes nothing, so names used here must be free of
  // characters that a URI has to escape.
  std::string uri(const std::string &name) const { return "file://" + path(name); }

  tlx::test::TempDir temp_;
};

TEST_F(RvlRunRenderTest, TwoClipsRenderOneAfterTheOtherIntoAWavFile) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  rvl::test::make_tone(temp_.path(), "b.wav", 2, 880);
  const RunResult r = rvl({"+clip", "a.wav", "+clip", "b.wav", "-o", uri("o.wav")});
  const std::string clip_summary = " [\u220bWAV, \u266bRaw 16-bit PCM audio]";
  // Neither clip gives a start, so the second begins where the first ends: 0 s plus 1 s gives
  // start=0:00:01, and it lasts its own 2 s. Without "-t" both tracks are described, although the
  // clips hold only audio. The position lines depend on timing and have to be removed before an
  // exact comparison.
  EXPECT_EQ(rvl::test::without_positions(r.out),
            "\nEncoding details:\n"
            "================\n"
            "  -> Output file: " + uri("o.wav") + "\n"
            "  -> Profile:\n"
            "     > \u220b WAV: \n"
            "       - \u266b Raw audio\n"
            "\n"
            "\nTimeline description: `+track audio +track video +clip " + uri("a.wav") +
                " start=0:00:00.000000000 inpoint=0:00:00.000000000 duration=0:00:01.000000000 layer=0 +clip " +
                uri("b.wav") +
                " start=0:00:01.000000000 inpoint=0:00:00.000000000 duration=0:00:02.000000000 layer=0`\n"
                "====================\n\n"
                "    - Clip from: '" + uri("a.wav") + "'" + clip_summary + "\n"
                "        start=0:00:00.000000000 duration=0:00:01.000000000\n"
                "    - Clip from: '" + uri("b.wav") + "'" + clip_summary + "\n"
                "        start=0:00:01.000000000 duration=0:00:02.000000000\n"
                "\n"
                "\nDone\n\n");
  EXPECT_EQ(r.err, "  layer 0: \n  --------\n");
  // The texts are compared first with EXPECT, so a failed run still shows how its output differs.
  // The status is then asserted, since reading o.wav makes sense only after a successful render.
  ASSERT_EQ(r.status, 0);
  // The tones are 16-bit mono at 8000 Hz, so the output has to hold 8000 + 16000 = 24000 frames,
  // or 48000 bytes, in the order in which the paths are passed.
  EXPECT_EQ(rvl::test::python(kConcatenated, {path("o.wav"), path("a.wav"), path("b.wav")}), "same\n");
}

// The profile comes from the clips: by name, or the one format all of
// them share for smart rendering; either way the WAV holds their samples.
// With a video track too, audio-only clips cannot give the smart profile:
// the extension does, and the mixing line still comes once for two tracks.
TEST_F(RvlRunRenderTest, ProfilesTakenFromTheInputFiles) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  // Same length and format as a.wav but another frequency, so clips rendered in the wrong order
  // would not compare as "same".
  rvl::test::make_tone(temp_.path(), "b.wav", 1, 880);
  constexpr const char *kMixingLine = "**Mixing is disabled for smart rendering to work**\n";
  constexpr const char *kFromInputs = " (selected from input files format for efficient smart rendering";
  constexpr const char *kClipsProfile = "       - \u266b Raw 16-bit PCM audio (1 channels @ 8000hz)\n";
  // One run and the parts of its encoding details that vary. child_line brings its own line break,
  // because the expected text adds one more for the blank line after the profile.
  struct Case {
    std::vector<std::string> args;
    const char *before_details;  // what stdout holds before the encoding details
    const char *profile_note;
    const char *child_line;
  };
  // The first case finds its profile through name=first and prints no mixing line. The last two
  // differ only in "-t audio": with it, the profile carries the note and the clips' exact format;
  // without it, the note is empty and the child line is the plain "Raw audio".
  const Case cases[] = {
      {{"+clip", "a.wav", "name=first", "+clip", "b.wav", "--profile-from", "first", "-o", "o.wav"}, "",
       kFromInputs, kClipsProfile},
      {{"-t", "audio", "+clip", "a.wav", "+clip", "b.wav", "--smart-rendering", "-o", "o.wav"}, kMixingLine,
       kFromInputs, kClipsProfile},
      {{"+clip", "a.wav", "+clip", "b.wav", "--smart-rendering", "-o", "o.wav"}, kMixingLine, "",
       "       - \u266b Raw audio\n"},
  };
  for (const Case &c : cases) {
    const RunResult r = rvl(c.args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The explicit std::string makes the first + a string concatenation; two character pointers
    // cannot be added. The neighbouring literals are joined by the compiler before any + is
    // applied.
    const std::string details = std::string(c.before_details) +
                                "\nEncoding details:\n"
                                "================\n"
                                "  -> Output file: o.wav\n"
                                "  -> Profile:" + c.profile_note + "\n"
                                "     > \u220b WAV: \n" + c.child_line + "\n";
    const std::string out = rvl::test::without_positions(r.out);
    // Compares only the start of the output, since the timeline description follows the details.
    // args[3] is a label that tells the cases apart: "+clip", "a.wav" and "b.wav" in turn.
    EXPECT_EQ(out.substr(0, details.size()), details) << c.args[3];
    EXPECT_EQ(rvl::test::python(kConcatenated, {path("o.wav"), path("a.wav"), path("b.wav")}), "same\n");
  }
}

TEST_F(RvlRunRenderTest, AMatroskaRenderIsReadByMkvinfoAndFfprobe) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  // The test clip and the tone both last 1 s and sit on different layers, so they play together
  // instead of one after the other. The format names the container, the video stream and the audio
  // stream, separated by colons. The caps fix the picture at 16x16 and 10 frames a second, which
  // the probe below looks for.
  const RunResult r = rvl({"+test-clip", "smpte", "duration=1", "+clip", "a.wav", "layer=1", "-o", path("out.mkv"),
                           "--format", "video/x-matroska:video/x-raw:audio/x-raw", "--video-caps",
                           "video/x-raw,width=(int)16,height=(int)16,framerate=(fraction)10/1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  -> Output file: " + path("out.mkv") + "\n"), std::string::npos) << r.out;
  const RunResult info = tlx::test::run_program("/usr/bin/mkvinfo", {path("out.mkv")});
  EXPECT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("Track type: video"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Track type: audio"), std::string::npos) << info.out;
  // With csv=p=0 ffprobe leaves out the section name, so the video stream's line starts with its
  // type: "video,16,16". Searching for the text keeps the check independent of the order of the
  // streams.
  const RunResult probe = tlx::test::run_program(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height", "-of", "csv=p=0",
                           path("out.mkv")});
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_NE(probe.out.find("video,16,16"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("audio"), std::string::npos) << probe.out;
}

// --container-profile puts the streams of the chosen profile into its
// container: a WAV profile's audio goes into a Matroska file.
TEST_F(RvlRunRenderTest, AContainerProfileTakesTheStreamsOfTheFormat) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  // The container profile ends with a colon and lists no streams after it. The audio stream is the
  // one from --format, whose own container, audio/x-wav, is not used for the file.
  const RunResult r = rvl({"-t", "audio", "+clip", "a.wav", "-o", path("out.mkv"), "--format",
                           "audio/x-wav:audio/x-raw", "--container-profile", "video/x-matroska:"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  -> Profile:\n     > \u220b Matroska: \n       - \u266b Raw audio\n"), std::string::npos)
      << r.out;
  const RunResult probe = tlx::test::run_program(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=format_name:stream=codec_type,sample_rate", "-of",
                           "csv=p=0", path("out.mkv")});
  EXPECT_EQ(probe.status, 0) << probe.err;
  // The stream's line comes first and then the format's. The format name itself contains a comma,
  // so the CSV writer puts it in quotes. 8000 is the sample rate of the tone.
  EXPECT_EQ(probe.out, "audio,8000\n\"matroska,webm\"\n");
}

TEST_F(RvlRunRenderTest, ForwardTagsKeepsTheClipsTagsInTheOutput) {
  // Uses make_media directly because make_tone has no way to add a tag. The title is set on the
  // input file as a whole, while the probe below reads it from the stream of the output.
  rvl::test::make_media(temp_.path(), "tagged.mkv",
                        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1", "-ac", "1", "-c:a",
                         "pcm_s16le", "-metadata", "title=Morning tone"});
  // Both runs use the same clip, format and output name, so the option is the only thing that can
  // make the title appear. The run without it comes first and must not show the title.
  for (const bool forward : {false, true}) {
    std::vector<std::string> args = {"-t", "audio", "+clip", "tagged.mkv", "-o", path("out.mkv"), "--format",
                                     "video/x-matroska:audio/x-raw"};
    if (forward) args.push_back("--forward-tags");
    const RunResult r = rvl(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const RunResult probe = tlx::test::run_program(
        "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream_tags=title", "-of", "csv=p=0", path("out.mkv")});
    // A stream without the tag still gives a line, which is empty, hence "\n" and not "".
    EXPECT_EQ(probe.out, forward ? "Morning tone\n" : "\n") << forward;
  }
}

// "-t audio" removes the video track the project brings.
TEST_F(RvlRunRenderTest, TrackTypesShapeALoadedProject) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  // Saved without "-t", so the project holds an audio and a video track; the next run has
  // something to remove.
  ASSERT_EQ(rvl({"+clip", "a.wav", "--save-only", "p.rvlp"}).status, 0);
  const RunResult r = rvl({"--load", "p.rvlp", "-t", "audio", "-o", uri("o.wav")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // "+clip" must follow "+track audio" directly, so a video track left between them would make the
  // search fail.
  EXPECT_NE(r.out.find("Timeline description: `+track audio +clip " + uri("a.wav")), std::string::npos) << r.out;
  EXPECT_EQ(rvl::test::python(kConcatenated, {path("o.wav"), path("a.wav")}), "same\n");
}

TEST_F(RvlRunRenderTest, AProjectRendersWithItsStoredProfileWithoutTheDetails) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  // This run renders and saves at once, so that a chosen profile exists when the project is
  // written. "-t audio" also leaves the project with a single track.
  ASSERT_EQ(rvl({"-t", "audio", "+clip", "a.wav", "-o", uri("first.wav"), "--save", "p.rvlp"}).status, 0);
  // The profile chosen for the first render is stored in the project.
  const RunResult r = rvl({"--load", "p.rvlp", "-o", uri("again.wav")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Encoding details:"), std::string::npos) << r.out;
  EXPECT_EQ(rvl::test::python(kConcatenated, {path("again.wav"), path("a.wav")}), "same\n");
}

TEST_F(RvlRunRenderTest, AScenarioEndsTheRunWithTheRunnersCode) {
  // Long enough that the stop comes well before the end: the seek jumps from 0.2 s to 2 s, the
  // stop follows at 2.5 s, and 1.5 s of the tone remain unplayed.
  rvl::test::make_tone(temp_.path(), "long.wav", 4, 440);
  tlx::test::write_file(temp_.path() / "seek-stop.scenario",
                        "meta, summary=\"seek, then stop\"\n"
                        "seek, playback-time=0.2, start=2.0, flags=flush+accurate\n"
                        "stop, playback-time=2.5\n");
  const RunResult r = rvl({"--set-scenario", path("seek-stop.scenario"), "--mute", "-t", "audio", "+clip", "long.wav"});
  const std::string out = rvl::test::without_positions(r.out);
  // The runner prints each value with its type, so 0.2 in the scenario is expected as (double)0.2.
  // Each line is searched from the start of the output, which means that their order is not
  // checked here.
  for (const char *line : {"Executing seek, playback-time=(double)0.2, start=(double)2.0, "
                           "flags=(string)flush+accurate\n",
                           "Executing stop, playback-time=(double)2.5\n",
                           "seek-stop.scenario: State change request NULL, quitting application\n",
                           "Totals: 0 critical, 0 warnings, 0 issues\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("\nDone\n"), std::string::npos) << out;  // stopped before the end
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // An action that fails is critical: the runner's code, after the end of the stream.
  tlx::test::write_file(temp_.path() / "bad.scenario",
                        "meta\nset-property, playback-time=0.1, target-element-name=nothere, property-name=volume, "
                        "property-value=0.5\n");
  // The timeline itself is the same valid one as before, so the failure can come only from the
  // action, which names an element that does not exist.
  const RunResult bad = rvl({"--set-scenario", path("bad.scenario"), "--mute", "-t", "audio", "+clip", "long.wav"});
  EXPECT_NE(bad.out.find("critical (scenario::execution-error)"), std::string::npos) << bad.out;
  // Status 3 is distinct from the 1 with which option errors and fatal errors end, so a caller can
  // tell a failed validation from a run that could not start.
  EXPECT_EQ(bad.status, 3) << bad.out << bad.err;

  // "none": validation without a scenario; the end of the stream ends the run.
  const RunResult none = rvl({"--set-scenario", "none", "--mute", "-t", "audio", "+clip", "long.wav"});
  // "Done" marks a run that reached the end of the stream. The stopped scenario above must not
  // print it; this run must.
  EXPECT_NE(none.out.find("\nDone\n\n"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("Totals: 0 critical, 0 warnings, 0 issues\n"), std::string::npos) << none.out;
  EXPECT_EQ(none.status, 0) << none.err;
}

// Under validation a timeline without clips still gets its track; it ends
// at once, and the timeline printout prints nothing for it.
TEST_F(RvlRunRenderTest, AnEmptyTimelinePrintsNoDescription) {
  const RunResult r = rvl({"--set-scenario", "none", "--mute", "-t", "audio"});
  // The whole output is compared, so any line of a timeline printout would fail the test. The
  // keyboard message is there because --no-interactive was not given and standard input is not a
  // terminal.
  EXPECT_EQ(rvl::test::without_positions(r.out),
            "Interactive keyboard handling in terminal not available.\n"
            "\nDone\n\n"
            "\nTotals: 0 critical, 0 warnings, 0 issues\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The editing actions change the timeline that plays; the scenario saves it.
TEST_F(RvlRunRenderTest, AScenarioEditsTheTimelineAndSavesIt) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  rvl::test::make_tone(temp_.path(), "b.wav", 2, 880);
  // a.wav fills 0 s to 1 s, so b.wav added at start=1 on the same layer follows it without a gap
  // or an overlap. The clip is added while playback is at 0.2 s. Saving comes after the commit and
  // before the stop, so the edited timeline is written before the run is ended.
  tlx::test::write_file(temp_.path() / "edit.scenario",
                        "meta, summary=\"add a clip, save, stop\"\n"
                        "add-clip, playback-time=0.2, asset-id=" + path("b.wav") + ", layer-priority=0, start=1\n"
                        "commit\n"
                        "serialize-project, uri=" + uri("edited.rvlp") + "\n"
                        "stop\n");
  const RunResult r = rvl({"--set-scenario", path("edit.scenario"), "--mute", "-t", "audio", "+clip", "a.wav"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Times are stored in nanoseconds: start=1 in the scenario reads back as 1000000000, and the 2 s
  // of b.wav as 2000000000. The script cuts the asset down to its last path part, so the expected
  // text does not depend on the directory.
  EXPECT_EQ(rvl::test::python("import sys, xml.etree.ElementTree as ET\n"
                              "for c in ET.parse(sys.argv[1]).getroot().iter('clip'):\n"
                              "    print(c.get('asset').rsplit('/', 1)[-1], c.get('start'), c.get('duration'))\n",
                              {path("edited.rvlp")}),
            "a.wav 0 1000000000\nb.wav 1000000000 2000000000\n");
}

// The test file's words give the timeline; a sink named on the command
// line stays: the capture sink gets the clip's samples.
TEST_F(RvlRunRenderTest, ATestFilesWordsReplaceTheDescriptionButNotTheSinks) {
  rvl::test::make_tone(temp_.path(), "a.wav", 1, 440);
  // The file names one audio sink and the command line below another, so the two compete. The
  // command line has no "+clip", so a timeline can come only from these words.
  tlx::test::write_file(temp_.path() / "t.qatest", "meta, args={\"-t\", \"audio\", \"--audiosink\", "
                                                   "\"fakeaudiosink\", \"+clip\", \"" + path("a.wav") + "\"}\n");
  const RunResult r =
      rvl({"--set-test-file", path("t.qatest"), "--audiosink", "audiocapturesink location=" + path("cap.wav")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Timeline description: `+track audio +clip " + uri("a.wav")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Totals: 0 critical, 0 warnings, 0 issues\n"), std::string::npos) << r.out;
  // The capture file has to exist and hold the clip's frames, which shows that the sink of the
  // command line was used and not the fakeaudiosink of the test file.
  EXPECT_EQ(rvl::test::python(kConcatenated, {path("cap.wav"), path("a.wav")}), "same\n");
}

// The clip starts at 2 s (a gap of silence first) and plays from 0.25 s
// of its file; without --no-interactive the keyboard is offered.
TEST_F(RvlRunRenderTest, MutedPlaybackPrintsTheTimelineAndEnds) {
  rvl::test::make_tone(temp_.path(), "a.wav", 0.5, 440);
  // The clip gives no duration, so it gets what is left of its file after the inpoint: 0.5 s -
  // 0.25 s = 0.25 s. The inpoint shows in the clip's own line here, whereas clips that start at
  // the beginning of their file print none. Both runs below share this text.
  const std::string timeline =
      "\nTimeline description: `+track audio +clip " + uri("a.wav") +
      " start=0:00:02.000000000 inpoint=0:00:00.250000000 duration=0:00:00.250000000 layer=0`\n"
      "====================\n\n"
      "    - Clip from: '" + uri("a.wav") + "' [\u220bWAV, \u266bRaw 16-bit PCM audio]\n"
      "        start=0:00:02.000000000 inpoint=0:00:00.250000000 duration=0:00:00.250000000\n"
      "\n"
      "\nDone\n\n";
  const std::vector<std::string> args = {"--mute", "-t", "audio", "+clip", "a.wav", "start=2", "inpoint=0.25"};
  const RunResult r = rvl(args);
  EXPECT_EQ(rvl::test::without_positions(r.out),
            "Interactive keyboard handling in terminal not available.\n" + timeline);
  EXPECT_EQ(r.err, "  layer 0: \n  --------\n");
  EXPECT_EQ(r.status, 0);
  // Repeats the same words with one option more; the expected output then differs by the keyboard
  // line alone.
  std::vector<std::string> quiet = args;
  quiet.push_back("--no-interactive");
  const RunResult q = rvl(quiet);
  EXPECT_EQ(rvl::test::without_positions(q.out), timeline);
  EXPECT_EQ(q.status, 0);
}

// Muted, both tracks play even when one kind has no clip: the video track
// shows black (or the audio track plays silence) for the timeline's
// duration and the run ends normally.
TEST_F(RvlRunRenderTest, MutedPlaybackOfBothTracksWithClipsOfOneKindEnds) {
  rvl::test::make_tone(temp_.path(), "a.wav", 0.5, 440);
  rvl::test::make_media(temp_.path(), "v.y4m",
                        {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10", "-t", "0.5", "-pix_fmt", "yuv420p"});
  // The first two leave one of the two default tracks without a clip. The third names its tracks
  // itself, video first, and starts its clip at 0.25 s, so the audio track has a gap in front and
  // the timeline lasts 0.75 s.
  const std::vector<std::string> cases[] = {
      {"+clip", "a.wav"},
      {"+clip", "v.y4m"},
      {"+track", "video", "+track", "audio", "+clip", "a.wav", "start=0.25"},
  };
  for (const auto &words : cases) {
    std::vector<std::string> args = {"--mute", "--no-interactive"};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult r = rvl(args);
    const std::string out = rvl::test::without_positions(r.out);
    // With the position lines gone, the output must end with the message for the end of the
    // stream. words[1] names the case: "a.wav", "v.y4m" or "video".
    EXPECT_TRUE(out.ends_with("\nDone\n\n")) << words[1] << ": " << out << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0) << words[1];
  }
}

}  // namespace
