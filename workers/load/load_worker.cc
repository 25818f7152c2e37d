// The plug-in load worker's steps (see load_worker.h).
#include "load_worker.h"

#include <glib.h>
#include <tlx/init.h>
#include <tlx/loader.h>

#include <cstring>

namespace tlx::load_worker {
namespace {

enum class ExitStatus { kSuccess = 0, kFailure = 1 };

constexpr int kArgumentCount = 4;  // program, "-l", executable path, channel

int status(ExitStatus s) {
  return static_cast<int>(s);
}

// Initialises the framework with only the program name and the option that
// keeps it from scanning the plug-in path itself.
bool init_framework(char *program) {
  int init_argc = 2;
  char **init_argv = g_new0(char *, init_argc + 1);
  init_argv[0] = program;
  init_argv[1] = const_cast<char *>("--tlx-disable-registry-update");
  g_unsetenv("TLX_TRACERS");
  _tlx_disable_registry_cache = TRUE;
  gboolean ok = tlx_init_check(&init_argc, &init_argv, nullptr);
  g_free(init_argv);  // the strings belong to the caller's vector
  return ok;
}

}  // namespace

int load_worker_main(int argc, char **argv) {
  if (argc != kArgumentCount) {
    return status(ExitStatus::kFailure);
  }
  _tlx_executable_path = g_strdup(argv[2]);
  if (std::strcmp(argv[1], "-l") != 0) {
    return status(ExitStatus::kFailure);
  }
  if (!init_framework(argv[0])) {
    return status(ExitStatus::kFailure);
  }
  return status(_tlx_plugin_loader_client_run(argv[3]) ? ExitStatus::kSuccess : ExitStatus::kFailure);
}

}  // namespace tlx::load_worker
