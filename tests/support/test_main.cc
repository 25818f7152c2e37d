// The main of every test binary: each test process gets its own HOME, XDG_*
// directories, TMPDIR and the C.UTF-8 locale, so tests run in parallel and
// never touch the user's files or caches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "support/temp_dir.h"

namespace {

void make_private_environment(const std::filesystem::path &root) {
  struct Variable {
    const char *name;
    const char *folder;
  };
  static constexpr Variable kVariables[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_STATE_HOME", "state"},
      {"XDG_RUNTIME_DIR", "runtime"},
      {"TMPDIR", "tmp"},
  };
  for (const auto &variable : kVariables) {
    const auto dir = root / variable.folder;
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    setenv(variable.name, dir.c_str(), 1);
  }
  setenv("XDG_DATA_DIRS", (root / "data-dirs").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root / "config-dirs").c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("LANGUAGE", "C", 1);
  // No session bus of the user's, and GLib's settings stay in memory unless
  // a test asks for another backend.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  setenv("GSETTINGS_BACKEND", "memory", 1);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // GLib's slice allocator hands memory from thread to thread in ways the
  // thread sanitizer cannot see, and hides lost blocks inside pages it
  // still holds, where the leak checker counts them as reachable: the
  // programs a test starts allocate through malloc too.
  setenv("G_SLICE", "always-malloc", 1);
#endif
}

}  // namespace

int main(int argc, char **argv) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // GLib reads G_SLICE when it loads, before main: a test process starts
  // once more with GLib allocating through malloc, so that the thread
  // sanitizer sees memory passed between threads and the leak checker sees
  // GLib-allocated objects (lists, variants, objects) that are never freed.
  if (std::getenv("G_SLICE") == nullptr) {
    setenv("G_SLICE", "always-malloc", 1);
    execv("/proc/self/exe", argv);
  }
#endif
  testing::InitGoogleTest(&argc, argv);
  const char *base = std::getenv("TMPDIR");
  std::filesystem::path root =
      tlx::test::make_temp_directory(base != nullptr ? base : "/tmp", "tlx-test-env");
  make_private_environment(root);
  int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return status;
}
