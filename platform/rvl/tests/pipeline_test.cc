// The editing pipeline: renders of ffmpeg-made clips read back by Python's
// wave, ffmpeg and ffprobe; layer mixing; gaps; tags; seeks; modes.
#include <gtest/gtest.h>
#include <rvl/rvl.h>
#include <tlx/bus.h>
#include <tlx/elementfactory.h>
#include <tlx/iterator.h>
#include <tlx/message.h>
#include <tlx/qa/monitor.h>
#include <tlx/qa/runner.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::run_program;

// Upper bound for one wait, not for a whole test: a test that prerolls and then plays can wait
// this long at each step. It turns a pipeline that hangs into an ordinary failure.
constexpr gint64 kWait = 120 * TLX_SECOND;

// Reads a WAV with Python's wave and compares seconds (or frame ranges) of
// it with the start of other WAV files (or silence, or the clipped sum of
// two): prints one word per check.
constexpr const char *kWaveCheck = R"(
import sys, wave, array
def frames(path):
    with wave.open(path, 'rb') as w:
        return w.getframerate(), w.getnchannels(), w.getsampwidth(), array.array('h', w.readframes(w.getnframes()))
rate, channels, width, out = frames(sys.argv[1])
print(rate, channels, width, len(out) // channels)
for spec in sys.argv[2:]:
    where, what = spec.split('=', 1)
    # a second, or frames FIRST:END of the output; compared with the start of what
    first, end = (int(x) for x in where.split(':')) if ':' in where else (int(where) * rate, (int(where) + 1) * rate)
    part, n = out[first:end], end - first
    if what == 'silence':
        want = array.array('h', [0] * n)
    elif '+' in what:
        a, b = (frames(p)[3][:n] for p in what.split('+'))
        want = array.array('h', [max(-32768, min(32767, x + y)) for x, y in zip(a, b)])
    else:
        path, _, skip = what.partition('@')  # path@N: the path's frames from N on
        want = frames(path)[3][int(skip or 0):int(skip or 0) + n]
    print('same' if part == want else 'differs')
)";

// gtest builds a new fixture object for each test, so each test starts with its own dir_ and can
// use plain names such as a.wav and out.wav. The tests build a timeline from a description, play
// it through a pipeline, then judge the file it wrote with outside programs.
class RvlPipeline : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both variables are set before rvl_init so that they are in place for whatever starts up
    // inside it. The last argument 1 replaces a value already present in the caller's environment.
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(rvl_init());
  }

  // A skip here keeps the test body from running, so the bodies can rely on ffmpeg_ and python_
  // being set. Tests that also need ffprobe look for it themselves.
  void SetUp() override {
    g_autofree gchar *ffmpeg = g_find_program_in_path("ffmpeg");
    g_autofree gchar *python = g_find_program_in_path("python3");
    if (ffmpeg == nullptr || python == nullptr) GTEST_SKIP() << "ffmpeg or python3 is missing";
    ffmpeg_ = ffmpeg;
    python_ = python;
  }

  // The ASSERT leaves this function, not the test that called it: after a failed ffmpeg run the
  // test goes on without its clip and usually fails again later. The first failure printed is the
  // one to look at.
  void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-y"});
    auto r = run_program(ffmpeg_, args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // seconds of an 8 kHz mono 16-bit tone.
  std::string tone(const std::string &name, int frequency, const char *seconds = "2", const char *gain = "1") {
    // Returns the full path, which the tests put into timeline descriptions and into wave_check
    // specs alike.
    std::string path = (dir_ / name).string();
    // With the default of 2 seconds the file holds 16000 frames. Mono 16-bit PCM at 8000 Hz is
    // also what the expected header "8000 1 2 ..." in the tests stands on, so changing the format
    // here means changing those strings.
    ffmpeg({"-f", "lavfi", "-i", "sine=r=8000:f=" + std::to_string(frequency), "-t", seconds, "-af",
            std::string("volume=") + gain, "-c:a", "pcm_s16le", "-ac", "1", path});
    return path;
  }

  // The caller owns the result. gtest's ASSERT needs a void function, so this one can only record
  // a failure and still returns NULL; each test must check the pointer before it uses it.
  static RVLTimeline *timeline_of(const std::string &description) {
    g_autoptr(GError) error = nullptr;
    RVLTimeline *timeline = rvl_command_line_formatter_parse(description.c_str(), &error);
    EXPECT_NE(timeline, nullptr) << (error ? error->message : "");
    return timeline;
  }

  // Runs the pipeline until end of stream; the error text when it fails.
  static std::string play_to_end(RVLPipeline *pipeline) {
    std::string failure;
    // A failed start fills the failure text, which skips the wait below but not the return to the
    // NULL state.
    if (tlx_element_set_state(TLX_ELEMENT(pipeline), TLX_STATE_PLAYING) == TLX_STATE_CHANGE_FAILURE) {
      failure = "could not start";
    }
    g_autoptr(TlxBus) bus = tlx_pipeline_get_bus(TLX_PIPELINE(pipeline));
    // Each path through the body sets a failure or breaks, so at most one message is taken: the
    // first end of stream or error.
    while (failure.empty()) {
      TlxMessage *message = tlx_bus_timed_pop_filtered(
          bus, kWait, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
      if (message == nullptr) {
        failure = "timed out";
        break;
      }
      if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_ERROR) {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *debug = nullptr;
        tlx_message_parse_error(message, &error, &debug);
        // An empty string means success to all callers, so the error's own text is what marks the
        // run as failed; the debug detail is added in brackets when there is one.
        failure = std::string(error->message) + (debug ? std::string(" (") + debug + ")" : "");
      }
      tlx_message_unref(message);
      break;
    }
    // Reached after success, error and time-out alike. The callers drop the pipeline and read its
    // output file straight after this, so the pipeline has to be stopped by then.
    tlx_element_set_state(TLX_ELEMENT(pipeline), TLX_STATE_NULL);
    return failure;
  }

  // A new pipeline set to render the timeline with the profile text into
  // out, or NULL when it refuses a setting.
  static RVLPipeline *renderer(RVLTimeline *timeline, const char *profile_text, const fs::path &out,
                               RVLPipelineFlags mode = RVL_PIPELINE_MODE_RENDER,
                               const std::function<void(RVLPipeline *)> &first = nullptr) {
    // The caller owns the pipeline returned and must unref it. When a step is refused, the
    // pipeline is released here and NULL comes back.
    RVLPipeline *pipeline = rvl_pipeline_new();
    // The hook runs before the pipeline has a timeline, so a signal handler connected in it also
    // hears of what is made while the settings below are applied.
    if (first) first(pipeline);
    g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_from_string(profile_text);
    g_autofree gchar *uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
    // The order matters: a render mode is refused while there are no render settings, so the mode
    // comes last. The chain stops at the first refusal, and a profile text that could not be
    // parsed stops it before anything is set.
    if (profile && rvl_pipeline_set_timeline(pipeline, timeline) &&
        rvl_pipeline_set_render_settings(pipeline, uri, profile) && rvl_pipeline_set_mode(pipeline, mode))
      return pipeline;
    tlx_object_unref(pipeline);
    return nullptr;
  }

  // A new pipeline previewing an audio timeline (a 440 Hz tone for a
  // second, a second of gap, a 880 Hz tone to 3 s, its file in *second)
  // into a capture sink that writes what it plays to out; NULL when it
  // refuses them.
  RVLPipeline *tone_gap_tone_previewer(const fs::path &out, std::string *second) {
    // Both files are 2 seconds long, but the clips take 1 second of each. The timeline is tone a
    // from 0 to 1 s, a gap from 1 to 2 s, and tone b from 2 to 3 s.
    std::string a = tone("a.wav", 440);
    *second = tone("b.wav", 880);
    g_autoptr(RVLTimeline) timeline =
        timeline_of("+track audio +clip " + a + " duration=1 +clip " + *second + " start=2 duration=1");
    if (timeline == nullptr) return nullptr;
    TlxElement *sink = tlx_element_factory_make("audiocapturesink", nullptr);
    if (sink == nullptr) return nullptr;
    // The capture sink writes a file that wave_check can read, so a preview can be compared sample
    // by sample just as a render is.
    g_object_set(sink, "location", out.c_str(), nullptr);
    RVLPipeline *pipeline = rvl_pipeline_new();
    // Sinks are given to the pipeline before the timeline, here and in the other preview tests, so
    // they are already there when tracks get linked to them.
    rvl_pipeline_preview_set_audio_sink(pipeline, sink);
    if (rvl_pipeline_set_timeline(pipeline, timeline)) return pipeline;
    tlx_object_unref(pipeline);
    return nullptr;
  }

  // Renders the timeline with the profile text into out.
  static std::string render(RVLTimeline *timeline, const char *profile_text, const fs::path &out,
                            RVLPipelineFlags mode = RVL_PIPELINE_MODE_RENDER) {
    // A refused setting comes back as text like any playback error, so a test needs just one
    // comparison with "" to cover both.
    RVLPipeline *pipeline = renderer(timeline, profile_text, out, mode);
    if (pipeline == nullptr) return "the pipeline refused its settings";
    std::string failure = play_to_end(pipeline);
    tlx_object_unref(pipeline);
    return failure;
  }

  // The first line returned is "rate channels width frames", then one word for each check in
  // order. The frame count matters: it shows that nothing follows the ranges compared, and that
  // none is cut short. Ranges index samples, which equal frames only while the files are mono.
  std::vector<std::string> wave_check(const fs::path &wav, std::vector<std::string> checks) {
    checks.insert(checks.begin(), {"-c", kWaveCheck, wav.string()});
    auto r = run_program(python_, checks);
    // When the script fails, the list returned is short or empty, so the caller's comparison with
    // the full list fails too, and the message here holds Python's own error.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    g_auto(GStrv) split = g_strsplit(r.out.c_str(), "\n", -1);
    for (gchar **l = split; *l; l++) {
      // The output ends with a newline, which makes g_strsplit return an empty last piece; it is
      // dropped so that lists can be compared whole.
      if (**l) lines.emplace_back(*l);
    }
    return lines;
  }

  // Full paths of the programs, filled by SetUp.
  std::string ffmpeg_, python_;
  // Holds the source clips, scenario and project files and the outputs of one test.
  tlx::test::TempDir dir_;
};

TEST_F(RvlPipeline, RendersClipsInTimeOrderWithSilenceInTheGap) {
  // The description uses duration=1, so half of each 2 second file is left unplayed, and the gap
  // lies between 1 and 2 s.
  std::string a = tone("a.wav", 440), b = tone("b.wav", 880);
  g_autoptr(RVLTimeline) timeline =
      timeline_of("+track audio +clip " + a + " duration=1 +clip " + b + " start=2 duration=1");
  ASSERT_NE(timeline, nullptr);
  // A second pipeline plays the same timeline again.
  for (const char *name : {"out.wav", "again.wav"}) {
    // Each pass has its own file name, so the second cannot pass by finding the first one's
    // output.
    fs::path out = dir_ / name;
    ASSERT_EQ(render(timeline, "wav", out), "");
    // 24000 frames are 3 seconds at 8000 Hz: the gap takes up its full second instead of being
    // closed. Each tone is compared with the start of its own file.
    EXPECT_EQ(wave_check(out, {"0=" + a, "1=silence", "2=" + b}),
              (std::vector<std::string>{"8000 1 2 24000", "same", "same", "same"}))
        << name;
  }
}

// ffmpeg's sine has an amplitude of 1/8, so a gain of 6 gives peaks of 0.75 of full scale. Two of
// them can add up to 1.5, and the samples beyond the range must be held at 32767 or -32768 rather
// than wrap round. Without the gain the sum would stay in range and clipping would go untested.
TEST_F(RvlPipeline, LayersAreSummedWithClippingOrOnlyTheTopOnePlays) {
  // Loud enough that the sum goes past the 16-bit range.
  std::string a = tone("a.wav", 440, "1", "6"), b = tone("b.wav", 660, "1", "6");
  const struct {
    bool mixing;
    // Clip a has no layer given and b is put on layer 1, below it. Without mixing the result has
    // to be a alone, sample for sample, with nothing of b.
    std::string second0;
  } cases[] = {{true, a + "+" + b}, {false, a}};
  for (const auto &c : cases) {
    g_autoptr(RVLTimeline) timeline = timeline_of("+track audio +clip " + a + " +clip " + b + " layer=1");
    ASSERT_NE(timeline, nullptr);
    // The description gives one track, so the head of the list is the track meant. Mixing is set
    // before the timeline goes to a pipeline.
    rvl_track_set_mixing(RVL_TRACK(timeline->tracks->data), c.mixing);
    fs::path out = dir_ / "out.wav";
    ASSERT_EQ(render(timeline, "wav", out), "");
    EXPECT_EQ(wave_check(out, {"0=" + c.second0}), (std::vector<std::string>{"8000 1 2 8000", "same"}))
        << "mixing " << c.mixing;
  }
}

// The track's restriction converts the output; smart rendering passes the
// clips' own format on.
TEST_F(RvlPipeline, SmartRenderPassesTheClipsFormatUnconverted) {
  // The clip is 8000 Hz and the restriction asks for 16000 Hz, so the rate in the output's header
  // tells which of the two won.
  std::string a = tone("a.wav", 440, "1");
  const struct {
    RVLPipelineFlags mode;
    const char *rate;
  } cases[] = {{RVL_PIPELINE_MODE_RENDER, "16000"}, {RVL_PIPELINE_MODE_SMART_RENDER, "8000"}};
  for (const auto &c : cases) {
    g_autoptr(RVLTimeline) timeline =
        timeline_of("+track audio restrictions=[audio/x-raw,rate=(int)16000] +clip " + a);
    ASSERT_NE(timeline, nullptr);
    fs::path out = dir_ / "out.wav";
    ASSERT_EQ(render(timeline, "wav", out, c.mode), "");
    // No checks are passed, so the answer is the header line alone. It begins with the rate, and
    // neither expected rate is a prefix of the other, which makes the prefix test below enough.
    auto lines = wave_check(out, {});
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(g_str_has_prefix(lines[0].c_str(), c.rate)) << lines[0];
  }
}

// ffmpeg's digest of every frame of a file.
std::vector<std::string> frame_digests(const std::string &ffmpeg, const fs::path &file) {
  // The framemd5 output has comment lines starting with '#', then a line per frame with
  // comma-separated fields, the digest last.
  auto r = run_program(ffmpeg, {"-v", "error", "-i", file.string(), "-f", "framemd5", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> digests;
  g_auto(GStrv) lines = g_strsplit(r.out.c_str(), "\n", -1);
  for (gchar **l = lines; *l; l++) {
    // Header lines and the empty piece after the last newline are no frames; counting them would
    // upset the sizes the test asserts.
    if (**l == '#' || **l == 0) continue;
    // For a 16x16 yuv420p frame a line reads like "0, 0, 0, 1, 384, " and then the digest. Only
    // the part after the last comma is kept: the times before it differ between a source frame and
    // the same picture placed 2 seconds later.
    const char *last = strrchr(*l, ',');
    if (last == nullptr) continue;
    std::string digest = last + 1;
    // The fields are padded with spaces, which must go before digests are compared as strings.
    digest.erase(0, digest.find_first_not_of(' '));
    digests.push_back(digest);
  }
  return digests;
}

// The clip is used twice with a second of nothing between, so the output should be frames 0 to 9
// from the clip, 10 to 19 black, and 20 to 29 from the clip again.
TEST_F(RvlPipeline, VideoGapsAreBlackFrames) {
  std::string clip = (dir_ / "v.y4m").string(), black = (dir_ / "black.y4m").string();
  // Size and rate are the same as in the track's restriction below, so no scaling or rate change
  // stands between the clip's frames and the output, and digests can be compared for equality.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10", "-t", "1", "-pix_fmt", "yuv420p", clip});
  // 0.1 s at 10 frames a second is one frame, the sample of black that each gap frame is held
  // against.
  ffmpeg({"-f", "lavfi", "-i", "color=black:size=16x16:rate=10", "-t", "0.1", "-pix_fmt", "yuv420p", black});
  g_autoptr(RVLTimeline) timeline =
      timeline_of("+track video restrictions=[video/x-raw,width=(int)16,height=(int)16,framerate=(fraction)10/1] "
                  "+clip " + clip + " duration=1 +clip " + clip + " start=2 duration=1");
  ASSERT_NE(timeline, nullptr);
  fs::path out = dir_ / "out.y4m";
  ASSERT_EQ(render(timeline, "y4m", out), "");
  std::vector<std::string> got = frame_digests(ffmpeg_, out), source = frame_digests(ffmpeg_, clip),
                           dark = frame_digests(ffmpeg_, black);
  // The loop reads up to got[29], source[9] and dark[0], so a wrong count has to stop the test
  // here.
  ASSERT_EQ(got.size(), 30u);
  ASSERT_EQ(source.size(), 10u);
  ASSERT_EQ(dark.size(), 1u);
  for (std::size_t i = 0; i < 10; i++) {
    EXPECT_EQ(got[i], source[i]) << "frame " << i;
    EXPECT_EQ(got[10 + i], dark[0]) << "frame " << 10 + i;
    EXPECT_EQ(got[20 + i], source[i]) << "frame " << 20 + i;
  }
}

// Walks each track of the timeline as a bin and sets the property on the elements in it that come
// from the mxecomposition factory. It changes what is there at the time of the call, so it must
// run once the tracks have their compositions.
void set_drop_tags(RVLTimeline *timeline, gboolean drop) {
  for (GList *l = timeline->tracks; l; l = l->next) {
    TlxIterator *it = tlx_bin_iterate_all_by_element_factory_name(TLX_BIN(l->data), "mxecomposition");
    GValue item = G_VALUE_INIT;
    while (tlx_iterator_next(it, &item) == TLX_ITERATOR_OK) {
      g_object_set(g_value_get_object(&item), "drop-tags", drop, nullptr);
      // Drops the reference to the element but keeps the value's type, so the same GValue can take
      // the next item. The unset after the loop ends its use.
      g_value_reset(&item);
    }
    g_value_unset(&item);
    tlx_iterator_free(it);
  }
}

TEST_F(RvlPipeline, ForwardedTagsReachTheMatroskaFile) {
  std::string a = (dir_ / "a.wav").string();
  // tone() takes no metadata, so this clip is made by hand with a title for the pipeline to
  // forward.
  ffmpeg({"-f", "lavfi", "-i", "sine=r=8000:f=440", "-t", "1", "-c:a", "pcm_s16le", "-ac", "1", "-metadata",
          "title=Morning tone", a});
  g_autofree gchar *ffprobe = g_find_program_in_path("ffprobe");
  if (ffprobe == nullptr) GTEST_SKIP() << "ffprobe is missing";
  // The same render runs twice: with drop-tags off the title must be in the file, with it on the
  // title must be missing. The second run shows that the title found in the first came through the
  // composition.
  for (bool drop : {false, true}) {
    g_autoptr(RVLTimeline) timeline = timeline_of("+track audio +clip " + a);
    ASSERT_NE(timeline, nullptr);
    // The steps of renderer() are written out here because set_drop_tags comes between setting the
    // timeline and playing, while renderer's hook would run before the timeline is set.
    RVLPipeline *pipeline = rvl_pipeline_new();
    ASSERT_TRUE(rvl_pipeline_set_timeline(pipeline, timeline));
    set_drop_tags(timeline, drop);
    g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_from_string("mkv");
    fs::path out = dir_ / "out.mkv";
    g_autofree gchar *uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
    ASSERT_TRUE(rvl_pipeline_set_render_settings(pipeline, uri, profile));
    ASSERT_TRUE(rvl_pipeline_set_mode(pipeline, RVL_PIPELINE_MODE_RENDER));
    EXPECT_EQ(play_to_end(pipeline), "");
    tlx_object_unref(pipeline);
    // Tags of the file and of its streams are both printed, so the test does not depend on which
    // of them carries the title.
    auto r = run_program(ffprobe, {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                                   "default=noprint_wrappers=1", out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Morning tone") != std::string::npos, !drop) << r.out;
  }
}

// A scenario's edits, before anything plays: a clip moved, one added on a
// new layer, then committed. The render is of the edited timeline.
TEST_F(RvlPipeline, AnEditingScenarioChangesTheRender) {
  // At first the timeline holds a at 0 s. The scenario moves it to 1 s and adds b at 2 s, so the
  // result is a second of silence, then a, then b.
  std::string a = tone("a.wav", 440, "1"), b = tone("b.wav", 880, "1");
  fs::path scenario = dir_ / "edit.scenario";
  g_autofree gchar *project = g_filename_to_uri((dir_ / "p.rvlp").c_str(), nullptr, nullptr);
  // The order of the actions counts: layer 1 has to exist before add-clip names it, and the
  // project is serialized after the commit so that it is written with the edits in.
  std::string text = "meta, summary=\"edits\"\n"
                     "add-layer\n"
                     "add-clip, name=second, asset-id=\"" + b + "\", layer-priority=1, start=2.0\n"
                     "edit-clip, clip-name=first, start=1.0\n"
                     "commit\n"
                     "serialize-project, uri=\"" + project + "\"\n";
  ASSERT_TRUE(g_file_set_contents(scenario.c_str(), text.c_str(), -1, nullptr));
  // The scenario uses the editing actions, so they are registered before the monitor is created
  // below.
  rvl_validate_register_action_types();
  // The text after the arrow is a pattern for the pipeline's name. New pipelines are called
  // rvlpipeline and a number, as NamesModesAndRenderSettings checks, so the pattern picks the one
  // made below.
  g_setenv("TLX_QA_SCENARIO", (scenario.string() + "->rvlpipeline*").c_str(), TRUE);

  g_autoptr(RVLTimeline) timeline = timeline_of("+track audio +clip " + a + " name=first");
  ASSERT_NE(timeline, nullptr);
  fs::path out = dir_ / "out.wav";
  RVLPipeline *pipeline = renderer(timeline, "wav", out);
  ASSERT_NE(pipeline, nullptr);
  TlxQaRunner *runner = tlx_qa_runner_new();
  // Created before the pipeline starts, while the variable still names the scenario. It is unset
  // straight after, so that it does not reach the tests that follow in this process.
  TlxQaMonitor *monitor = tlx_qa_monitor_factory_create(TLX_OBJECT(pipeline), runner, nullptr);
  g_unsetenv("TLX_QA_SCENARIO");
  EXPECT_EQ(play_to_end(pipeline), "");
  // Checked beside the playback result: a render can reach its end although the runner has
  // something to report.
  EXPECT_EQ(tlx_qa_runner_exit(runner, FALSE), 0);
  // The monitor was made from the pipeline and the runner, so it is released first and the runner
  // last.
  g_object_unref(monitor);
  tlx_object_unref(pipeline);
  g_object_unref(runner);

  // The render shows the edits took effect in what was played; the project file below shows that
  // the last action ran as well.
  EXPECT_EQ(wave_check(out, {"0=silence", "1=" + a, "2=" + b}),
            (std::vector<std::string>{"8000 1 2 24000", "same", "same", "same"}));
  EXPECT_TRUE(fs::exists(dir_ / "p.rvlp"));
}

// A plain TEST without the fixture: it needs no ffmpeg or Python and is not skipped when they are
// missing. It calls rvl_init itself because the fixture's suite setup does not run for it.
TEST(RvlPipelineModes, NamesModesAndRenderSettings) {
  ASSERT_TRUE(rvl_init());
  RVLPipeline *first = rvl_pipeline_new(), *second = rvl_pipeline_new();
  g_autofree gchar *name1 = tlx_object_get_name(TLX_OBJECT(first));
  g_autofree gchar *name2 = tlx_object_get_name(TLX_OBJECT(second));
  guint n1 = 0, n2 = 0;
  ASSERT_EQ(sscanf(name1, "rvlpipeline%u", &n1), 1) << name1;
  ASSERT_EQ(sscanf(name2, "rvlpipeline%u", &n2), 1) << name2;
  // The number counts on through the process, and earlier tests may have made pipelines, so the
  // test compares the two names with each other and not with fixed numbers.
  EXPECT_EQ(n2, n1 + 1);
  EXPECT_EQ(rvl_pipeline_get_mode(first), RVL_PIPELINE_MODE_PREVIEW);

  g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_from_string("wav");
  // An output that is not a file is refused. The next line also shows that this refusal stored
  // nothing, as the render mode is still not accepted.
  EXPECT_FALSE(rvl_pipeline_set_render_settings(first, "http://example.com/out.wav", profile));
  EXPECT_FALSE(rvl_pipeline_set_mode(first, RVL_PIPELINE_MODE_RENDER)) << "render without settings";
  EXPECT_TRUE(rvl_pipeline_set_render_settings(first, "file:///tmp/out.wav", profile));
  // Render and smart render exclude each other, and a render cannot be joined with a preview. The
  // valid settings given just above are needed for the two accepted render rows.
  const struct {
    guint mode;
    bool accepted;
  } cases[] = {
      {0, true},
      {RVL_PIPELINE_MODE_RENDER, true},
      {RVL_PIPELINE_MODE_SMART_RENDER, true},
      {RVL_PIPELINE_MODE_RENDER | RVL_PIPELINE_MODE_SMART_RENDER, false},
      {RVL_PIPELINE_MODE_RENDER | RVL_PIPELINE_MODE_PREVIEW_AUDIO, false},
      {RVL_PIPELINE_MODE_PREVIEW_VIDEO, true},
      {1u << 6, false},
  };
  // Holds the last mode accepted. A refused mode must leave the pipeline as it was: after smart
  // render is accepted, the two refused rows that follow must still read back as smart render.
  guint now = rvl_pipeline_get_mode(first);
  for (const auto &c : cases) {
    EXPECT_EQ(rvl_pipeline_set_mode(first, static_cast<RVLPipelineFlags>(c.mode)), c.accepted) << c.mode;
    if (c.accepted) now = c.mode;
    EXPECT_EQ(static_cast<guint>(rvl_pipeline_get_mode(first)), now);
  }
  tlx_object_unref(first);
  tlx_object_unref(second);
}

// Preview into a capture sink: the duration is the timeline's, and a seek
// (at twice the speed) plays from the new position.
TEST_F(RvlPipeline, PreviewAnswersDurationAndPlaysFromASeek) {
  std::string b;
  fs::path out = dir_ / "heard.wav";
  RVLPipeline *pipeline = tone_gap_tone_previewer(out, &b);
  ASSERT_NE(pipeline, nullptr);
  ASSERT_NE(tlx_element_set_state(TLX_ELEMENT(pipeline), TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  // Waits for the preroll, so the queries and seeks below meet a pipeline that has settled in
  // PAUSED.
  ASSERT_EQ(tlx_element_get_state(TLX_ELEMENT(pipeline), nullptr, nullptr, kWait), TLX_STATE_CHANGE_SUCCESS);
  gint64 duration = -1;
  EXPECT_TRUE(tlx_element_query_duration(TLX_ELEMENT(pipeline), TLX_FORMAT_TIME, &duration));
  // The end of the last clip: start 2 s plus 1 s. The gap counts, so the sum of the clips'
  // lengths, 2 s, would be wrong.
  EXPECT_EQ(duration, 3 * TLX_SECOND);

  // Playing backwards is refused, and the refusal must leave the pipeline able to take the forward
  // seek that follows.
  EXPECT_FALSE(tlx_element_seek(TLX_ELEMENT(pipeline), -1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET,
                                0, TLX_SEEK_TYPE_SET, 2 * TLX_SECOND));
  ASSERT_TRUE(tlx_element_seek(TLX_ELEMENT(pipeline), 2.0, TLX_FORMAT_TIME,
                               static_cast<TlxSeekFlags>(TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE |
                                                         TLX_SEEK_FLAG_TRICKMODE),
                               TLX_SEEK_TYPE_SET, 2 * TLX_SECOND, TLX_SEEK_TYPE_NONE, -1));
  // A flushing seek makes the pipeline preroll again, so the position is asked for once that is
  // done.
  ASSERT_EQ(tlx_element_get_state(TLX_ELEMENT(pipeline), nullptr, nullptr, kWait), TLX_STATE_CHANGE_SUCCESS);
  gint64 position = -1;
  EXPECT_TRUE(tlx_element_query_position(TLX_ELEMENT(pipeline), TLX_FORMAT_TIME, &position));
  // The position is given in timeline time, not counted from the seek, so it has to lie within the
  // last clip, from 2 s up to 3 s.
  EXPECT_GE(position, 2 * TLX_SECOND);
  EXPECT_LT(position, 3 * TLX_SECOND);
  EXPECT_EQ(play_to_end(pipeline), "");
  tlx_object_unref(pipeline);
  // 8000 frames are the whole of the last second. Nothing of the first tone or the gap reaches the
  // sink, and the doubled speed leaves the samples as they are.
  EXPECT_EQ(wave_check(out, {"0=" + b}), (std::vector<std::string>{"8000 1 2 8000", "same"}));
}

// Preview into the discarding sinks of both kinds: a track with no clip of
// its kind (or no clip at all) plays its gap, black or silence, for the
// timeline's duration, and the preview ends normally. Tracks added once the
// pipeline has the timeline (as a project's loading adds them) are linked
// to the sinks along with those already there.
TEST_F(RvlPipeline, PreviewPlaysTracksWithoutClipsOfTheirKind) {
  std::string a = tone("a.wav", 440, "1");
  std::string v = (dir_ / "v.y4m").string();
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10", "-t", "1", "-pix_fmt", "yuv420p", v});
  // The rows cover a clip of the other kind with both tracks in either order, a lone track whose
  // kind the clip lacks, and a video track that joins late. Each file is 1 second long, so each
  // row expects the same duration.
  const struct {
    std::string description;
    bool video_track_later;
  } cases[] = {
      {"+track audio +track video +clip " + a, false},
      {"+track video +track audio +clip " + a, false},
      {"+track audio +track video +clip " + v, false},
      {"+track video +clip " + a, false},
      {"+track audio +clip " + a, true},
      {"+track audio +clip " + v, true},
  };
  for (const auto &c : cases) {
    g_autoptr(RVLTimeline) timeline = timeline_of(c.description);
    ASSERT_NE(timeline, nullptr);
    RVLPipeline *pipeline = rvl_pipeline_new();
    // Both sinks are set in each row, even where the description has one track, because a second
    // track may still come.
    rvl_pipeline_preview_set_audio_sink(pipeline, tlx_element_factory_make("fakeaudiosink", nullptr));
    rvl_pipeline_preview_set_video_sink(pipeline, tlx_element_factory_make("fakevideosink", nullptr));
    ASSERT_TRUE(rvl_pipeline_set_timeline(pipeline, timeline));
    if (c.video_track_later) {
      // Added after the pipeline has taken the timeline and before it plays; this is the path that
      // must link the new track to the video sink.
      ASSERT_TRUE(rvl_timeline_add_track(timeline, RVL_TRACK(rvl_video_track_new())));
    }
    gint64 duration = -1;
    // Asked before any change of state, so the answer has to come without a preroll.
    EXPECT_TRUE(tlx_element_query_duration(TLX_ELEMENT(pipeline), TLX_FORMAT_TIME, &duration));
    EXPECT_EQ(duration, TLX_SECOND) << c.description;
    // End of stream has to come from each track, so one whose gap never ended would show up here
    // as a time-out.
    EXPECT_EQ(play_to_end(pipeline), "") << c.description << (c.video_track_later ? ", video track later" : "");
    tlx_object_unref(pipeline);
  }
}

// A seek that comes while the pipeline starts, before it has prerolled,
// may meet the composition as it announces its format: the output still
// plays, from the new position.
TEST_F(RvlPipeline, ASeekWhileStartingPlaysFromTheNewPosition) {
  std::string b;
  fs::path out = dir_ / "heard.wav";
  RVLPipeline *pipeline = tone_gap_tone_previewer(out, &b);
  ASSERT_NE(pipeline, nullptr);
  // There is deliberately no wait for the preroll between this call and the seek. A get_state here
  // would turn the test into an ordinary seek in a settled pipeline.
  ASSERT_NE(tlx_element_set_state(TLX_ELEMENT(pipeline), TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(tlx_element_seek(TLX_ELEMENT(pipeline), 1.0, TLX_FORMAT_TIME,
                               static_cast<TlxSeekFlags>(TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE),
                               TLX_SEEK_TYPE_SET, 2 * TLX_SECOND, TLX_SEEK_TYPE_NONE, -1));
  // Covers the start and the seek together: the preroll that completes now is the one at the new
  // position.
  ASSERT_EQ(tlx_element_get_state(TLX_ELEMENT(pipeline), nullptr, nullptr, kWait), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(play_to_end(pipeline), "");
  tlx_object_unref(pipeline);
  // The same result as for a seek after the preroll: one second, all of it tone b, with nothing
  // left over from the start of the timeline.
  EXPECT_EQ(wave_check(out, {"0=" + b}), (std::vector<std::string>{"8000 1 2 8000", "same"}));
}

// A track that cannot be linked to an output when it joins (its sink
// belongs to another bin) is an error on the bus, not a stream that later
// fails as not negotiated.
TEST_F(RvlPipeline, ATrackAddedThatCannotBeLinkedIsAnErrorOnTheBus) {
  RVLPipeline *pipeline = rvl_pipeline_new();
  // Takes over the floating reference, so the test owns this bin and must release it at the end.
  TlxElement *elsewhere = TLX_ELEMENT(tlx_object_ref_sink(tlx_bin_new("elsewhere")));
  TlxElement *sink = tlx_element_factory_make("fakeaudiosink", nullptr);
  // An element can have one parent. With the sink already inside this bin, the pipeline cannot
  // take it in, which is the failure wanted.
  ASSERT_TRUE(tlx_bin_add(TLX_BIN(elsewhere), sink));
  rvl_pipeline_preview_set_audio_sink(pipeline, sink);
  g_autoptr(RVLTimeline) timeline = rvl_timeline_new();
  // Succeeds because the timeline has no track yet, so nothing needs linking until the next line.
  ASSERT_TRUE(rvl_pipeline_set_timeline(pipeline, timeline));
  // Adding the track still reports success; the failed link is told through the bus alone.
  ASSERT_TRUE(rvl_timeline_add_track(timeline, RVL_TRACK(rvl_audio_track_new())));
  g_autoptr(TlxBus) bus = tlx_pipeline_get_bus(TLX_PIPELINE(pipeline));
  // A wait of 0 means the error must already be on the bus when add_track returns. The pipeline
  // never leaves its first state here.
  TlxMessage *message = tlx_bus_timed_pop_filtered(bus, 0, TLX_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  g_autoptr(GError) error = nullptr;
  tlx_message_parse_error(message, &error, nullptr);
  EXPECT_STREQ(error->message, "The tracks cannot be linked to their outputs.");
  tlx_message_unref(message);
  tlx_object_unref(pipeline);
  tlx_object_unref(elsewhere);
}

// Handler for deep-element-added; data points to the set of names that the test owns. It notes the
// factory's name, not the element's, so a generated element name does not matter. Elements made
// without a factory are passed over.
void note_factory(TlxBin *, TlxBin *, TlxElement *element, gpointer data) {
  TlxElementFactory *factory = tlx_element_get_factory(element);
  if (factory) static_cast<std::set<std::string> *>(data)->insert(TLX_OBJECT_NAME(factory));
}

// Elements made inside the tracks, their clips and the encoder are told of
// on the pipeline, as an adjustment of encoders needs.
TEST_F(RvlPipeline, DeepElementAddedTellsOfTheInnerElements) {
  std::string a = tone("a.wav", 440, "1");
  g_autoptr(RVLTimeline) timeline = timeline_of("+track audio +clip " + a);
  ASSERT_NE(timeline, nullptr);
  std::set<std::string> made;
  // Connected through renderer's hook, before the timeline is set, so elements made while the
  // pipeline takes its settings are heard of too.
  RVLPipeline *pipeline = renderer(timeline, "wav", dir_ / "out.wav", RVL_PIPELINE_MODE_RENDER, [&](RVLPipeline *p) {
    g_signal_connect(p, "deep-element-added", G_CALLBACK(note_factory), &made);
  });
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(play_to_end(pipeline), "");
  // The handler keeps a pointer to the local set, so the pipeline is released while that set still
  // exists.
  tlx_object_unref(pipeline);
  // One name at least from each place: the composition in the track, the decoder and demuxer of
  // the clip, and the muxer of the encoder.
  for (const char *name : {"mxecomposition", "uridecoder", "wav-demux", "wav-mux"})
    EXPECT_TRUE(made.count(name)) << name;
}

// A commit while the render runs takes effect from the position reached:
// prerolled, the render has made its first chunk (a quarter of a second)
// of the old timeline; the clip then moves to 1 s.
TEST_F(RvlPipeline, ACommitWhilePlayingChangesTheRestOfTheOutput) {
  // Three seconds, so the clip is still far from its end when it is moved, and the moved clip ends
  // at 1 + 3 = 4 s.
  std::string a = tone("a.wav", 440, "3");
  g_autoptr(RVLTimeline) timeline = timeline_of("+track audio +clip " + a + " name=moved");
  ASSERT_NE(timeline, nullptr);
  fs::path out = dir_ / "out.wav";
  RVLPipeline *pipeline = renderer(timeline, "wav", out);
  ASSERT_NE(pipeline, nullptr);
  ASSERT_NE(tlx_element_set_state(TLX_ELEMENT(pipeline), TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  // This wait makes the test repeatable: once prerolled, the render has made its first chunk and
  // holds there until play_to_end starts it.
  ASSERT_EQ(tlx_element_get_state(TLX_ELEMENT(pipeline), nullptr, nullptr, kWait), TLX_STATE_CHANGE_SUCCESS);
  GList *layers = rvl_timeline_get_layers(timeline);
  GList *clips = rvl_layer_get_clips(RVL_LAYER(layers->data));
  rvl_timeline_element_set_start(RVL_TIMELINE_ELEMENT(clips->data), TLX_SECOND);
  // The lists and the references in them belong to the caller, hence the full free for both.
  g_list_free_full(clips, g_object_unref);
  g_list_free_full(layers, g_object_unref);
  // The new start takes effect in the running pipeline through this commit.
  ASSERT_TRUE(rvl_timeline_commit(timeline));
  EXPECT_EQ(play_to_end(pipeline), "");
  tlx_object_unref(pipeline);
  // A quarter of a second is 2000 frames, which stay as the old timeline had them. From there to 1
  // s the new timeline is silent, then the clip plays from its start. The total is 4 s, 32000
  // frames, so the part already written is neither redone nor added on top.
  EXPECT_EQ(wave_check(out, {"0:2000=" + a, "2000:8000=silence", "1=" + a}),
            (std::vector<std::string>{"8000 1 2 32000", "same", "same", "same"}));
}

// Test clips make their own tone and pattern; both tracks go into one
// Matroska file, a second long each.
TEST_F(RvlPipeline, TestClipsRenderBothTracksIntoMatroska) {
  g_autofree gchar *ffprobe = g_find_program_in_path("ffprobe");
  if (ffprobe == nullptr) GTEST_SKIP() << "ffprobe is missing";
  // One test clip feeds both tracks, and the restrictions fix the numbers that ffprobe is asked
  // about.
  g_autoptr(RVLTimeline) timeline = timeline_of(
      "+track audio restrictions=[audio/x-raw,rate=(int)8000,channels=(int)1] "
      "+track video restrictions=[video/x-raw,width=(int)32,height=(int)24,framerate=(fraction)10/1] "
      "+test-clip bars duration=1");
  ASSERT_NE(timeline, nullptr);
  fs::path out = dir_ / "out.mkv";
  ASSERT_EQ(render(timeline, "mkv", out), "");
  auto r = run_program(ffprobe, {"-v", "error", "-count_frames", "-show_entries",
                                 "stream=codec_type,width,sample_rate,nb_read_frames", "-of", "csv=p=0", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The fields are type, width and frames counted: one second at 10 frames a second gives 10. For
  // audio just the rate is compared, as the number of blocks depends on how the stream was cut up.
  EXPECT_NE(r.out.find("video,32,10"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("audio,8000"), std::string::npos) << r.out;
}

// A clip of a project file plays that project's timeline.
TEST_F(RvlPipeline, ANestedTimelinePlaysItsOwnClips) {
  std::string a = tone("a.wav", 440, "1"), b = tone("b.wav", 880, "1");
  g_autoptr(RVLTimeline) inner = timeline_of("+track audio +clip " + a);
  ASSERT_NE(inner, nullptr);
  g_autofree gchar *inner_uri = g_filename_to_uri((dir_ / "inner.rvlp").c_str(), nullptr, nullptr);
  g_autoptr(GError) error = nullptr;
  // The inner project has to be on disk before the outer description names it as a clip.
  ASSERT_TRUE(rvl_timeline_save_to_uri(inner, inner_uri, nullptr, TRUE, &error)) << error->message;
  // Neither clip has a start or a duration. The nested one lasts as long as its own timeline, 1 s,
  // and b follows it, which gives 16000 frames in all.
  g_autoptr(RVLTimeline) timeline =
      timeline_of("+track audio +clip " + (dir_ / "inner.rvlp").string() + " +clip " + b);
  ASSERT_NE(timeline, nullptr);
  fs::path out = dir_ / "out.wav";
  ASSERT_EQ(render(timeline, "wav", out), "");
  EXPECT_EQ(wave_check(out, {"0=" + a, "1=" + b}), (std::vector<std::string>{"8000 1 2 16000", "same", "same"}));
}

// Video layers: the top clip (black, half transparent) over the one
// below (white) when mixed; over the black of an empty frame when not.
TEST_F(RvlPipeline, VideoLayersAreLaidOverWithTheirAlpha) {
  std::string white = (dir_ / "white.y4m").string(), black = (dir_ / "black.y4m").string();
  // Half a second is 5 frames; the test looks at the first one of the output.
  ffmpeg({"-f", "lavfi", "-i", "color=white:size=16x16:rate=10", "-t", "0.5", "-pix_fmt", "yuv420p", white});
  ffmpeg({"-f", "lavfi", "-i", "color=black:size=16x16:rate=10", "-t", "0.5", "-pix_fmt", "yuv420p", black});
  // Y of white 235 and black 16; half of each: (16 * 128 + 235 * 127 + 127) / 255.
  const struct {
    // Mixed, the numbers are 2048 + 29845 + 127 = 32020, and 32020 / 255 gives 125 in whole
    // numbers. Not mixed, the half transparent black lies over black, and 16 over 16 stays 16;
    // white showing through would raise it.
    bool mixing;
    int luma;
  } cases[] = {{true, 125}, {false, 16}};
  for (const auto &c : cases) {
    // Black comes first and so lies on the top layer, with white on layer 1 below it. The order is
    // essential: opaque white on top would hide the blend.
    g_autoptr(RVLTimeline) timeline =
        timeline_of("+track video restrictions=[video/x-raw,width=(int)16,height=(int)16,framerate=(fraction)10/1] "
                    "+clip " + black + " set-alpha 0.5 +clip " + white + " layer=1");
    ASSERT_NE(timeline, nullptr);
    rvl_track_set_mixing(RVL_TRACK(timeline->tracks->data), c.mixing);
    fs::path out = dir_ / "out.y4m";
    ASSERT_EQ(render(timeline, "y4m", out), "");
    auto r = run_program(ffmpeg_, {"-v", "error", "-i", out.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "yuv420p", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // yuv420p stores the whole Y plane first, 16 x 16 = 256 bytes, then the smaller colour planes,
    // which are not looked at.
    ASSERT_GE(r.out.size(), 256u);
    for (std::size_t i = 0; i < 256; i++) {
      // The cast is needed because char may be signed. A difference of 1 is allowed for rounding.
      // ASSERT stops at the first wrong byte instead of printing up to 256 failures.
      ASSERT_NEAR(static_cast<guint8>(r.out[i]), c.luma, 1) << "mixing " << c.mixing << ", byte " << i;
    }
  }
}

// A clip starts at its in-point in its file, near (read through) or far
// (sought to) alike.
TEST_F(RvlPipeline, ClipsStartAtTheirInPoints) {
  // Long enough for the far case, which needs the file up to 2.5 + 1 = 3.5 s.
  std::string a = tone("a.wav", 440, "4");
  for (const char *inpoint : {"0.5", "2.5"}) {
    g_autoptr(RVLTimeline) timeline = timeline_of("+track audio +clip " + a + " inpoint=" + inpoint + " duration=1");
    ASSERT_NE(timeline, nullptr);
    fs::path out = dir_ / "out.wav";
    ASSERT_EQ(render(timeline, "wav", out), "");
    // Turns the in-point into a frame number for the path@N form of wave_check: 0.5 gives 4000 and
    // 2.5 gives 20000. g_ascii_strtod reads the point the same way in any locale.
    std::string from = std::to_string(static_cast<int>(g_ascii_strtod(inpoint, nullptr) * 8000));
    EXPECT_EQ(wave_check(out, {"0=" + a + "@" + from}), (std::vector<std::string>{"8000 1 2 8000", "same"}))
        << "in-point " << inpoint;
  }
}

}  // namespace
