// How long tlx-catalog takes to answer an existence check on a plug-in path
// of fixture modules: with a fresh registry (every module scanned by the
// load worker) and with the registry cache from an earlier run.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// A private plug-in directory with a copy of each fixture module.
struct PluginDir {
  PluginDir() {
    root = g_dir_make_tmp("registry-bench-XXXXXX", nullptr);
    g_auto(GStrv) modules = g_strsplit(TLX_BENCH_MODULES, ":", -1);
    for (gchar **m = modules; *m != nullptr; ++m) {
      gchar *contents = nullptr;
      gsize length = 0;
      g_file_get_contents(*m, &contents, &length, nullptr);
      g_autofree gchar *base = g_path_get_basename(*m);
      g_autofree gchar *copy = g_build_filename(root, base, nullptr);
      g_file_set_contents(copy, contents, static_cast<gssize>(length), nullptr);
      g_free(contents);
    }
    cache = std::string(root) + ".cache";
  }
  ~PluginDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::remove(cache, ignored);
    g_free(root);
  }
  gchar *root;
  std::string cache;
};

void run_catalog(const PluginDir &dir) {
  const gchar *argv[] = {PROGRAM_TLX_CATALOG, "--exists", "fxkitchen", nullptr};
  g_auto(GStrv) env = g_get_environ();
  env = g_environ_setenv(env, "TLX_PLUGIN_PATH", dir.root, TRUE);
  env = g_environ_setenv(env, "TLX_REGISTRY", dir.cache.c_str(), TRUE);
  env = g_environ_setenv(env, "TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
  gint status = 0;
  g_spawn_sync(nullptr, const_cast<gchar **>(argv), env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, nullptr,
               nullptr, &status, nullptr);
}

void BM_FreshRegistry(benchmark::State &state) {
  PluginDir dir;
  for (auto _ : state) {
    g_unlink(dir.cache.c_str());
    run_catalog(dir);
  }
}
BENCHMARK(BM_FreshRegistry)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_CachedRegistry(benchmark::State &state) {
  PluginDir dir;
  run_catalog(dir);
  for (auto _ : state) {
    run_catalog(dir);
  }
}
BENCHMARK(BM_CachedRegistry)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
