// bundle-build's generated source text per byte of bundle, whole runs of
// the tool on many small files, and rbundle's check of such a bundle.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstddef>
#include <random>
#include <span>
#include <string>

#include "bundle_sources.h"
#include "bundle_structure.h"

namespace {

// Times text generation on a fixed block of pseudo-random bytes in memory, then whole runs of the
// builder as a child process, then the structure check on a bundle that such a run has produced.
// The process-based benchmarks take their input from a Tree, which writes the files and the XML in
// its constructor and deletes them in its destructor, so it has to outlive the runs that use its
// paths. The generator's seed is fixed, so repeated runs work on the same bytes.
std::string random_bytes(size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (auto &byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

void BM_SourceText(benchmark::State &state) {
  const std::string bundle = random_bytes(1 << 20);
  bundle::SourceOptions options;
  options.c_name = "bench";
  // Argument 0 selects the GCC output, labelled as the string form, and 1 the MSVC output,
  // labelled as the array form.
  options.compiler = state.range(0) == 0 ? bundle::CompilerKind::kGcc : bundle::CompilerKind::kMsvc;
  for (auto _ : state) benchmark::DoNotOptimize(bundle::source_text(options, bundle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bundle.size()));
  state.SetLabel(state.range(0) == 0 ? "string form" : "array form");
}
BENCHMARK(BM_SourceText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A directory with count files of about 1 KiB and a resource XML listing
// them, compressed or not.
struct Tree {
  explicit Tree(int count, bool compressed) {
    dir = g_dir_make_tmp("bundle-bench-XXXXXX", nullptr);
    std::string spec = "<rbundles><rbundle prefix=\"/bench\">";
    const std::string text(1000, 'x');
    for (int i = 0; i < count; ++i) {
      g_autofree gchar *name = g_strdup_printf("f%d.txt", i);
      g_autofree gchar *path = g_build_filename(dir, name, nullptr);
      // The index after the 1000 filler bytes makes each file's contents differ: f7.txt holds 1001
      // bytes and f12.txt 1002.
      g_autofree gchar *contents = g_strdup_printf("%s%d", text.c_str(), i);
      g_file_set_contents(path, contents, -1, nullptr);
      g_autofree gchar *entry =
          g_strdup_printf("<file%s>%s</file>", compressed ? " compressed=\"true\"" : "", name);
      spec += entry;
    }
    spec += "</rbundle></rbundles>";
    spec_path = g_build_filename(dir, "bench.rbundle.xml", nullptr);
    g_file_set_contents(spec_path, spec.c_str(), -1, nullptr);
  }
  ~Tree() {
    // The command needs dir, so dir is freed only after the removal and its error message.
    g_autofree gchar *command = g_strdup_printf("rm -rf '%s'", dir);
    if (system(command) != 0) g_printerr("could not remove %s\n", dir);
    g_free(dir);
    g_free(spec_path);
  }
  gchar *dir;
  gchar *spec_path;
};

void BM_BundleBuildRun(benchmark::State &state) {
  const Tree tree(static_cast<int>(state.range(0)), state.range(1) != 0);
  // The array borrows its strings from tree and ends in a null pointer, as g_spawn_sync requires.
  const gchar *argv[] = {PROGRAM_BUNDLE_BUILD, "--sourcedir", tree.dir, tree.spec_path, nullptr};
  for (auto _ : state) {
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                      nullptr, nullptr, nullptr, &status, nullptr) ||
        status != 0)
      state.SkipWithError("bundle-build failed");
  }
  // Counting files instead of runs lets the 10000 and 20000 cases be compared per file.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
  state.SetLabel(state.range(1) != 0 ? "compressed" : "plain");
}
// The work happens in a child process, so wall time is measured; this process's CPU time would
// miss it.
BENCHMARK(BM_BundleBuildRun)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// rbundle's check of a bundle before GIO reads it, per entry: linear in the
// entries, with compressed ones inflated once each.
void BM_StructureCheck(benchmark::State &state) {
  const Tree tree(static_cast<int>(state.range(0)), state.range(1) != 0);
  g_autofree gchar *bundle = g_build_filename(tree.dir, "bench.rbundle", nullptr);
  const gchar *argv[] = {PROGRAM_BUNDLE_BUILD, "--sourcedir", tree.dir, tree.spec_path, nullptr};
  gint status = 0;
  gchar *contents = nullptr;
  gsize length = 0;
  // The order of the tests matters: status is meaningful only once the spawn has succeeded, and
  // the bundle is read only after a zero status.
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr) ||
      status != 0 || !g_file_get_contents(bundle, &contents, &length, nullptr)) {
    state.SkipWithError("bundle-build failed");
    return;
  }
  // The span only borrows contents, which is therefore freed after the loop.
  const std::span<const std::byte> data(reinterpret_cast<const std::byte *>(contents), length);
  for (auto _ : state) {
    std::string error;
    if (!bundle::check_bundle_structure(data, &error)) state.SkipWithError(error.c_str());
  }
  g_free(contents);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
  state.SetLabel(state.range(1) != 0 ? "compressed" : "plain");
}
BENCHMARK(BM_StructureCheck)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
