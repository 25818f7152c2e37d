// A three-clip timeline rendered to WAV beside a plain pipeline that
// decodes the same three files and writes their samples, side by side.
//
// Three ffmpeg-made WAV files of 10 s of 48 kHz stereo 16-bit tone:
// BM_RenderTimeline plays "+track audio +clip a +clip b +clip c" through
// the editing pipeline in render mode with the "wav" profile;
// BM_PlainDecodeAndWrite runs "uridecoder ! wav-mux ! filesink" on each
// file in turn. The goal is the first in at most 1.5 times the second's
// time.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <rvl/rvl.h>
#include <tlx/bus.h>
#include <tlx/message.h>
#include <tlx/parse.h>

#include <array>
#include <string>

namespace {

constexpr gint64 kWait = 300 * TLX_SECOND;

const std::string &work_dir() {
  static const std::string dir = [] {
    g_autofree gchar *made = g_dir_make_tmp("editing-bench-XXXXXX", nullptr);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

std::string path_of(const std::string &name) { return work_dir() + "/" + name; }

const std::array<std::string, 3> kNames = {"a.wav", "b.wav", "c.wav"};

// The inputs, made once; false when ffmpeg could not make them.
bool inputs() {
  static const bool made = [] {
    int frequency = 220;
    for (const std::string &name : kNames) {
      const std::string command = "ffmpeg -v error -y -f lavfi -i sine=r=48000:f=" + std::to_string(frequency) +
                                  " -t 10 -ac 2 -c:a pcm_s16le " + path_of(name);
      frequency *= 2;
      gint status = -1;
      if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) || status != 0) return false;
    }
    return true;
  }();
  return made;
}

// Plays a pipeline to its end; false on an error.
bool run(TlxElement *pipeline) {
  bool ok = tlx_element_set_state(pipeline, TLX_STATE_PLAYING) != TLX_STATE_CHANGE_FAILURE;
  g_autoptr(TlxBus) bus = tlx_pipeline_get_bus(TLX_PIPELINE(pipeline));
  if (ok) {
    TlxMessage *message =
        tlx_bus_timed_pop_filtered(bus, kWait, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    ok = message && TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_EOS;
    if (message) tlx_message_unref(message);
  }
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  return ok;
}

double seconds_of_wav(const std::string &path) {
  GStatBuf st;
  return g_stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size - 44) / (48000.0 * 4) : 0.0;
}

void BM_RenderTimeline(benchmark::State &state) {
  if (!inputs()) {
    state.SkipWithError("ffmpeg could not make the inputs");
    return;
  }
  std::string description = "+track audio";
  for (const std::string &name : kNames) description += " +clip " + path_of(name);
  g_autoptr(GError) error = nullptr;
  g_autoptr(RVLTimeline) timeline = rvl_command_line_formatter_parse(description.c_str(), &error);
  g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_from_string("wav");
  g_autofree gchar *uri = g_filename_to_uri(path_of("render.wav").c_str(), nullptr, nullptr);
  if (timeline == nullptr || profile == nullptr) {
    state.SkipWithError(error ? error->message : "no profile");
    return;
  }
  for (auto _ : state) {
    RVLPipeline *pipeline = rvl_pipeline_new();
    bool ok = rvl_pipeline_set_timeline(pipeline, timeline) &&
              rvl_pipeline_set_render_settings(pipeline, uri, profile) &&
              rvl_pipeline_set_mode(pipeline, RVL_PIPELINE_MODE_RENDER) && run(TLX_ELEMENT(pipeline));
    tlx_object_unref(pipeline);
    if (!ok) {
      state.SkipWithError("the render failed");
      return;
    }
  }
  state.counters["seconds"] = seconds_of_wav(path_of("render.wav"));
}
BENCHMARK(BM_RenderTimeline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainDecodeAndWrite(benchmark::State &state) {
  if (!inputs()) {
    state.SkipWithError("ffmpeg could not make the inputs");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    seconds = 0;
    for (const std::string &name : kNames) {
      g_autofree gchar *uri = g_filename_to_uri(path_of(name).c_str(), nullptr, nullptr);
      const std::string out = path_of("plain-" + name);
      const std::string launch = std::string("uridecoder uri=") + uri + " ! wav-mux ! filesink location=" + out;
      g_autoptr(GError) error = nullptr;
      TlxElement *pipeline = tlx_parse_launch(launch.c_str(), &error);
      bool ok = pipeline && run(pipeline);
      if (pipeline) tlx_object_unref(pipeline);
      if (!ok) {
        state.SkipWithError(error ? error->message : "the plain pipeline failed");
        return;
      }
      seconds += seconds_of_wav(out);
    }
  }
  state.counters["seconds"] = seconds;
}
BENCHMARK(BM_PlainDecodeAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  g_setenv("TLX_PLUGIN_PATH", TLX_BENCH_PLUGIN_DIR, TRUE);
  g_setenv("TLX_REGISTRY_FORK", "no", TRUE);
  if (!rvl_init()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string &name : kNames) {
    g_remove(path_of(name).c_str());
    g_remove(path_of("plain-" + name).c_str());
  }
  g_remove(path_of("render.wav").c_str());
  g_rmdir(work_dir().c_str());
  return 0;
}
