// The capture sinks end to end: tlx-run plays into them, and outside
// readers (Python's wave, ffprobe) and the kit's own writers say what the
// files should hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "media_pipeline.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

class CaptureSinksTest : public tlx::test::MediaPipelineTest {
 protected:
  // The base class runs first because the link is made inside the "plugins" directory, which has
  // to exist by then.
  void SetUp() override {
    MediaPipelineTest::SetUp();
    fs::create_symlink(PROGRAM_TLXCAPTURE, file("plugins") / fs::path(PROGRAM_TLXCAPTURE).filename());
  }
};

TEST_F(CaptureSinksTest, AudioIsTheWavTheWriterMakes) {
  TLX_REQUIRE_MEDIA_READERS();
  // 5 buffers of 301 samples make the 1505 frames that the wave reader must report.
  const std::string source = "tonesrc num-buffers=5 samples-per-buffer=301 ! audio/x-raw,format=S16LE,rate=8000,channels=2";
  play(source + " ! audiocapturesink location=c.wav sync=false");
  play(source + " ! wav-mux ! filesink location=w.wav");
  EXPECT_EQ(read_with_wave(file("c.wav")), "2 8000 1505 2");
  // Compares the decoded samples, so the two headers may differ; the Y4M test below compares the
  // files byte for byte.
  EXPECT_TRUE(tlx::test::BytesEqual(decode_audio(file("w.wav")), decode_audio(file("c.wav"))));
}

TEST_F(CaptureSinksTest, AudioInEveryWavLayout) {
  TLX_REQUIRE_MEDIA_READERS();
  struct Case {
    const char *caps;
    const char *codec;
  };
  const Case cases[] = {
      {"format=U8,rate=8000,channels=1", "pcm_u8"},
      {"format=S24LE,rate=16000,channels=2", "pcm_s24le"},
      {"format=F32LE,rate=8000,channels=6", "pcm_f32le"},
      {"format=F64LE,rate=8000,channels=1", "pcm_f64le"},
  };
  // All cases write to the same l.wav. That works because the sink starts each run with an empty
  // file.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caps);
    play(std::string("tonesrc num-buffers=3 ! audioformat ! audio/x-raw,") + c.caps +
         " ! audiocapturesink location=l.wav sync=false");
    // The reader takes the codec from the header, so this shows that the header names the sample
    // format that was asked for.
    EXPECT_EQ(probe_stream(file("l.wav"), "codec_name")["codec_name"], c.codec);
  }
}

TEST_F(CaptureSinksTest, VideoIsTheY4mTheWriterMakes) {
  TLX_REQUIRE_MEDIA_READERS();
  // A width of 18 is no multiple of 4 and gives chroma rows of 9 bytes, so row padding copied into
  // the file would show as a difference.
  const std::string source = "patternsrc num-buffers=7 ! video/x-raw,format=Y42B,width=18,height=10,framerate=5/1";
  play(source + " ! videocapturesink location=c.y4m sync=false");
  play(source + " ! y4m-mux ! filesink location=m.y4m");
  EXPECT_TRUE(tlx::test::BytesEqual(tlx::test::read_file(file("m.y4m")), tlx::test::read_file(file("c.y4m"))));
  auto stream = probe_stream(file("c.y4m"), "width,height,nb_read_frames", true);
  EXPECT_EQ(stream["width"], "18");
  EXPECT_EQ(stream["nb_read_frames"], "7");
}

// Without sync=false the sink waits for the clock. At 10 frames per second the fifth frame starts
// at 0.4 s and ends at 0.5 s, so 450 ms is reached only if the last frame's duration is waited for
// too. There is no upper limit, as starting the program takes time as well.
TEST_F(CaptureSinksTest, SyncedPlaybackTakesTheStreamsTime) {
  const auto start = std::chrono::steady_clock::now();
  play("patternsrc num-buffers=5 ! video/x-raw,format=I420,width=16,height=16,framerate=10/1 ! "
       "videocapturesink location=s.y4m");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
}

TEST_F(CaptureSinksTest, NavigationScriptActionsArePosted) {
  // Written out of time order on purpose. The frames start at 0, 0.1 and 0.2 s, so the action of
  // 0.05 s is due at the second frame, that of 0.15 s at the third, and that of 9 s at the end of
  // the stream.
  tlx::test::write_file(file("nav"), "0.15 key-press Left\n0.05 key-release Shift_L\n9 button-press 4 3 4\n");
  tlx::test::RunResult r = launch(
      "-m patternsrc num-buffers=3 ! video/x-raw,format=I420,width=16,height=16,framerate=10/1 ! "
      "videocapturesink location=n.y4m sync=false navigation-script=nav");
  ASSERT_EQ(r.status, 0) << r.err;
  // The element messages in the order posted.
  std::string seen;
  // Copies each element message from its marker to the end of its line, one line per message, so
  // that counting newlines counts messages.
  for (std::size_t pos = 0; (pos = r.out.find("(element): ", pos)) != std::string::npos; ++pos) {
    seen += r.out.substr(pos, r.out.find('\n', pos) - pos) + "\n";
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 3) << r.out;
  EXPECT_NE(seen.find("TlxNavigationMessage"), std::string::npos) << seen;
}

TEST_F(CaptureSinksTest, BadNavigationScriptFailsTheStart) {
  // The first line is valid and the second is not: one bad line is enough to fail the whole start.
  tlx::test::write_file(file("bad"), "0.5 key-press Left\nlater key-press Right\n");
  tlx::test::RunResult r = launch(
      "patternsrc num-buffers=3 ! video/x-raw,format=I420,width=16,height=16,framerate=10/1 ! "
      "videocapturesink location=b.y4m navigation-script=bad");
  // Both outputs are searched together, so the test does not depend on which of them carries the
  // message.
  const std::string said = r.out + r.err;
  EXPECT_NE(r.status, 0);
  EXPECT_NE(said.find("Could not read the navigation script \"bad\"."), std::string::npos) << said;
  EXPECT_NE(said.find("line 2: expected a time in seconds and an action"), std::string::npos) << said;
}

TEST_F(CaptureSinksTest, MissingLocationIsAnError) {
  tlx::test::RunResult r = launch("tonesrc num-buffers=1 ! audiocapturesink");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("No file name specified for writing."), std::string::npos) << r.err;
  // Here a name is given but its directory does not exist, so it is the opening of the file that
  // fails.
  r = launch("tonesrc num-buffers=1 ! audiocapturesink location=no/such/dir/a.wav");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Could not open file \"no/such/dir/a.wav\" for writing."), std::string::npos) << r.err;
}

// There is no file to look at; the test is that both pipelines play through.
TEST_F(CaptureSinksTest, AutomaticSinksFallBackToTheDiscardingSinks) {
  play("tonesrc num-buffers=2 ! autoaudiosink");
  play("patternsrc num-buffers=2 ! video/x-raw,width=16,height=16,framerate=50/1 ! autovideosink");
}

}  // namespace
