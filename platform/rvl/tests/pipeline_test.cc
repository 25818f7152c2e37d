// The editing pipeline: renders of ffmpeg-made clips read back by Python's
// wave, ffmpeg and ffprobe; layer mixing; gaps; tags; seeks; modes.
#include <gtest/gtest.h>
#include <rvl/rvl.h>
#include <tlx/bus.h>
#include <tlx/elementfactory.h>
#include <tlx/iterator.h>
#include <tlx/message.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::run_program;

constexpr gint64 kWait = 120 * TLX_SECOND;

// Reads a WAV with Python's wave and compares seconds of it with seconds of
// other WAV files (or silence, or the clipped sum of two): prints one word
// per check.
constexpr const char *kWaveCheck = R"(
import sys, wave, array
def frames(path):
    with wave.open(path, 'rb') as w:
        return w.getframerate(), w.getnchannels(), w.getsampwidth(), array.array('h', w.readframes(w.getnframes()))
rate, channels, width, out = frames(sys.argv[1])
print(rate, channels, width, len(out) // channels)
for spec in sys.argv[2:]:
    second, what = spec.split('=', 1)
    part = out[int(second) * rate:(int(second) + 1) * rate]
    if what == 'silence':
        want = array.array('h', [0] * rate)
    elif '+' in what:
        a, b = (frames(p)[3][:rate] for p in what.split('+'))
        want = array.array('h', [max(-32768, min(32767, x + y)) for x, y in zip(a, b)])
    else:
        want = frames(what)[3][:rate]
    print('same' if part == want else 'differs')
)";

class RvlPipeline : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(rvl_init());
  }

  void SetUp() override {
    g_autofree gchar *ffmpeg = g_find_program_in_path("ffmpeg");
    g_autofree gchar *python = g_find_program_in_path("python3");
    if (ffmpeg == nullptr || python == nullptr) GTEST_SKIP() << "ffmpeg or python3 is missing";
    ffmpeg_ = ffmpeg;
    python_ = python;
  }

  void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-y"});
    auto r = run_program(ffmpeg_, args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // seconds of an 8 kHz mono 16-bit tone.
  std::string tone(const std::string &name, int frequency, const char *seconds = "2", const char *gain = "1") {
    std::string path = (dir_ / name).string();
    ffmpeg({"-f", "lavfi", "-i", "sine=r=8000:f=" + std::to_string(frequency), "-t", seconds, "-af",
            std::string("volume=") + gain, "-c:a", "pcm_s16le", "-ac", "1", path});
    return path;
  }

  static RVLTimeline *timeline_of(const std::string &description) {
    g_autoptr(GError) error = nullptr;
    RVLTimeline *timeline = rvl_command_line_formatter_parse(description.c_str(), &error);
    EXPECT_NE(timeline, nullptr) << (error ? error->message : "");
    return timeline;
  }

  // Runs the pipeline until end of stream; the error text when it fails.
  static std::string play_to_end(RVLPipeline *pipeline) {
    std::string failure;
    if (tlx_element_set_state(TLX_ELEMENT(pipeline), TLX_STATE_PLAYING) == TLX_STATE_CHANGE_FAILURE) {
      failure = "could not start";
    }
    g_autoptr(TlxBus) bus = tlx_pipeline_get_bus(TLX_PIPELINE(pipeline));
    while (failure.empty()) {
      TlxMessage *message = tlx_bus_timed_pop_filtered(
          bus, kWait, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
      if (message == nullptr) {
        failure = "timed out";
        break;
      }
      if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_ERROR) {
        g_autoptr(GError) error = nullptr;
        tlx_message_parse_error(message, &error, nullptr);
        failure = error->message;
      }
      tlx_message_unref(message);
      break;
    }
    tlx_element_set_state(TLX_ELEMENT(pipeline), TLX_STATE_NULL);
    return failure;
  }

  // Renders the timeline with the profile text into out.
  std::string render(RVLTimeline *timeline, const char *profile_text, const fs::path &out,
                     RVLPipelineFlags mode = RVL_PIPELINE_MODE_RENDER) {
    RVLPipeline *pipeline = rvl_pipeline_new();
    g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_from_string(profile_text);
    EXPECT_NE(profile, nullptr) << profile_text;
    g_autofree gchar *uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
    EXPECT_TRUE(rvl_pipeline_set_timeline(pipeline, timeline));
    EXPECT_TRUE(rvl_pipeline_set_render_settings(pipeline, uri, profile));
    EXPECT_TRUE(rvl_pipeline_set_mode(pipeline, mode));
    std::string failure = play_to_end(pipeline);
    tlx_object_unref(pipeline);
    return failure;
  }

  std::vector<std::string> wave_check(const fs::path &wav, std::vector<std::string> checks) {
    checks.insert(checks.begin(), {"-c", kWaveCheck, wav.string()});
    auto r = run_program(python_, checks);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    g_auto(GStrv) split = g_strsplit(r.out.c_str(), "\n", -1);
    for (gchar **l = split; *l; l++) {
      if (**l) lines.emplace_back(*l);
    }
    return lines;
  }

  std::string ffmpeg_, python_;
  tlx::test::TempDir dir_;
};

TEST_F(RvlPipeline, RendersClipsInTimeOrderWithSilenceInTheGap) {
  std::string a = tone("a.wav", 440), b = tone("b.wav", 880);
  g_autoptr(RVLTimeline) timeline =
      timeline_of("+track audio +clip " + a + " duration=1 +clip " + b + " start=2 duration=1");
  ASSERT_NE(timeline, nullptr);
  fs::path out = dir_ / "out.wav";
  ASSERT_EQ(render(timeline, "wav", out), "");
  EXPECT_EQ(wave_check(out, {"0=" + a, "1=silence", "2=" + b}),
            (std::vector<std::string>{"8000 1 2 24000", "same", "same", "same"}));
}

}  // namespace
