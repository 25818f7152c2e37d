// tlx-qa end to end: the listings, clean and failing runs, and scenarios
// that drive the pipeline, checked against what ffmpeg reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qa_tool_test.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::RunResult;

using tlx::test::have_ffmpeg;

// Runs tlx-qa one or more times per test and compares its exit status, standard output and
// standard error with fixed texts. Scenarios, test files and media go into a directory against
// which the tool also resolves relative names, so a file written under a bare name can be passed
// as one. Valid media comes from ffmpeg, and ffmpeg also supplies the samples, subtitles and
// checksums that results are held against. The tests expect 0 from a pass, 1 from a run that can't
// be set up, 3 when errors were found, and 255 where the tool returns -1.
constexpr const char *kPassed = "\nTotals: 0 critical, 0 warnings, 0 issues\n\n=======> Test PASSED (Return value: 0)\n\n";

class TlxQaTest : public tlx::test::QaToolTest {
 protected:
  // googletest runs this before each test body, so the plug-in set is settled before the first
  // qa() call. A test that names an element from another plug-in needs that plug-in added here.
  void SetUp() override {
    use_plugins({PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXRAWAUDIO, PROGRAM_TLXWAV, PROGRAM_TLXWAVDEMUX,
                 PROGRAM_TLXCAPTURE, PROGRAM_TLXPLAYBACK, PROGRAM_TLXPLAYBIN, PROGRAM_TLXSUBTITLE, PROGRAM_TLXTYPEFIND,
                 PROGRAM_TLXY4MDEMUX});
  }
  // Each vector entry reaches the tool as one argument, so a test chooses whether a pipeline
  // arrives as a single word or as several. That changes the output: the "**-> Pipeline:" line
  // appears only for the single-word form.
  RunResult qa(const std::vector<std::string> &args, std::map<std::string, std::optional<std::string>> env = {}) {
    return run(PROGRAM_TLX_QA, args, std::move(env));
  }
  // A 4 s, 8 kHz mono 16-bit sine made by ffmpeg.
  fs::path make_input() {
    // 4 s at 8000 samples of 2 bytes make 64000 bytes of audio after the header; the seek test
    // relies on this length.
    fs::path in = dir_ / "in.wav";
    std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=4 -ac 1 "
                          "-c:a pcm_s16le '" + in.string() + "'";
    // An ASSERT_ macro can't be used in a function that returns a value. A failing ffmpeg is
    // therefore recorded as a test failure, and the path is returned all the same.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return in;
  }
  // Decodes to headerless mono 16-bit samples, so two recordings can be compared byte by byte
  // whatever their containers hold. The arguments stand before the output options and must include
  // the -i; an -ss ahead of it seeks in the input. Every call overwrites samples.raw, which does
  // no harm because the bytes are returned as a string.
  std::string ffmpeg_samples(const std::string &args) {
    fs::path out = dir_ / "samples.raw";
    std::string command = "ffmpeg -v error -y " + args + " -f s16le -ac 1 '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return tlx::test::read_file(out);
  }
};

// The whole help text is compared, so adding, renaming or rewording an option means changing it
// here too. Help shown for want of arguments still gives status 1, although nothing goes to
// standard error.
TEST_F(TlxQaTest, WithoutArgumentsTheHelpGoesToStandardOutput) {
  RunResult r = qa({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Usage:\n  tlx-qa [OPTION…] PIPELINE-DESCRIPTION\n\n"
            "Runs a tlx run pipeline, adding monitors to it to identify issues in the used elements. At the end a "
            "report will be printed. To view issues as they are created, set the env var TLX_DEBUG=validate:2 and "
            "it will be printed as telixa debugging\n\n"
            "Help Options:\n"
            "  -h, --help                       Show help options\n\n"
            "Application Options:\n"
            "  --set-test-file                  Let you set a all container testfile\n"
            "  --set-scenario                   Let you set a scenario, it can be a full path to a scenario file or "
            "the name of the scenario (name of the file without the '.scenario' extension).\n"
            "  -l, --list-scenarios             List the available scenarios that can be run\n"
            "  -m, --use-fakesinks              Use fakesinks when possible. This will have effect when using test "
            "files.\n"
            "  -v, --verbosity                  Set overall verbosity as defined by TlxQaVerbosityFlags as a string\n"
            "  --scenarios-defs-output-file     The output file to store scenarios details. Implies "
            "--list-scenarios\n"
            "  -t, --inspect-action-type        Inspect the available action types with which to write scenarios. "
            "Specify an action type if you want its full description. If no action type is given the full list of "
            "available ones gets printed.Note that passing \"all\" as action type name, makes it output the full "
            "documentation for all types.\n"
            "  --print-issue-types              List all known issue types and their descriptions.\n"
            "  --set-media-info                 Set a media_info XML file descriptor to share information about the "
            "media file that will be reproduced.\n"
            "  --set-configs                    Select a config scenario (one including 'is-config=true' in its "
            "description). Specify multiple ones using ':' as separator. This option overrides the TLX_QA_SCENARIO "
            "environment variable.\n\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(TlxQaTest, ListingsOfIssuesAndActionTypes) {
  RunResult issues = qa({"--print-issue-types"});
  EXPECT_EQ(issues.status, 0);
  EXPECT_NE(issues.out.find("scenario::execution-error (critical)"), std::string::npos) << issues.out;
  // With a name, -t prints the page of that type; without one it prints the list, and an unknown
  // name is an error.
  RunResult page = qa({"-t", "set-subtitle"});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out,
            "\nAction type: set-subtitle\n  Implementer namespace: qa-launcher\n  Description:\n"
            "    Action to set a subtitle file to use on a playbin pipeline.\n"
            "    The subtitles file that will be used should be specified\n"
            "    relative to the playbin URI in use thanks to the subtitle-file\n"
            "    action property. You can also specify a folder with subtitle-dir\n"
            "    For example if playbin.uri='file://some/uri.mov'\n"
            "    and action looks like 'set-subtitle, subtitle-file=en.srt'\n"
            "    the subtitle URI will be set to 'file:///some/uri.mov.en.srt'\n"
            "  Parameters:\n    subtitle-file:\n      Description: Sets a subtitles file on a playbin pipeline\n"
            "      Mandatory: yes\n      Possible types: string (A URI)\n");
  RunResult list = qa({"-t"});
  EXPECT_EQ(list.status, 0);
  // An exact match in alphabetical order: a new action type must be entered at its place.
  // set-subtitle is listed here without any pipeline, whereas a scenario can use it only when the
  // description has a playbin.
  EXPECT_EQ(list.out,
            "Available action types:\n  eos (core)\n  pause (core)\n  play (core)\n  seek (core)\n"
            "  set-property (core)\n  set-state (core)\n  set-subtitle (qa-launcher)\n  stop (core)\n"
            "  wait (core)\n");
  RunResult unknown = qa({"-t", "no-such-action"});
  // The tool returns -1, but an exit status keeps only the low eight bits, which makes 255.
  EXPECT_EQ(unknown.status, 255);
}

TEST_F(TlxQaTest, ACleanRunPassesAndAnErrorFailsWithTheRunnersCode) {
  // num-buffers=5 makes the source end the stream by itself, so no scenario is needed to stop the
  // run.
  RunResult clean = qa({"tonesrc", "num-buffers=5", "!", "fakesink"});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  // Several words: no announcement of the description.
  EXPECT_EQ(clean.out, std::string("**-> Starting pipeline**\nPrerolling...\r**-> Pipeline started**\n") + kPassed);

  // The file ends before any format or sample data. The pipeline can still be built and started,
  // so the failure arrives as an error message on the bus and not as a building error.
  write("broken.wav", "RIFF\x24\x00\x00\x00WAVEfmt ");
  RunResult broken = qa({"filesrc location=broken.wav ! wav-demux ! fakesink"});
  EXPECT_EQ(broken.status, 3) << broken.out << broken.err;
  // Only the beginning, the issue type and the end are fixed; the report between them may change
  // its wording without breaking the test.
  EXPECT_TRUE(broken.out.starts_with("**-> Pipeline: 'filesrc location=broken.wav ! wav-demux ! fakesink'**\n"
                                      "**-> Starting pipeline**\n"))
      << broken.out;
  EXPECT_NE(broken.out.find("critical (runtime::error-on-bus)"), std::string::npos) << broken.out;
  EXPECT_TRUE(broken.out.ends_with("Returning 3 as errors were found\n\n=======> Test FAILED (Return value: 3)\n\n"))
      << broken.out;
}

TEST_F(TlxQaTest, PipelinesThatCanNotBeBuiltEndWithOne) {
  // The description is announced before it is parsed, so the line is there even though no pipeline
  // comes of it.
  RunResult missing = qa({"nosuchelement ! fakesink"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "**-> Pipeline: 'nosuchelement ! fakesink'**\n"
                         "Test skipped: missing plugin: no element \"nosuchelement\"\n");
  // The same reason goes to both streams: as a skipped test on standard output and as an error
  // here. Despite the word "skipped", the status is 1 and not 0.
  EXPECT_EQ(missing.err, "Erroneous pipeline: no element \"nosuchelement\"\n");
  RunResult bad = qa({"--no-such-option"});
  EXPECT_EQ(bad.status, 1);
  // Options are parsed before anything is announced, so a bad one leaves standard output empty.
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "Error initializing: Unknown option --no-such-option\n");
}

TEST_F(TlxQaTest, APipelineThatCanNotPlayEndsWithMinusOne) {
  // The description is sound and the elements exist, but filesink can't create a file in a missing
  // directory, so the state change fails. That is reported as -1, seen as 255, and not as the 3 of
  // errors found in a running pipeline.
  RunResult r = qa({"tonesrc", "num-buffers=2", "!", "filesink", "location=/nonexistent/out.raw"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "**-> Starting pipeline**\nPipeline failed to go to PLAYING state\n"
                   "\n=======> Test FAILED (Return value: -1)\n\n");
}

TEST_F(TlxQaTest, ScenariosWithUnknownActionsOrMissingParametersStopTheRun) {
  // The first text names a type that doesn't exist; the second names a known one with an optional
  // playback-time but without the mandatory start.
  struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"meta, summary=\"x\"\njump, height=3\n", "unknown action type 'jump'"},
      {"meta\nseek, playback-time=0.5\n", "action 'seek' lacks its mandatory parameter 'start'"},
  };
  for (const auto &c : cases) {
    // The same file is overwritten on each round, so the run must finish before the next text is
    // written.
    fs::path scenario = write("bad.scenario", c.text);
    RunResult r = qa({"--set-scenario", scenario.string(), "tonesrc", "num-buffers=5", "!", "fakesink"});
    EXPECT_EQ(r.status, 3) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(TlxQaTest, ASeekScenarioWritesWhatFfmpegReadsFromTheSeekPosition) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  fs::path in = make_input();
  // The doubled backslash puts a single one at the end of the line in the file, which joins it
  // with the next: the seek is one action spread over two lines. The leading comment line must be
  // skipped by the parser as well.
  write("seek.scenario",
        "# seek once the first half second has played\n"
        "meta, summary=\"seek to 2 s\"\n"
        "seek, playback-time=0.5, \\\n"
        "    start=2.0, flags=flush+accurate\n");
  RunResult r = qa({"--set-scenario", "seek.scenario", "uridecoder uri=file://" + in.string() +
                                                          " ! audioformat ! audiocapturesink location=o.wav"});
  // Fatal, because the comparison below needs the o.wav that a successful run leaves behind.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("State change request NULL, quitting mainloop\n"), std::string::npos) << r.out;
  // From 2 s to the end of the 4 s input there are 2 x 8000 samples of 2 bytes, 32000 bytes in
  // all.
  std::string expected = ffmpeg_samples("-ss 2 -i '" + in.string() + "'");
  std::string written = ffmpeg_samples("-i '" + (dir_ / "o.wav").string() + "'");
  // An empty expectation would match the tail of anything, so it is ruled out first.
  ASSERT_GT(expected.size(), 0u);
  ASSERT_GT(written.size(), expected.size());  // what played before the seek comes first
  // How much is captured before the seek takes effect is not fixed, so only the tail is compared.
  // If 40000 bytes were written and 32000 expected, the comparison starts at byte 8000. The size
  // check above keeps this subtraction from wrapping around.
  EXPECT_TRUE(written.compare(written.size() - expected.size(), expected.size(), expected) == 0)
      << "written " << written.size() << " bytes, expected a tail of " << expected.size();
}

TEST_F(TlxQaTest, SetSubtitleGivesPlaybinTheFileBesideItsUri) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
#if defined(__SANITIZE_THREAD__)
  // The two decoding bins of the entry load plug-ins from two streaming
  // threads at once, and the registry's feature rank is written and read
  // without a lock there: the sanitizer reports it in tlx-qa now and then.
  GTEST_SKIP() << "plug-in loading races in the registry under the thread sanitizer";
#endif
  fs::path in = make_input();
  write("typed.srt", "1\n00:00:00,100 --> 00:00:00,400\nHello\n\n2\n00:00:00,500 --> 00:00:00,900\nWorld\n\n");
  // The subtitle name is the media file's name and the value, with nothing between.
  std::string command = "ffmpeg -v error -y -i '" + (dir_ / "typed.srt").string() + "' '" + in.string() + "en.srt'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // handles-states=true keeps the tool from starting the pipeline itself. The subtitle is thus set
  // on playbin before play starts it; the order of the two actions matters.
  write("sub.scenario", "meta, handles-states=true\nset-subtitle, subtitle-file=en.srt\nplay\n");
  // The inner quotes hold the sink and its properties together as one value of text-sink.
  // sync=false keeps the sink from waiting for the time of each cue.
  std::string description = "playbin uri=file://" + in.string() +
                            " audio-sink=fakesink text-sink=\"textcapturesink location=o.srt sync=false\"";
  // "sub" is found as sub.scenario: a scenario may be given without its extension.
  RunResult r = qa({"--set-scenario", "sub", description});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Setting subtitle file to: file://" + in.string() + "en.srt"), std::string::npos) << r.out;
  EXPECT_EQ(tlx::test::read_file(dir_ / "o.srt"), tlx::test::read_file(in.string() + "en.srt"));

  // Without a playbin in the description the action is not there to use.
  RunResult other = qa({"--set-scenario", "sub", "tonesrc num-buffers=5 ! fakesink"});
  EXPECT_EQ(other.status, 3);
  EXPECT_NE(other.err.find("unknown action type 'set-subtitle'"), std::string::npos) << other.err;
}

TEST_F(TlxQaTest, TestFilesGiveTheArgumentsAndTheirActionsDriveTheRun) {
  // The $(...) names are variables that the tool fills in before it uses the arguments. The
  // actions after the meta line act as the scenario of the run, so no --set-scenario is given.
  write("tone.qatest",
        "meta, args={\"tonesrc\", \"name=tone\", \"!\", \"$(audiosink)\", \"name=$(test_name)-sink\"}\n"
        "# runs without end until the action stops it\n"
        "stop, playback-time=0.2\n");
  // -m concerns test files: it asks for fake sinks where possible, which suits a sink named
  // through $(audiosink).
  RunResult r = qa({"-m", "--set-test-file", "tone.qatest"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("State change request NULL, quitting mainloop\n"), std::string::npos) << r.out;

  write("plain.qatest", "meta, args={\"tonesrc\", \"num-buffers=5\", \"!\", \"fakesink\"}\n");
  RunResult plain = qa({"--set-test-file", "plain.qatest"});
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;  // no scenario: the end of the stream ends it

  // The file names itself, so following the option would never come to an end. It is refused with
  // status 1, unlike the unusable files below, which give 3.
  write("nested.qatest", "meta, args={\"--set-test-file\", \"nested.qatest\"}\n");
  RunResult nested = qa({"--set-test-file", "nested.qatest"});
  EXPECT_EQ(nested.status, 1);
  EXPECT_EQ(nested.err, "A test file can not name another test file: nested.qatest\n");

  // A meta line without args, a file without a meta line, and a file that isn't there.
  struct {
    const char *name;
    const char *text;
    const char *message;
  } broken[] = {
      {"noargs.qatest", "meta, summary=\"x\"\n", "No 'args' in .qatest meta structure: meta"},
      {"nometa.qatest", "seek, start=1\n", "Could not load test file nometa.qatest: "},
      {"missing.qatest", nullptr, "Could not load test file missing.qatest: "},
  };
  for (const auto &b : broken) {
    // A null text means that the file is not written, which makes the missing case.
    if (b.text) write(b.name, b.text);
    RunResult r2 = qa({"--set-test-file", b.name});
    EXPECT_EQ(r2.status, 3) << b.name;
    // Two of the messages stop after the colon, since the reason that follows is not compared.
    EXPECT_NE(r2.err.find(b.message), std::string::npos) << r2.err;
  }
  // No x.scenario exists; the message has to be about the clash of the two options.
  RunResult both = qa({"--set-test-file", "plain.qatest", "--set-scenario", "x"});
  EXPECT_NE(both.err.find("Can not specify scenario and testfile at the same time"), std::string::npos);
}

TEST_F(TlxQaTest, ListingScenariosShowsTheirDescriptions) {
  // The meta line is found although a comment precedes it, and it is what the listing shows after
  // the name.
  write("one.scenario", "# a comment first\nmeta, summary=\"the first\"\nplay\n");
  write("two.scenario", "meta, summary=\"the second\", is-config=true\n");
  RunResult all = qa({"-l"});
  EXPECT_EQ(all.status, 0) << all.err;
  // Searched for and not compared whole, so neither the order nor further scenarios in the listing
  // matter.
  EXPECT_NE(all.out.find("one: meta, summary=\"the first\"\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("two: meta, summary=\"the second\", is-config=true\n"), std::string::npos) << all.out;
  // The option implies a listing, and the name after it limits that to one scenario. The file must
  // hold the same bytes as standard output, heading included.
  RunResult stored = qa({"--scenarios-defs-output-file", "defs.txt", "one"});
  EXPECT_EQ(stored.status, 0);
  EXPECT_EQ(stored.out, "Scenarios:\none: meta, summary=\"the first\"\n");
  EXPECT_EQ(tlx::test::read_file(dir_ / "defs.txt"), stored.out);
  RunResult missing = qa({"-l", "nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Could not find scenario nowhere\n");
}

TEST_F(TlxQaTest, VerbosityPrintsTheBusMessagesThePositionAndPropertyChanges) {
  RunResult r = qa({"-v", "messages", "tonesrc num-buffers=2 ! fakesink"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Received eos message from /pipeline"), std::string::npos) << r.out;
  // The counterpart without -v: neither bus messages nor positions may appear. This shows that the
  // lines found in the other runs come from the option.
  RunResult quiet = qa({"tonesrc num-buffers=2 ! fakesink"});
  EXPECT_EQ(quiet.out.find("Received "), std::string::npos);
  EXPECT_EQ(quiet.out.find("<position: "), std::string::npos);
  // Buffers played in time, for longer than a position interval: the position is printed on the way.
  RunResult position = qa({"-v", "position", "tonesrc num-buffers=30 ! fakesink sync=true"});
  EXPECT_EQ(position.status, 0);
  // The text stops after the point because the fraction depends on timing.
  EXPECT_NE(position.out.find("<position: 0:00:00."), std::string::npos) << position.out;

  // A property a scenario changes, and nothing else, on a pipeline that only runs.
  write("volume.scenario",
        "meta\nset-property, target-element-name=tone, property-name=volume, property-value=0.5\nstop\n");
  RunResult props = qa({"-v", "props-changes", "--set-scenario", "volume", "tonesrc name=tone ! fakesink"});
  EXPECT_EQ(props.status, 0) << props.err;
  // Comparing everything proves that this verbosity adds the property line and no bus or position
  // lines. Values are printed with the type they were read as: tone as a string, 0.5 as a double.
  EXPECT_EQ(props.out, std::string("**-> Pipeline: 'tonesrc name=tone ! fakesink'**\n**-> Starting pipeline**\n"
                                   "Prerolling...\r**-> Pipeline started**\n"
                                   "Executing set-property, target-element-name=(string)tone, "
                                   "property-name=(string)volume, property-value=(double)0.5\n"
                                   "/pipeline0/tone: property 'volume' changed to 0.5\n"
                                   "Executing stop\nvolume.scenario: State change request NULL, quitting mainloop\n") +
                           kPassed);
}

TEST_F(TlxQaTest, ATruncatedFileGivesCriticalReports) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  fs::path in = make_input();
  // The RIFF header takes 12 bytes and the head of the format chunk 8, so 30 bytes leave 10 of the
  // 16 format bytes: the cut falls inside the byte rate. The file still begins like a WAV but
  // can't be decoded.
  std::string bytes = tlx::test::read_file(in).substr(0, 30);
  write("cut.wav", bytes);
  RunResult r = qa({"uridecoder uri=file://" + (dir_ / "cut.wav").string() + " ! audioformat ! fakesink"});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("critical (runtime::error-on-bus)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n=======> Test FAILED (Return value: 3)\n\n"), std::string::npos);
}

TEST_F(TlxQaTest, AScenarioThatHandlesStatesPlaysWaitsAndStops) {
  write("drive.scenario",
        "meta, handles-states=true\n"
        "play\n"
        "wait, duration=0.2\n"
        "set-property, target-element-name=tone, property-name=volume, property-value=0.5\n"
        "stop\n");
  RunResult r = qa({"--set-scenario", "drive", "tonesrc name=tone ! fakesink sync=true"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Since the scenario handles the states, the "Prerolling..." and "Pipeline started" lines of an
  // ordinary run are absent. The volume change itself is not reported because no -v is given.
  EXPECT_EQ(r.out, std::string("**-> Pipeline: 'tonesrc name=tone ! fakesink sync=true'**\n"
                               "**-> Starting pipeline**\n**-> Letting scenario handle set state**\n"
                               "Executing play\nExecuting wait, duration=(double)0.2\n"
                               "Executing set-property, target-element-name=(string)tone, "
                               "property-name=(string)volume, property-value=(double)0.5\n"
                               "Executing stop\ndrive.scenario: State change request NULL, quitting mainloop\n") +
                       kPassed);
}

TEST_F(TlxQaTest, ConfigScenariosRunBesideTheScenario) {
  write("main.scenario", "meta\nstop, playback-time=0.1\n");
  // The set-property has no playback-time, so it needn't wait for a position. The config has no
  // stop of its own; the main scenario ends the run at 0.1 s.
  write("conf.scenario",
        "meta, is-config=true\nset-property, target-element-name=tone, property-name=volume, property-value=0.25\n");
  RunResult r = qa({"--set-scenario", "main", "--set-configs", "conf", "tonesrc name=tone ! fakesink sync=true"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Two scenarios run side by side, so their lines are looked for one by one and no order between
  // them is assumed.
  EXPECT_NE(r.out.find("Executing set-property, target-element-name=(string)tone"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("main.scenario: State change request NULL, quitting mainloop\n"), std::string::npos) << r.out;
}

TEST_F(TlxQaTest, ActionsLeftAtTheEndOfTheStreamAreCritical) {
  // Five buffers end long before 100 s, so the seek is still pending at the end of the stream.
  // That counts as critical, although the pipeline itself ran without error.
  write("late.scenario", "meta\nseek, playback-time=100, start=0\n");
  RunResult r = qa({"--set-scenario", "late", "tonesrc num-buffers=5 ! fakesink"});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("critical (scenario::not-ended)"), std::string::npos) << r.out;
}

TEST_F(TlxQaTest, AMediaInfoFileChecksTheDecodedFrames) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // Ten frames a second for 0.5 s make the five frames that the descriptor lists.
  std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=10 -t 0.5 -pix_fmt yuv420p '" +
                        (dir_ / "clip.y4m").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Five frames of 16x16 I420, with the checksums ffmpeg computes, but the fourth one's.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + (dir_ / "clip.y4m").string() + "' -f framemd5 '" +
                         (dir_ / "md5.txt").string() + "'").c_str()),
            0);
  std::istringstream md5(tlx::test::read_file(dir_ / "md5.txt"));
  std::string line, frames;
  // The counter rises only at the bottom of the body, so the header lines skipped by continue
  // don't use up a frame number.
  for (int i = 0; std::getline(md5, line);) {
    if (line.empty() || line[0] == '#') continue;
    // A framemd5 line ends with the checksum, 32 hex digits. Counting starts at 0, so i == 3 is
    // the fourth frame, the one that gets a wrong sum.
    std::string checksum = i == 3 ? "0123456789abcdef0123456789abcdef" : line.substr(line.size() - 32);
    // Times are in nanoseconds, 100000000 for each frame, which puts frame 3 at 0.3 s. The size is
    // 16x16 luma bytes plus two 8x8 chroma planes: 256 + 128 = 384.
    frames += "<frame pts=\"" + std::to_string(i * 100000000) + "\" dts=\"-1\" duration=\"100000000\" "
              "is-keyframe=\"true\" size=\"384\" checksum=\"" + checksum + "\"/>\n";
    ++i;
  }
  // The duration is five times 100000000. The caps must agree with what the decoder gives, or the
  // run would report a caps mismatch, as the second descriptor does on purpose.
  std::string head = "<file uri=\"x\" duration=\"500000000\" seekable=\"true\" frame-detection=\"true\" "
                     "skip-parsers=\"false\"><streams><stream type=\"video\" caps=\"video/x-raw, "
                     "format=(string)I420, width=(int)16, height=(int)16, framerate=(fraction)10/1, "
                     "pixel-aspect-ratio=(fraction)1/1, interlace-mode=(string)progressive\" id=\"v\">\n";
  write("wrong.xml", head + frames + "</stream></streams></file>\n");
  std::string description = "uridecoder uri=file://" + (dir_ / "clip.y4m").string() + " ! fakesink";
  RunResult wrong = qa({"--set-media-info", "wrong.xml", description});
  EXPECT_EQ(wrong.status, 3) << wrong.out << wrong.err;
  // Stops before the checksums, so only the pad, the stream, the frame number and the time are
  // fixed.
  EXPECT_NE(wrong.out.find("\ncritical (file-check::frames-mismatch): frames differ from the expected ones\n"
                           "  Detected on: uridecoder0:src_0\n"
                           "  Details: stream 0 (video): frame 3 at 0:00:00.300000000: checksum is "),
            std::string::npos)
      << wrong.out;
  // Exactly one critical report shows that the other four frames matched.
  EXPECT_NE(wrong.out.find("\nTotals: 1 critical, 0 warnings, 0 issues\n"), std::string::npos) << wrong.out;

  // A descriptor of other caps than those decoded.
  std::string other = head;
  // "width=(int)16" is 13 characters long. Only the width changes; the height stays at 16.
  other.replace(other.find("width=(int)16"), 13, "width=(int)32");
  write("other.xml", other + "</stream></streams></file>\n");
  RunResult caps = qa({"--set-media-info", "other.xml", description});
  EXPECT_EQ(caps.status, 3);
  EXPECT_NE(caps.out.find("critical (file-check::caps-mismatch)"), std::string::npos) << caps.out;

  // Well-formed XML but without any streams. The descriptor is refused before the run, hence
  // status 1 and not 3.
  write("broken.xml", "<file uri=\"x\"/>");
  RunResult broken = qa({"--set-media-info", "broken.xml", description});
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.starts_with("Could not use broken.xml as a media-info file (error: ")) << broken.err;
}

}  // namespace
