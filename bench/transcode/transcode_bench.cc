// The transcoder beside ffmpeg, side by side on the same file.
//
// An ffmpeg-made Matroska file of 640x480 I420 raw video (250 frames,
// about 115 MB, in the page cache after the first run) becomes a
// YUV4MPEG2 file of 4:2:2 frames: BM_TranscodeOurs through
// tlx_transcoder_run in this process, BM_TranscodeFfmpeg through ffmpeg
// ("-pix_fmt yuv422p -f yuv4mpegpipe"). The goal is the first in at most
// 1.5 times the second's time. Both write to the same temporary folder.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <tlx/tlx.h>
#include <tlx/transcoder/transcoder.h>

#include <string>

namespace {

constexpr const char *kProfile = "application/x-yuv4mpeg, y4mversion=(int)2:video/x-raw, format=(string)Y42B";

const std::string &work_dir() {
  static const std::string dir = [] {
    g_autofree gchar *made = g_dir_make_tmp("transcode-bench-XXXXXX", nullptr);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

std::string path_of(const std::string &name) { return work_dir() + "/" + name; }

bool run_ffmpeg(const std::string &arguments) {
  const std::string command = "ffmpeg -v error -y " + arguments;
  gint status = -1;
  return g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) && status == 0;
}

// The input, made once; empty when ffmpeg could not make it.
const std::string &input() {
  static const std::string path = [] {
    const std::string p = path_of("in.mkv");
    const bool made = run_ffmpeg("-f lavfi -i testsrc=size=640x480:rate=25 -t 10 -c:v rawvideo -pix_fmt yuv420p " + p);
    return made ? p : std::string();
  }();
  return path;
}

// The output's size in MB, a check that both wrote the whole file.
double megabytes(const std::string &path) {
  GStatBuf st;
  return g_stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0.0;
}

std::string uri_of(const std::string &path) {
  g_autofree gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri;
}

void BM_TranscodeOurs(benchmark::State &state) {
  if (input().empty()) {
    state.SkipWithError("ffmpeg could not make the input");
    return;
  }
  const std::string src = uri_of(input()), dest = uri_of(path_of("ours.y4m"));
  for (auto _ : state) {
    g_autoptr(TlxTranscoder) t = tlx_transcoder_new(src.c_str(), dest.c_str(), kProfile);
    g_autoptr(GError) error = nullptr;
    if (!tlx_transcoder_run(t, &error)) {
      state.SkipWithError(error->message);
      return;
    }
  }
  state.counters["MB"] = megabytes(path_of("ours.y4m"));
}
BENCHMARK(BM_TranscodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranscodeFfmpeg(benchmark::State &state) {
  if (input().empty()) {
    state.SkipWithError("ffmpeg could not make the input");
    return;
  }
  const std::string arguments = "-i " + input() + " -pix_fmt yuv422p -f yuv4mpegpipe " + path_of("ffmpeg.y4m");
  for (auto _ : state) {
    if (!run_ffmpeg(arguments)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  state.counters["MB"] = megabytes(path_of("ffmpeg.y4m"));
}
BENCHMARK(BM_TranscodeFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  g_setenv("TLX_PLUGIN_PATH", TLX_BENCH_PLUGIN_DIR, TRUE);
  g_setenv("TLX_REGISTRY_FORK", "no", TRUE);
  tlx_init(nullptr, nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char *name : {"in.mkv", "ours.y4m", "ffmpeg.y4m"}) g_remove(path_of(name).c_str());
  g_rmdir(work_dir().c_str());
  return 0;
}
