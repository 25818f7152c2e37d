// Discovering 100 small WAV files (8 kHz mono, a quarter second each):
// tlx-probe once over their folder, without and with its cache (filled by
// the first run), beside ffprobe started for each file in turn, which is
// how it reads several files. The goal: at most half of ffprobe's time
// without the cache, a tenth with it.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <string>
#include <vector>

namespace {

// Counts the file ffmpeg makes, 0.wav, plus the copies 1.wav to 99.wav.
constexpr int kFiles = 100;

struct Setup {
  Setup() {
    root = g_dir_make_tmp("tlx-probe-bench-XXXXXX", nullptr);
    // The WAV files get a folder of their own, so that the registry and cache, placed beside it
    // under root, are not among the files tlx-probe is pointed at.
    folder = std::string(root) + "/wavs";
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string first = folder + "/0.wav";
    // This call comes before env is filled in. env is still null here, so g_spawn_sync lets ffmpeg
    // inherit this process's environment. A quarter second at 8000 Hz is 2000 samples, or 4000
    // bytes of 16-bit audio.
    if (!run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.25", "-c:a",
              "pcm_s16le", first}))
      g_error("ffmpeg could not make the WAV files");
    gchar *bytes = nullptr;
    gsize size = 0;
    g_file_get_contents(first.c_str(), &bytes, &size, nullptr);
    // Copying the bytes saves 99 encoder runs and gives every file identical content.
    for (int i = 1; i < kFiles; ++i) {
      files.push_back(folder + "/" + std::to_string(i) + ".wav");
      g_file_set_contents(files.back().c_str(), bytes, static_cast<gssize>(size), nullptr);
    }
    files.push_back(first);
    g_free(bytes);
    // g_get_environ returns a copy, so these settings reach only the children. g_environ_setenv
    // may reallocate the array, so its result must replace env each time.
    env = g_get_environ();
    env = g_environ_setenv(env, "TLX_PLUGIN_PATH", TLX_BENCH_PLUGIN_DIR, TRUE);
    env = g_environ_setenv(env, "TLX_REGISTRY", (std::string(root) + "/registry.bin").c_str(), TRUE);
    env = g_environ_setenv(env, "TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
    // Keeps the cache inside the temporary tree: it starts out empty, and the user's own cache is
    // left alone.
    env = g_environ_setenv(env, "XDG_CACHE_HOME", (std::string(root) + "/cache").c_str(), TRUE);
  }
  ~Setup() {
    g_strfreev(env);
    g_autofree gchar *command = g_strdup_printf("rm -rf '%s'", root);
    g_spawn_command_line_sync(command, nullptr, nullptr, nullptr, nullptr);
    // Freed last, since the removal command is built from it.
    g_free(root);
  }

  bool run(const std::vector<std::string> &words) const {
    std::vector<const gchar *> argv;
    // argv only borrows the strings' pointers. That is enough because the spawn is synchronous and
    // words outlives it.
    for (const auto &w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    gint status = -1;
    const gboolean spawned =
        g_spawn_sync(nullptr, const_cast<gchar **>(argv.data()), env,
                     static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                     nullptr, nullptr, nullptr, &status, nullptr);
    // The status is examined only if the child started. A nonzero exit code or death by a signal
    // gives false.
    return spawned && g_spawn_check_wait_status(status, nullptr);
  }

  gchar *root;
  std::string folder;
  std::vector<std::string> files;
  // Must start as null, because the constructor calls run before assigning it.
  gchar **env = nullptr;
};

Setup &setup() {
  static Setup instance;
  return instance;
}

void BM_Ffprobe100Wavs(benchmark::State &state) {
  for (auto _ : state) {
    for (const std::string &file : setup().files)
      if (!setup().run({"/usr/bin/ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", file}))
        state.SkipWithError("ffprobe failed");
  }
}
BENCHMARK(BM_Ffprobe100Wavs)->Unit(benchmark::kMillisecond)->UseRealTime();

// One process handles the whole folder, so start-up is paid once per iteration, against 100 times
// for ffprobe above.
void BM_TlxProbe100Wavs(benchmark::State &state) {
  for (auto _ : state)
    if (!setup().run({PROGRAM_TLX_PROBE, setup().folder})) state.SkipWithError("tlx-probe failed");
}
BENCHMARK(BM_TlxProbe100Wavs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TlxProbe100WavsFromTheCache(benchmark::State &state) {
  setup().run({PROGRAM_TLX_PROBE, "--use-cache", setup().folder});  // fills the cache
  for (auto _ : state)
    if (!setup().run({PROGRAM_TLX_PROBE, "--use-cache", setup().folder})) state.SkipWithError("tlx-probe failed");
}
BENCHMARK(BM_TlxProbe100WavsFromTheCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
