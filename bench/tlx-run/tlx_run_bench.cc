// How long a whole tlx-run takes (process start, registry from its cache,
// preroll, play, teardown) for a pipeline of a few buffers and of many, how
// much a bus message per buffer adds (-v with a sink that reports each
// buffer), and how long a console interrupt takes to reach its handler.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A private plug-in directory holding the core elements, and a registry
// cache filled by the first run.
struct Setup {
  Setup() {
    root = g_dir_make_tmp("tlx-run-bench-XXXXXX", nullptr);
    g_autofree gchar *base = g_path_get_basename(TLX_BENCH_CORE_PLUGIN);
    g_autofree gchar *link = g_build_filename(root, base, nullptr);
    if (symlink(TLX_BENCH_CORE_PLUGIN, link) != 0) g_error("cannot link the core plug-in");
    registry = std::string(root) + "/registry.bin";
    env = g_get_environ();
    env = g_environ_setenv(env, "TLX_PLUGIN_PATH", root, TRUE);
    env = g_environ_setenv(env, "TLX_REGISTRY", registry.c_str(), TRUE);
    env = g_environ_setenv(env, "TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
    env = g_environ_unsetenv(env, "TLX_DEBUG_DUMP_DOT_DIR");
  }
  ~Setup() {
    g_strfreev(env);
    g_autofree gchar *command = g_strdup_printf("rm -rf '%s'", root);
    g_spawn_command_line_sync(command, nullptr, nullptr, nullptr, nullptr);
    g_free(root);
  }
  gchar *root;
  std::string registry;
  gchar **env;
};

Setup &setup() {
  static Setup instance;
  return instance;
}

bool run_launcher(const std::vector<std::string> &words) {
  std::vector<const gchar *> argv = {PROGRAM_TLX_RUN};
  for (const auto &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  gint status = -1;
  const gboolean spawned =
      g_spawn_sync(nullptr, const_cast<gchar **>(argv.data()), setup().env,
                   static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                   nullptr, nullptr, nullptr, &status, nullptr);
  return spawned && g_spawn_check_wait_status(status, nullptr);
}

void run_pipeline(benchmark::State &state, std::vector<std::string> options) {
  const std::string buffers = "num-buffers=" + std::to_string(state.range(0));
  std::vector<std::string> words = std::move(options);
  words.insert(words.end(), {"testsrc", buffers, "size=16", "!", "nullsink", "silent=false"});
  if (!run_launcher(words)) state.SkipWithError("tlx-run failed");  // also fills the cache
  for (auto _ : state) {
    if (!run_launcher(words)) {
      state.SkipWithError("tlx-run failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LauncherRun(benchmark::State &state) { run_pipeline(state, {}); }
BENCHMARK(BM_LauncherRun)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// -v reports the sink's per-buffer property change: one message through both
// bus handlers and one printed line per buffer.
void BM_LauncherRunVerbose(benchmark::State &state) { run_pipeline(state, {"-v"}); }
BENCHMARK(BM_LauncherRunVerbose)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

struct HandlerCalls {
  std::mutex mutex;
  std::condition_variable called;
  long count = 0;
};
HandlerCalls calls;

BOOL WINAPI count_call(DWORD) {
  std::lock_guard lock(calls.mutex);
  ++calls.count;
  calls.called.notify_all();
  return TRUE;
}

// From kill() to the handler's return on the dispatcher thread.
void BM_InterruptToHandler(benchmark::State &state) {
  SetConsoleCtrlHandler(count_call, TRUE);
  for (auto _ : state) {
    std::unique_lock lock(calls.mutex);
    const long before = calls.count;
    kill(getpid(), SIGINT);
    calls.called.wait(lock, [&] { return calls.count > before; });
  }
  SetConsoleCtrlHandler(count_call, FALSE);
}
BENCHMARK(BM_InterruptToHandler)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
