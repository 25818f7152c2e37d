// libquery on a generated tree: 10,000 .lq files in 10 directories, a
// requirement graph 12 levels deep mixing Requires and Requires.private,
// about 20 flags per file. The root's closure holds 2,000 packages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Measures whole libquery runs, each in a child process, over a generated set of package files.
// The first call to tree() writes the files under the temporary directory, and all benchmarks in
// the process then share them until the static object is destroyed at exit. Each benchmark calls
// set_up_environment before its loop, so the children inherit the search path and generation is
// not timed. run_libquery then starts one process per iteration and waits for it.
extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 10000;
constexpr int kDirectories = 10;
constexpr int kLevels = 12;         // requirement depth below the root
constexpr int kClosure = 2000;      // packages reachable from the root, the root included
constexpr int kFanOut = 3;

std::string package_name(int index) { return "pkg" + std::to_string(index); }

// Packages 1 .. kClosure-1 form the root's closure, spread over the levels;
// every one of them is required by some package one level up. The others
// require packages of the closure but are not reached from the root.
struct Tree {
  // The process id in the name keeps benchmark processes running at the same time out of each
  // other's directories.
  fs::path root = fs::temp_directory_path() / ("libquery-bench-" + std::to_string(getpid()));
  std::string search_path;

  Tree() {
    std::mt19937 random(12345);
    std::vector<std::vector<int>> levels(kLevels + 1);
    levels[0] = {0};
    // Deals the packages out in turn: 1 goes to level 1, 12 to level 12, and 13 to level 1 again.
    // Levels 1 to 7 end up with 167 packages and the rest with 166.
    for (int i = 1; i < kClosure; ++i) levels[1 + (i - 1) % kLevels].push_back(i);
    std::vector<std::vector<int>> requires_of(kPackages);
    for (int level = 0; level < kLevels; ++level) {
      const std::vector<int> &here = levels[level];
      const std::vector<int> &below = levels[level + 1];
      // Walking the lower level and wrapping around the upper one gives each lower package a
      // requirer. Package 0 is alone on its level, so it requires all 167 packages of level 1.
      for (std::size_t i = 0; i < below.size(); ++i) requires_of[here[i % here.size()]].push_back(below[i]);
      for (int package : here) {
        while (requires_of[package].size() < kFanOut) requires_of[package].push_back(below[random() % below.size()]);
      }
    }
    for (int package = kClosure; package < kPackages; ++package) {
      // The result lies between 1 and 1999, so the root is never required by these packages.
      for (int k = 0; k < kFanOut; ++k) requires_of[package].push_back(1 + static_cast<int>(random() % (kClosure - 1)));
    }
    for (int d = 0; d < kDirectories; ++d) {
      fs::create_directories(root / std::to_string(d));
      search_path += (d ? ";" : "") + (root / std::to_string(d)).string();
    }
    for (int package = 0; package < kPackages; ++package) write_package(package, requires_of[package]);
  }

  ~Tree() { fs::remove_all(root); }

  void write_package(int package, const std::vector<int> &requires_list) {
    std::string name = package_name(package);
    std::ofstream out(root / std::to_string(package % kDirectories) / (name + ".lq"));
    out << "prefix=/opt/" << name << "\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n"
        << "Name: " << name << "\nDescription: generated package " << package << "\nVersion: 1." << package
        << "\n";
    std::string pub, priv;
    for (std::size_t i = 0; i < requires_list.size(); ++i) {
      // Even positions become public and odd ones private, and only the first carries a version
      // bound. The list 5, 17, 29 gives "pkg5 >= 1.0, pkg29" and "pkg17".
      std::string &list = i % 2 == 0 ? pub : priv;
      list += (list.empty() ? "" : ", ") + package_name(requires_list[i]) + (i == 0 ? " >= 1.0" : "");
    }
    out << "Requires: " << pub << "\nRequires.private: " << priv << "\n";
    out << "Cflags: -I${includedir} -I${includedir}/" << name << " -D" << name << "_A=1 -D" << name
        << "_B -DHAVE_COMMON -pthread -fPIC -DX" << package % 7 << " -isystem /opt/sys" << package % 5 << "\n";
    out << "Libs: -L${libdir} -l" << name << " -lcommon -pthread -Wl,-rpath,${libdir} -L/opt/shared -lm\n";
    out << "Libs.private: -l" << name << "_impl -ldl\n";
  }
};

Tree &tree() {
  static Tree generated;
  return generated;
}

// Returns -1 if the process could not be started, otherwise the raw wait status, which is 0 only
// for a normal exit with code 0. The argv pointers refer to the strings in args, so args must not
// change once they are collected.
int run_libquery(std::vector<std::string> args) {
  args.insert(args.begin(), PROGRAM_LIBQUERY);
  std::vector<char *> argv;
  for (auto &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded; error messages from the tool still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void set_up_environment() {
  setenv("LIBQUERY_PATH", tree().search_path.c_str(), 1);
  setenv("LIBQUERY_LIBDIR", "", 1);
}

void list_all(benchmark::State &state) {
  set_up_environment();
  for (auto _ : state) {
    if (run_libquery({"--list-all"}) != 0) state.SkipWithError("libquery failed");
  }
}

void cflags_libs_of_root(benchmark::State &state) {
  set_up_environment();
  for (auto _ : state) {
    if (run_libquery({"--cflags", "--libs", "pkg0"}) != 0) state.SkipWithError("libquery failed");
  }
}

void static_libs_of_root(benchmark::State &state) {
  set_up_environment();
  for (auto _ : state) {
    if (run_libquery({"--static", "--libs", "pkg0"}) != 0) state.SkipWithError("libquery failed");
  }
}

void one_leaf(benchmark::State &state) {
  set_up_environment();
  for (auto _ : state) {
    if (run_libquery({"--modversion", package_name(kClosure - 1)}) != 0) state.SkipWithError("libquery failed");
  }
}

// The work is done in child processes, so this process's own CPU time would say little; wall-clock
// time is used for all four.
BENCHMARK(list_all)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cflags_libs_of_root)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(static_libs_of_root)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(one_leaf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
