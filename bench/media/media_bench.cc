// The raw media kernels against ffmpeg, side by side in one run:
//   audio: S16 stereo at 48 kHz to F32 mono at 44.1 kHz (format and channel
//          conversion, then the resampler, as audioformat ! resample do),
//          and the conversion alone;
//   video: I420 to Y444, and I420 1920x1080 to 1280x720, bilinear.
// Ours run in this process on data in memory; ffmpeg runs as a process on
// a file of the same data and reports its own conversion time (-benchmark
// "rtime", which leaves out start-up), so both count the conversion. The
// audio conversion is also timed as whole processes: ffmpeg's, and a
// tlx-run of a source, the two converters and a sink. The
// memory benchmark runs tlx-run over a stream and one ten times as long
// and reports the peak resident size of each, and a synchronised sink
// plays a one-second stream at rate 1 and at rate 2.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <tlx/audio/audio.h>
#include <tlx/audio/audio_convert.h>
#include <tlx/audio/audio_resample.h>
#include <tlx/tlx.h>
#include <tlx/video/video.h>
#include <tlx/video/video_convert.h>
#include <tlx/video/video_scale.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kAudioSeconds = 60;
constexpr std::size_t kAudioFrames = 48000 * kAudioSeconds;
constexpr std::size_t kAudioBufferFrames = 4800;  // 100 ms buffers, as a source would push them
constexpr int kVideoFrames = 30;

using Bytes = std::vector<std::uint8_t>;

// A private directory for the inputs, removed at exit.
struct WorkDir {
  WorkDir() : path(g_dir_make_tmp("media-bench-XXXXXX", nullptr)) {}
  ~WorkDir() {
    g_autofree gchar *command = g_strdup_printf("rm -rf '%s'", path);
    g_spawn_command_line_sync(command, nullptr, nullptr, nullptr, nullptr);
    g_free(path);
  }
  std::string file(const char *name) const { return std::string(path) + "/" + name; }
  gchar *path;
};

WorkDir &work_dir() {
  static WorkDir dir;
  return dir;
}

Bytes noise(std::size_t size) {
  Bytes bytes(size);
  std::mt19937 random(12345);
  for (auto &b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// The input written once to a file for ffmpeg.
const std::string &input_file(const char *name, const Bytes &bytes) {
  static std::string path;
  path = work_dir().file(name);
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    g_file_set_contents(path.c_str(), reinterpret_cast<const char *>(bytes.data()), bytes.size(), nullptr);
  return path;
}

bool have_ffmpeg() {
  g_autofree gchar *found = g_find_program_in_path("ffmpeg");
  return found != nullptr;
}

struct FfmpegTimes {
  double own = -1;    // ffmpeg's own conversion time ("rtime"), seconds; negative when it failed
  double whole = -1;  // the whole process, start-up included
};

// Runs ffmpeg with args and times it.
FfmpegTimes ffmpeg_times(const std::vector<std::string> &args) {
  std::vector<const gchar *> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-benchmark"};
  for (const auto &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  g_autofree gchar *err = nullptr;
  gint status = -1;
  const gint64 start = g_get_monotonic_time();
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv.data()), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                    nullptr, &err, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    return {};
  }
  FfmpegTimes times;
  times.whole = (g_get_monotonic_time() - start) / 1e6;
  const char *at = err ? strstr(err, "rtime=") : nullptr;
  times.own = at ? g_ascii_strtod(at + 6, nullptr) : -1;
  return times;
}

// Each iteration's time is ffmpeg's own (whole_process false) or that of
// the whole process.
void run_ffmpeg(benchmark::State &state, const std::vector<std::string> &args, std::int64_t items,
                bool whole_process = false) {
  if (!have_ffmpeg()) {
    state.SkipWithError("ffmpeg is not installed");
    return;
  }
  for (auto _ : state) {
    const FfmpegTimes times = ffmpeg_times(args);
    if (times.own < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(whole_process ? times.whole : times.own);
  }
  state.SetItemsProcessed(state.iterations() * items);
}

// The environment for tlx-run: the build tree's plug-ins, a private registry.
gchar **tlx_environment() {
  gchar **env = g_get_environ();
  env = g_environ_setenv(env, "TLX_PLUGIN_PATH", TLX_BENCH_PLUGIN_DIR, TRUE);
  env = g_environ_setenv(env, "TLX_REGISTRY", work_dir().file("registry.bin").c_str(), TRUE);
  return g_environ_setenv(env, "TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
}

// Runs command (a shell-quoted line); true when it ends with status 0.
bool run_command(const std::string &command) {
  gint argc = 0, status = -1;
  gchar **argv = nullptr;
  gchar **env = tlx_environment();
  const bool ran = g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr) &&
                   g_spawn_sync(nullptr, argv, env, static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                nullptr, nullptr, nullptr, &status, nullptr) &&
                   g_spawn_check_wait_status(status, nullptr);
  g_strfreev(argv);
  g_strfreev(env);
  return ran;
}

bool run_tlx(const std::string &arguments) { return run_command(std::string(PROGRAM_TLX_RUN) + " " + arguments); }

// ---- Audio -----------------------------------------------------------------

const Bytes &audio_input() {
  static const Bytes bytes = noise(kAudioFrames * 4);
  return bytes;
}

TlxAudioInfo audio_info(TlxAudioFormat format, int rate, int channels) {
  TlxAudioInfo info;
  tlx_audio_info_set_format(&info, format, rate, channels, nullptr);
  return info;
}

void BM_AudioOurs(benchmark::State &state) {
  const Bytes &in = audio_input();
  const TlxAudioInfo s16 = audio_info(TLX_AUDIO_FORMAT_S16LE, 48000, 2);
  const TlxAudioInfo f32_48k = audio_info(TLX_AUDIO_FORMAT_F32LE, 48000, 1);
  tlx::audio::Converter convert(s16, f32_48k);
  Bytes mono(kAudioBufferFrames * 4);
  std::vector<float> samples(kAudioBufferFrames);
  std::vector<float> resampled(kAudioBufferFrames + 16);
  Bytes out(resampled.size() * 4);
  for (auto _ : state) {
    tlx::audio::Resampler resample(1, 48000, 44100);
    for (std::size_t done = 0; done < kAudioFrames; done += kAudioBufferFrames) {
      // audioformat: S16 stereo into F32 mono.
      convert.convert(std::span(in).subspan(done * 4, kAudioBufferFrames * 4), mono);
      // resample: F32 in, filtered, F32 out.
      tlx::audio::unpack_samples<float>(TLX_AUDIO_FORMAT_F32LE, mono, std::span(samples));
      const std::size_t n = resample.process(samples, std::span(resampled));
      tlx::audio::pack_samples<float>(TLX_AUDIO_FORMAT_F32LE, std::span<const float>(resampled).first(n),
                                      std::span(out));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kAudioFrames);
}

// audioformat's part alone: S16 stereo into F32 mono, at the same rate.
void BM_AudioFormatOurs(benchmark::State &state) {
  const Bytes &in = audio_input();
  tlx::audio::Converter convert(audio_info(TLX_AUDIO_FORMAT_S16LE, 48000, 2),
                                audio_info(TLX_AUDIO_FORMAT_F32LE, 48000, 1));
  Bytes mono(kAudioBufferFrames * 4);
  for (auto _ : state) {
    for (std::size_t done = 0; done < kAudioFrames; done += kAudioBufferFrames) {
      convert.convert(std::span(in).subspan(done * 4, kAudioBufferFrames * 4), mono);
      benchmark::DoNotOptimize(mono.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kAudioFrames);
}

std::vector<std::string> audio_ffmpeg_args() {
  return {"-f",  "s16le", "-ar", "48000", "-ac", "2",     "-i", input_file("audio.s16", audio_input()),
          "-ac", "1",     "-ar", "44100", "-f",  "f32le", "-y", "/dev/null"};
}

void BM_AudioFfmpeg(benchmark::State &state) { run_ffmpeg(state, audio_ffmpeg_args(), kAudioFrames); }
void BM_AudioFfmpegProcess(benchmark::State &state) { run_ffmpeg(state, audio_ffmpeg_args(), kAudioFrames, true); }

// The same conversion as a whole tlx-run process (start-up, negotiation and
// the streaming threads included), on silence so that making the tone
// costs next to nothing: the samples' values do not change the work.
void BM_AudioTlxRun(benchmark::State &state) {
  const std::string description =
      "-q tonesrc wave=silence samples-per-buffer=" + std::to_string(kAudioBufferFrames) +
      " num-buffers=" + std::to_string(kAudioFrames / kAudioBufferFrames) +
      " ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! audioformat ! audio/x-raw,format=F32LE,channels=1 ! "
      "resample ! audio/x-raw,rate=44100 ! fakesink sync=false";
  for (auto _ : state) {
    if (!run_tlx(description)) {
      state.SkipWithError("tlx-run failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAudioFrames);
}

// ---- Video -----------------------------------------------------------------

TlxVideoInfo video_info(TlxVideoFormat format, int width, int height) {
  TlxVideoInfo info;
  tlx_video_info_set_format(&info, format, width, height);
  return info;
}

const Bytes &video_input() {
  static const Bytes bytes = noise(video_info(TLX_VIDEO_FORMAT_I420, 1920, 1080).size * kVideoFrames);
  return bytes;
}

void BM_I420ToY444Ours(benchmark::State &state) {
  const TlxVideoInfo in = video_info(TLX_VIDEO_FORMAT_I420, 1920, 1080);
  const TlxVideoInfo out = video_info(TLX_VIDEO_FORMAT_Y444, 1920, 1080);
  const Bytes &frames = video_input();
  Bytes dst(out.size);
  for (auto _ : state) {
    for (int f = 0; f < kVideoFrames; ++f) {
      tlx::video::convert_frame(in, std::span(frames).subspan(f * in.size, in.size), out, dst);
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kVideoFrames);
}

void BM_I420ToY444Ffmpeg(benchmark::State &state) {
  const std::string &in = input_file("video.i420", video_input());
  run_ffmpeg(state,
             {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1920x1080", "-i", in, "-sws_flags", "bilinear",
              "-pix_fmt", "yuv444p", "-f", "rawvideo", "-y", "/dev/null"},
             kVideoFrames);
}

void BM_Scale1080To720Ours(benchmark::State &state) {
  const TlxVideoInfo in = video_info(TLX_VIDEO_FORMAT_I420, 1920, 1080);
  const TlxVideoInfo out = video_info(TLX_VIDEO_FORMAT_I420, 1280, 720);
  const tlx::video::FrameScaler scaler(in, out);
  const Bytes &frames = video_input();
  Bytes dst(out.size);
  for (auto _ : state) {
    for (int f = 0; f < kVideoFrames; ++f) {
      scaler.scale(std::span(frames).subspan(f * in.size, in.size), dst);
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kVideoFrames);
}

void BM_Scale1080To720Ffmpeg(benchmark::State &state) {
  const std::string &in = input_file("video.i420", video_input());
  run_ffmpeg(state,
             {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1920x1080", "-i", in, "-vf",
              "scale=1280:720:flags=bilinear", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", "/dev/null"},
             kVideoFrames);
}

// ---- Memory ----------------------------------------------------------------

// Peak resident size in KiB of one tlx-run of the description, or -1. The
// size comes from /usr/bin/time: a child forked from this process would
// count this process's own memory as its peak.
long peak_rss_kib(const std::string &description) {
  const std::string report = work_dir().file("rss.txt");
  if (!run_command("/usr/bin/time -f %M -o " + report + " " + PROGRAM_TLX_RUN + " -q " + description)) return -1;
  g_autofree gchar *text = nullptr;
  if (!g_file_get_contents(report.c_str(), &text, nullptr, nullptr)) return -1;
  return std::strtol(text, nullptr, 10);
}

void peak_memory(benchmark::State &state, const std::string &head, const std::string &tail, int buffers) {
  long short_run = 0, long_run = 0;
  for (auto _ : state) {
    short_run = peak_rss_kib(head + std::to_string(buffers) + tail);
    long_run = peak_rss_kib(head + std::to_string(10 * buffers) + tail);
    if (short_run < 0 || long_run < 0) {
      state.SkipWithError("tlx-run failed");
      return;
    }
  }
  state.counters["peak_kib"] = static_cast<double>(short_run);
  state.counters["peak_kib_10x"] = static_cast<double>(long_run);
}

void BM_PeakMemoryAudio(benchmark::State &state) {
  const std::string out = work_dir().file("long.wav");
  peak_memory(state, "tonesrc num-buffers=",
              " ! audioformat ! resample ! audio/x-raw,format=S16LE,rate=22050,channels=2 ! "
              "wav-mux ! filesink location=" +
                  out,
              2000);
}

void BM_PeakMemoryVideo(benchmark::State &state) {
  const std::string out = work_dir().file("long.y4m");
  peak_memory(state, "patternsrc num-buffers=",
              " ! video/x-raw,width=320,height=240 ! videoformat ! videosize ! "
              "framerate ! video/x-raw,format=Y444,width=160,height=120,framerate=25/1 ! y4m-mux ! filesink location=" +
                  out,
              300);
}

// ---- Synchronised playback ------------------------------------------------

// Wall time of a stream of kSyncSeconds played to a synchronised sink at
// rate range(0); the counter "of_duration" is that time over the stream's
// duration divided by the rate (1.0 is exact).
constexpr int kSyncBuffers = 25;  // of 1920 frames at 48 kHz: one second
constexpr double kSyncSeconds = kSyncBuffers * 1920 / 48000.0;

bool play_at_rate(double rate) {
  TlxElement *pipeline =
      tlx_parse_launch(("tonesrc samples-per-buffer=1920 num-buffers=" + std::to_string(kSyncBuffers) +
                        " ! audio/x-raw,rate=48000 ! fakeaudiosink")
                           .c_str(),
                       nullptr);
  if (!pipeline) return false;
  tlx_object_ref_sink(pipeline);
  tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
  bool ok = tlx_element_get_state(pipeline, nullptr, nullptr, 10 * TLX_SECOND) != TLX_STATE_CHANGE_FAILURE &&
            tlx_element_seek(pipeline, rate, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 0,
                             TLX_SEEK_TYPE_NONE, -1) &&
            tlx_element_get_state(pipeline, nullptr, nullptr, 10 * TLX_SECOND) != TLX_STATE_CHANGE_FAILURE;
  if (ok) {
    TlxBus *bus = tlx_element_get_bus(pipeline);
    tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
    TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 30 * TLX_SECOND,
                                                 static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    ok = end && TLX_MESSAGE_TYPE(end) == TLX_MESSAGE_EOS;
    if (end) tlx_message_unref(end);
    tlx_object_unref(bus);
  }
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  tlx_object_unref(pipeline);
  return ok;
}

void BM_SyncedPlayback(benchmark::State &state) {
  const double rate = static_cast<double>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const gint64 start = g_get_monotonic_time();
    if (!play_at_rate(rate)) {
      state.SkipWithError("the pipeline failed");
      return;
    }
    seconds = (g_get_monotonic_time() - start) / 1e6;
  }
  state.counters["of_duration"] = seconds / (kSyncSeconds / rate);
}

BENCHMARK(BM_AudioOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AudioFormatOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AudioFfmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_AudioFfmpegProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_AudioTlxRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_I420ToY444Ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_I420ToY444Ffmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Scale1080To720Ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Scale1080To720Ffmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PeakMemoryAudio)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemoryVideo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SyncedPlayback)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  setenv("TLX_PLUGIN_PATH", TLX_BENCH_PLUGIN_DIR, 0);
  tlx_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
