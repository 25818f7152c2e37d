// What the validation monitors cost: one pipeline of many small buffers run
// to its end as a whole process by tlx-run and by tlx-qa (pad monitors
// checking every push), side by side. Buffers per second of each; the goal
// is tlx-qa within 25 % of tlx-run.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A private plug-in directory with the core elements, and a registry cache
// filled by the first run.
struct Setup {
  Setup() {
    root = g_dir_make_tmp("qa-bench-XXXXXX", nullptr);
    g_autofree gchar *base = g_path_get_basename(TLX_BENCH_CORE_PLUGIN);
    g_autofree gchar *link = g_build_filename(root, base, nullptr);
    if (symlink(TLX_BENCH_CORE_PLUGIN, link) != 0) g_error("cannot link the core plug-in");
    g_autofree gchar *registry = g_build_filename(root, "registry.bin", nullptr);
    env = g_get_environ();
    env = g_environ_setenv(env, "TLX_PLUGIN_PATH", root, TRUE);
    env = g_environ_setenv(env, "TLX_REGISTRY", registry, TRUE);
    env = g_environ_setenv(env, "TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
    env = g_environ_unsetenv(env, "TLX_QA_SCENARIO");
    env = g_environ_unsetenv(env, "TLX_DEBUG_DUMP_DOT_DIR");
  }
  ~Setup() {
    g_strfreev(env);
    const gchar *argv[] = {"rm", "-rf", root, nullptr};
    g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr);
    g_free(root);
  }
  gchar *root;
  gchar **env;
};

Setup &setup() {
  static Setup instance;
  return instance;
}

// range(0) buffers of range(1) bytes through a pass-through element.
bool run(const char *program, int buffers, int size) {
  std::string count = "num-buffers=" + std::to_string(buffers);
  std::string bytes = "size=" + std::to_string(size);
  const gchar *argv[] = {program, "testsrc", count.c_str(), bytes.c_str(), "!", "passthrough", "!", "nullsink",
                         nullptr};
  gint status = -1;
  gboolean spawned =
      g_spawn_sync(nullptr, const_cast<gchar **>(argv), setup().env,
                   static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                   nullptr, nullptr, nullptr, &status, nullptr);
  return spawned && g_spawn_check_wait_status(status, nullptr);
}

void run_to_end(benchmark::State &state, const char *program) {
  auto buffers = static_cast<int>(state.range(0));
  auto size = static_cast<int>(state.range(1));
  if (!run(program, buffers, size)) state.SkipWithError("the run failed");  // also fills the cache
  for (auto _ : state)
    if (!run(program, buffers, size)) {
      state.SkipWithError("the run failed");
      break;
    }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TlxRun(benchmark::State &state) { run_to_end(state, PROGRAM_TLX_RUN); }
void BM_TlxQa(benchmark::State &state) { run_to_end(state, PROGRAM_TLX_QA); }
// One buffer: what starting and ending a process costs; then many small
// buffers (the framework's own cost per buffer dominates) and page-sized ones.
#define QA_BENCH_ARGS ->Args({1, 64})->Args({200000, 64})->Args({200000, 4096})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_TlxRun) QA_BENCH_ARGS;
BENCHMARK(BM_TlxQa) QA_BENCH_ARGS;

}  // namespace

BENCHMARK_MAIN();
