// The transcoder on ffmpeg-made files: Matroska to Matroska and to WAV,
// with restrictions set before and during the run, read back with
// mkvinfo, ffprobe, ffmpeg and Python's wave; and the ways a run fails.
#include <glib.h>
#include <gtest/gtest.h>
#include <tlx/elementfactory.h>
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/tlx.h>
#include <tlx/transcoder/transcoder.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "outside_readers.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::run_program;
using tlx::test::RunResult;

// Runs the transcoder on small files that ffmpeg makes and judges the results with outside
// programs, so a fault shared by the library's own reader and writer cannot hide. SetUpTestSuite
// has to set the plugin path before it initialises the library, and SetUp skips a test when an
// outside program is missing. A transcoding test calls make_input, builds a transcoder from two
// URIs and a profile string, runs it through transcode() and reads the output back with probe,
// wave or decode. The files live in the fixture's own directory, dir_.
class TranscoderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The variables go in before tlx_init_check so that initialisation sees them; the last
    // argument of 1 replaces values inherited from the caller's environment.
    const std::string plugins = std::string(TLX_BINARY_DIR) + "/plugins:" + TLX_BINARY_DIR + "/fixture-plugins/x264enc";
    setenv("TLX_PLUGIN_PATH", plugins.c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  void SetUp() override {
    // An empty result means that every program was found. GTEST_SKIP in SetUp keeps the test body
    // from running, so a machine without the tools reports skipped tests, not failed ones.
    const std::string missing = tlx::test::missing_program({"ffmpeg", "ffprobe", "mkvinfo", "python3"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: nothing to make or read the files";
  }

  fs::path file(const std::string &name) const { return dir_.path() / name; }
  // g_filename_to_uri takes only absolute paths and gives NULL otherwise, which cannot become a
  // std::string, so dir_ has to be absolute. The returned string is copied before g_autofree
  // releases text.
  std::string uri(const std::string &name) const {
    g_autofree gchar *text = g_filename_to_uri(file(name).c_str(), nullptr, nullptr);
    return text;
  }

  // A non-zero status is no failure here; callers check status themselves and print what the
  // program said.
  RunResult run(const char *program, const std::vector<std::string> &args) {
    return run_program(tlx::test::outside_program(program), args);
  }

  // Two seconds of 32x24 I420 video at 5 frames/s and 8 kHz stereo tone.
  void make_input(const std::string &name) {
    // Both lavfi sources are endless, so "-t 2" is what ends the file: 2 * 5 = 10 pictures and 2 *
    // 8000 = 16000 samples per channel. Raw video and PCM lose nothing, which lets tests compare
    // decoded output exactly.
    RunResult r = run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-f", "lavfi",
                                 "-i", "sine=r=8000:f=440", "-t", "2", "-c:v", "rawvideo", "-pix_fmt", "yuv420p",
                                 "-c:a", "pcm_s16le", "-ac", "2", file(name).string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The options choose the stream and the output format, so the string holds text for framemd5 and
  // raw sample bytes for s16le.
  std::string decode(const std::string &name, const std::vector<std::string> &options) {
    return tlx::test::ffmpeg_decode(file(name), options);
  }

  void expect_clean_decode(const std::string &name) { EXPECT_EQ(tlx::test::ffmpeg_complaints(file(name)), ""); }

  // One line per stream, with only the fields that stream has: four for video, three for audio.
  std::string probe(const std::string &name) {
    return tlx::test::probe_streams(file(name), "codec_name,width,height,pix_fmt,sample_rate,channels");
  }

  // Python's wave module: "channels rate frames".
  std::string wave(const std::string &name) {
    // The wave module raises an exception for a file it cannot read; python3 then exits non-zero
    // and the check below prints the traceback.
    RunResult r = run("python3", {"-c",
                                  "import sys, wave\nw = wave.open(sys.argv[1])\n"
                                  "print(w.getnchannels(), w.getframerate(), w.getnframes())",
                                  file(name).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Runs a transcoder to its end; false with the error's message.
  bool transcode(TlxTranscoder *t, std::string *message = nullptr) {
    g_autoptr(GError) error = nullptr;
    const bool ok = tlx_transcoder_run(t, &error);
    // The text is copied because error is freed on return. Success clears the caller's string, so
    // no older message survives in it.
    if (message) *message = error ? error->message : "";
    // Checks the GError convention on every run: success must leave error unset, and failure must
    // set it.
    EXPECT_EQ(ok, error == nullptr);
    return ok;
  }

  // gtest builds a new fixture object for each test, so names such as in.mkv can be reused without
  // clashing.
  tlx::test::TempDir dir_;
};

using tlx::test::frame_hashes;

// Takes s16le bytes as they lie in memory, which gives the right values on a little-endian host.
// Channels stay interleaved, and an odd last byte is dropped: 5 bytes give 2 samples.
std::vector<std::int16_t> s16_samples(const std::string &bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Samples of two A-law decodings further apart than one A-law step (about
// a sixteenth of the value, at least 32): encoders may round a sample on a
// code boundary either way.
int beyond_one_alaw_step(const std::vector<std::int16_t> &ours, const std::vector<std::int16_t> &theirs) {
  int beyond = 0;
  // Only the common length is compared, so callers check the two sizes separately.
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    // The limit is an eighth of the reference value but at least 32: a reference of 800 allows a
    // difference of 100, one of 100 allows 32. The arithmetic is done in int, so -32768 has a
    // valid absolute value.
    if (std::abs(ours[i] - theirs[i]) > std::max(32, std::abs(int{theirs[i]}) / 8)) ++beyond;
  }
  return beyond;
}

TEST_F(TranscoderTest, MatroskaToRawMatroskaKeepsEveryFrameAndSample) {
  make_input("in.mkv");
  g_autoptr(TlxTranscoder) t = tlx_transcoder_new(uri("in.mkv").c_str(), uri("out.mkv").c_str(),
                                                  "video/x-matroska:video/x-raw,format=I420:audio/x-raw");
  std::string message;
  ASSERT_TRUE(transcode(t, &message)) << message;
  RunResult info = run("mkvinfo", {file("out.mkv").string()});
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_EQ(probe("out.mkv"), "rawvideo,32,24,yuv420p\npcm_s16le,8000,2\n");
  expect_clean_decode("out.mkv");
  // There is one hash per decoded picture, so a dropped or repeated picture shows up as well as a
  // changed pixel.
  EXPECT_EQ(frame_hashes(decode("out.mkv", {"-map", "0:v", "-f", "framemd5"})),
            frame_hashes(decode("in.mkv", {"-map", "0:v", "-f", "framemd5"})));
  EXPECT_EQ(decode("out.mkv", {"-map", "0:a", "-f", "s16le"}), decode("in.mkv", {"-map", "0:a", "-f", "s16le"}));
}

TEST_F(TranscoderTest, MatroskaToALawWavDecodesAsFfmpegsOwnALawDoes) {
  g_autoptr(TlxElementFactory) wav = tlx_element_factory_find("wav-mux");
  bool takes_alaw = false;
  // Without a wav-mux factory the list is null, the loop does not run and the test is skipped.
  // Only sink templates count, since they say what the muxer accepts.
  for (const GList *l = wav ? tlx_element_factory_get_static_pad_templates(wav) : nullptr; l; l = l->next) {
    auto *templ = static_cast<TlxStaticPadTemplate *>(l->data);
    g_autoptr(TlxCaps) caps = tlx_static_pad_template_get_caps(templ);
    g_autoptr(TlxCaps) alaw = tlx_caps_from_string("audio/x-alaw");
    if (templ->direction == TLX_PAD_SINK && tlx_caps_can_intersect(caps, alaw)) takes_alaw = true;
  }
  if (!takes_alaw) GTEST_SKIP() << "wav-mux does not write A-law yet";
  make_input("in.mkv");
  g_autoptr(TlxTranscoder) t =
      tlx_transcoder_new(uri("in.mkv").c_str(), uri("out.wav").c_str(), "audio/x-wav:audio/x-alaw");
  std::string message;
  ASSERT_TRUE(transcode(t, &message)) << message;
  EXPECT_EQ(probe("out.wav"), "pcm_alaw,8000,2\n");
  expect_clean_decode("out.wav");
  // ffmpeg encodes the same input itself as the reference, without the video. Both files are then
  // decoded by ffmpeg, so differences come from the encoders alone.
  RunResult ref = run("ffmpeg", {"-v", "error", "-y", "-i", file("in.mkv").string(), "-vn", "-c:a", "pcm_alaw",
                                 file("ref.wav").string()});
  ASSERT_EQ(ref.status, 0) << ref.err;
  const auto ours = s16_samples(decode("out.wav", {"-f", "s16le"}));
  const auto theirs = s16_samples(decode("ref.wav", {"-f", "s16le"}));
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_EQ(beyond_one_alaw_step(ours, theirs), 0);
}

// Without a container the encoded stream is the file: A-law bytes that
// decode as ffmpeg's own A-law of the same samples does, within one step.
TEST_F(TranscoderTest, ABareALawProfileWritesTheG711Stream) {
  make_input("in.mkv");
  g_autoptr(TlxTranscoder) t = tlx_transcoder_new(uri("in.mkv").c_str(), uri("out.alaw").c_str(), "audio/x-alaw");
  std::string message;
  ASSERT_TRUE(transcode(t, &message)) << message;
  RunResult ref = run("ffmpeg", {"-v", "error", "-y", "-i", file("in.mkv").string(), "-vn", "-c:a", "pcm_alaw",
                                 "-f", "alaw", file("ref.alaw").string()});
  ASSERT_EQ(ref.status, 0) << ref.err;
  auto decoded = [&](const char *name) {
    // A bare A-law stream has no header, so its format, rate and channels must be given before
    // "-i", where ffmpeg applies them to the input.
    RunResult r = run("ffmpeg", {"-v", "error", "-f", "alaw", "-ar", "8000", "-ac", "2", "-i", file(name).string(),
                                 "-f", "s16le", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return s16_samples(r.out);
  };
  const auto ours = decoded("out.alaw"), theirs = decoded("ref.alaw");
  // 2 s at 8000 Hz is 16000 samples for each of 2 channels. The fixed number also catches both
  // files being short alike.
  EXPECT_EQ(ours.size(), 2u * 16000);
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_EQ(beyond_one_alaw_step(ours, theirs), 0);
}

TEST_F(TranscoderTest, RestrictionGivesAMono8kHzWav) {
  make_input("in.mkv");
  g_autoptr(TlxTranscoder) t = tlx_transcoder_new(uri("in.mkv").c_str(), uri("out.wav").c_str(),
                                                  "audio/x-wav:audio/x-raw,channels=1,rate=8000->audio/x-raw");
  std::string message;
  ASSERT_TRUE(transcode(t, &message)) << message;
  // A wave frame holds one sample of every channel, so going from stereo to mono halves the bytes
  // but leaves 16000 frames.
  EXPECT_EQ(wave("out.wav"), "1 8000 16000\n");
}

// Restrictions go through the converters: each profile's output as
// ffprobe reads it (the input is 32x24 I420 at 5 frames/s, 8 kHz stereo).
TEST_F(TranscoderTest, RestrictionsConvertEachStream) {
  make_input("in.mkv");
  struct Case {
    const char *profile;
    const char *out;
    const char *streams;  // ffprobe: codec, width, height, pixel format, rate, channels
  };
  // The short names y4m and wav each keep just one of the two input streams. In the Matroska case
  // GRAY8 stands in the stream's own format, while the audio settings are a restriction before the
  // arrow; both must lead to a conversion.
  const Case cases[] = {
      {"y4m", "a.y4m", "rawvideo,32,24,yuv420p\n"},
      {"application/x-yuv4mpeg,y4mversion=2:video/x-raw,width=16,height=12,format=Y42B->video/x-raw", "b.y4m",
       "rawvideo,16,12,yuv422p\n"},
      {"video/x-matroska:video/x-raw,format=GRAY8:audio/x-raw,format=F32LE,rate=16000,channels=1->audio/x-raw",
       "c.mkv", "rawvideo,32,24,gray\npcm_f32le,16000,1\n"},
      {"wav", "d.wav", "pcm_s16le,8000,2\n"},
  };
  for (const Case &c : cases) {
    g_autoptr(TlxTranscoder) t = tlx_transcoder_new(uri("in.mkv").c_str(), uri(c.out).c_str(), c.profile);
    std::string message;
    // A fatal failure ends the whole test, so the cases after it do not run.
    ASSERT_TRUE(transcode(t, &message)) << c.profile << ": " << message;
    EXPECT_EQ(probe(c.out), c.streams) << c.profile;
    expect_clean_decode(c.out);
  }
}

// The restriction set on the pipeline's profile after the transcoder was
// made, and again while the run links the decoded streams, is the one the
// output follows.
TEST_F(TranscoderTest, ARestrictionChangedOnTheRunningProfileIsFollowed) {
  make_input("in.mkv");
  g_autoptr(TlxTranscoder) t =
      tlx_transcoder_new(uri("in.mkv").c_str(), uri("out.wav").c_str(), "audio/x-wav:audio/x-raw");
  g_autoptr(TlxPipeline) pipeline = tlx_transcoder_get_pipeline(t);
  g_autoptr(TlxEncodingProfile) profile = nullptr;
  g_object_get(pipeline, "profile", &profile, nullptr);
  ASSERT_TRUE(TLX_IS_ENCODING_CONTAINER_PROFILE(profile));
  // The audio profile is borrowed from the container's list, where it is the first entry. The
  // reference held in profile must therefore outlive the run, because the callback below still
  // uses it.
  auto *audio =
      TLX_ENCODING_PROFILE(tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(profile))->data);
  tlx_encoding_profile_set_restriction(audio, tlx_caps_from_string("audio/x-raw, channels=(int)1"));
  // After the pipeline has linked the stream, before its first samples.
  g_autoptr(TlxElement) decoder = tlx_bin_get_by_name(TLX_BIN(pipeline), "decoder");
  // The plus sign turns the captureless lambda into a plain function pointer, so audio has to
  // travel as user data. The handler sets the same caps whichever pad arrives, so the order of the
  // streams does not matter.
  g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](TlxElement *, TlxPad *, gpointer p) {
                     tlx_encoding_profile_set_restriction(
                         TLX_ENCODING_PROFILE(p), tlx_caps_from_string("audio/x-raw, channels=(int)1, rate=(int)4000"));
                   }),
                   audio);
  std::string message;
  ASSERT_TRUE(transcode(t, &message)) << message;
  // 2 s at 4000 Hz gives 8000 frames. If only the first change were followed this would read "1
  // 8000 16000", and with neither "2 8000 16000".
  EXPECT_EQ(wave("out.wav"), "1 4000 8000\n");
}

TEST_F(TranscoderTest, RunsThatCannotSucceedSayWhy) {
  make_input("in.mkv");
  struct Case {
    const char *profile;
    std::string dest;
    const char *message;  // the start of the error
  };
  const Case cases[] = {
      {"application/ogg:video/x-theora:audio/x-vorbis", uri("o.ogg"), "no encoder for video/x-theora"},
      {"ogg", uri("o.ogg"), "no encoder for video/x-theora"},
      {"audio/x-wav:audio/x-raw|x", uri("o.wav"), "invalid encoding profile \"audio/x-wav:audio/x-raw|x\": bad presence"},
      {"wav", "http://example.org/o.wav", "not a file URI: http://example.org/o.wav"},
  };
  for (const Case &c : cases) {
    g_autoptr(TlxTranscoder) t = tlx_transcoder_new(uri("in.mkv").c_str(), c.dest.c_str(), c.profile);
    // Even a malformed profile yields a transcoder; the error is reported by the run.
    ASSERT_NE(t, nullptr);
    std::string message;
    EXPECT_FALSE(transcode(t, &message)) << c.profile;
    // rfind with position 0 can match only at the start, so this is a prefix test and the message
    // may go on.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.profile << ": " << message;
  }
}

TEST_F(TranscoderTest, AStopRequestEndsTheRun) {
  make_input("in.mkv");
  g_autoptr(TlxTranscoder) t = tlx_transcoder_new(uri("in.mkv").c_str(), uri("out.mkv").c_str(), "mkv");
  g_autoptr(TlxPipeline) pipeline = tlx_transcoder_get_pipeline(t);
  // An idle callback runs only when the default main context is iterated, so the request is posted
  // from within the run, not before it.
  g_idle_add_once([](gpointer p) {
    tlx_element_post_message(TLX_ELEMENT(p), tlx_message_new_request_state(TLX_OBJECT(p), TLX_STATE_NULL));
  }, pipeline);
  std::string message;
  EXPECT_FALSE(transcode(t, &message));
  EXPECT_EQ(message, "stopped before end of stream");
}

TEST_F(TranscoderTest, TheTestEncoderHasItsBFrameProperties) {
  TlxElement *enc = tlx_element_factory_make("x264enc", nullptr);
  ASSERT_NE(enc, nullptr);
  // A new element starts with a floating reference; sinking it makes the test the owner, which the
  // unref at the end pairs with.
  tlx_object_ref_sink(enc);
  g_object_set(enc, "b-adapt", 0, "b-pyramid", 0, "bframes", 0, nullptr);
  // The variables start at the opposite of the expected values, so a property that is never
  // written fails the test.
  gboolean b_adapt = TRUE, b_pyramid = TRUE;
  guint bframes = 1;
  g_object_get(enc, "b-adapt", &b_adapt, "b-pyramid", &b_pyramid, "bframes", &bframes, nullptr);
  EXPECT_FALSE(b_adapt);
  EXPECT_FALSE(b_pyramid);
  EXPECT_EQ(bframes, 0u);
  tlx_object_unref(enc);
}

}  // namespace
