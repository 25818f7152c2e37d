// tlx-qa-transcode end to end: a scenario restricting the audio profile
// gives a WAV that Python's wave reads as mono, the fallback profile fails
// for want of an encoder, and set-restriction refuses what it can not do.
#include "qa_tool_test.h"

namespace {

using tlx::test::RunResult;

// Runs tlx-qa-transcode on a short stereo WAV and checks its exit status, its messages and the
// file it writes. A converting test first calls make_input() to put in.wav into the test
// directory, then passes input and output as URIs, usually with a scenario written beside them.
// The result is measured by wave_shape(), which asks Python and not the tool itself. Tests that
// convert are skipped without ffmpeg, while the command line test needs no media.
class TlxQaTranscodeTest : public tlx::test::QaToolTest {
 protected:
  void SetUp() override {
    use_plugins({PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXPLAYBACK, PROGRAM_TLXTYPEFIND,
                 PROGRAM_TLXRAWAUDIO, PROGRAM_TLXWAV, PROGRAM_TLXWAVDEMUX, PROGRAM_TLXENCODING});
  }
  RunResult transcode(const std::vector<std::string> &args) { return run(PROGRAM_TLX_QA_TRANSCODE, args); }
  // One second of an 8 kHz stereo sine.
  void make_input() {
    // ASSERT_TRUE works here because the function returns void. A failure leaves only this
    // function; the calling test goes on.
    ASSERT_TRUE(shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -ac 2 "
                      "-c:a pcm_s16le in.wav"));
  }
  // "channels frames" of a WAV, as Python's wave reads it.
  std::string wave_shape(const std::string &name) {
    // A frame holds one sample of every channel, so one second at 8 kHz counts 8000 frames in
    // stereo and in mono alike. print adds the space and the newline that the expected texts
    // contain.
    write("shape.py", "import sys, wave\nw = wave.open(sys.argv[1])\nprint(w.getnchannels(), w.getnframes())\n");
    EXPECT_TRUE(shell("python3 shape.py " + name + " > shape.txt"));
    return tlx::test::read_file(dir_ / "shape.txt");
  }
};

TEST_F(TlxQaTranscodeTest, ARestrictionScenarioMakesTheWavMono) {
  if (!tlx::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  make_input();
  // The scenario names no profile type, so the tool derives it from the caps: audio/x-raw leads to
  // the audio profiles, as the output below confirms.
  write("mono.scenario", "meta\nset-restriction, restriction-caps=\"audio/x-raw,channels=1\"\n");
  // The output format gives the container first and the audio stream after the colon.
  RunResult r = transcode({"--set-scenario", "mono.scenario", uri("in.wav"), uri("out.wav"), "-o",
                           "audio/x-wav:audio/x-raw", "--force-reencoding"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "Executing set-restriction, restriction-caps=(string)\"audio/x-raw,channels=1\"\n"
            "setting caps to audio/x-raw,channels=1 on profiles of type TlxEncodingAudioProfile\n"
            "\nTotals: 0 critical, 0 warnings, 0 issues\n"
            "\n=======> Test PASSED (Return value: 0)\n\n");
  // Checking the input as well shows that the single channel comes from the restriction and was
  // not there from the start.
  EXPECT_EQ(wave_shape("in.wav"), "2 8000\n");
  EXPECT_EQ(wave_shape("out.wav"), "1 8000\n");
}

TEST_F(TlxQaTranscodeTest, TheFallbackProfileHasNoEncoder) {
  if (!tlx::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  make_input();
  // Without -o the fallback profile is used. It asks for a Theora encoder even though the input
  // has only audio, and none of the plug-ins chosen in SetUp provides one.
  RunResult r = transcode({uri("in.wav"), uri("out.ogg")});
  // The tool returns -1 here, seen as 255, although a critical report was made as well.
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.err, "\nFAILURE: no encoder for video/x-theora\n");
  EXPECT_NE(r.out.find("critical (runtime::error-on-bus)"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n=======> Test FAILED (Return value: -1)\n\n")) << r.out;
}

TEST_F(TlxQaTranscodeTest, TheCommandLineWantsTwoUris) {
  const std::string usage = " arguments received, 2 expected.\nYou should run the test using:\n"
                            "    ./tlx-qa-transcode <input-uri> <output-uri> [options]\n";
  // One URI too few and one too many; the count is put before the common text, as in "1 arguments
  // received, 2 expected."
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"file:///a"}, {"file:///a", "file:///b", "file:///c"}}) {
    RunResult r = transcode(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::to_string(args.size()) + usage);
  }
  // A help request anywhere shows the framework's options too.
  RunResult help = transcode({"file:///a", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage:\n  tlx-qa-transcode [OPTION…] [input-uri] [output-uri]\n")) << help.out;
  EXPECT_NE(help.out.find("  --help-tlx "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  -o, --output-format=properties-values     Set the properties"), std::string::npos);
  RunResult bad = transcode({"--no-such-option"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error initializing: Unknown option --no-such-option\n");

  RunResult page = transcode({"-t", "set-restriction"});
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.out,
            "\nAction type: set-restriction\n  Implementer namespace: qa-transcode\n  Description:\n"
            "    Change the restriction caps on the fly\n  Parameters:\n    restriction-caps:\n"
            "      Description: The restriction caps to set on the encodebin encoding profile.\n"
            "See tlx_encoding_profile_set_restriction()\n      Mandatory: yes\n"
            "      Possible types: TlxCaps serialized as a string\n");
  EXPECT_EQ(transcode({"-t", "no-such-action"}).status, 255);
}

TEST_F(TlxQaTranscodeTest, RestrictionsThatCanNotBeAppliedStopTheRun) {
  if (!tlx::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  make_input();
  // The cases fail at different points: an unknown type, a container type, caps that can't be
  // parsed, and caps or a name with no matching profile. With video/x-raw the message ends in a
  // blank because no profile name was given. In the last case the caps are neither audio nor
  // video, so no type can be derived from them.
  struct {
    const char *action;
    const char *message;
  } cases[] = {
      {"restriction-caps=\"audio/x-raw\", profile-type=NoSuchProfile", "Profile name NoSuchProfile not known\n"},
      {"restriction-caps=\"audio/x-raw\", profile-type=TlxEncodingContainerProfile",
       "Can not set restrictions on container profiles\n"},
      {"restriction-caps=\"audio/x-raw, channels=(int)x\"", "Could not parse caps: audio/x-raw, channels=(int)x\n"},
      {"restriction-caps=\"video/x-raw\"", "Could not find profile for \n"},
      {"restriction-caps=\"audio/x-raw\", profile-name=narration", "Could not find profile for narration\n"},
      {"restriction-caps=\"application/x-rtp\"",
       "No information on what profiles to apply action, you should set either profile_name or profile_type_name "
       "and the caps application/x-rtp give us no hint\n"},
  };
  for (const auto &c : cases) {
    // Names the action in a failure message, since all cases share the same lines.
    SCOPED_TRACE(c.action);
    write("bad.scenario", std::string("meta\nset-restriction, ") + c.action + "\n");
    // The format has only an audio stream, which is why a video restriction finds no profile.
    RunResult r = transcode({"--set-scenario", "bad.scenario", uri("in.wav"), uri("out.wav"), "-o",
                             "audio/x-wav:audio/x-raw"});
    EXPECT_EQ(r.status, 3);
    // Standard error is compared whole, so the run must stop at the first message and add no
    // other.
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace
