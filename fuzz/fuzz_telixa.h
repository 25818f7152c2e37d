// Starting the framework in a fuzz target: the build tree's plug-ins, loaded
// in this process (no load worker), no registry cache file, GLib quiet.
#pragma once

#include <tlx/tlx.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_glib.h"

namespace fuzz {

inline void init_telixa() {
  quiet_glib_output();
  setenv("TLX_PLUGIN_PATH", TLX_FUZZ_PLUGIN_DIR, 1);
  setenv("TLX_REGISTRY_FORK", "no", 1);
  setenv("TLX_REGISTRY", (scratch_dir() + "/registry.bin").c_str(), 1);
  GError *error = nullptr;
  if (!tlx_init_check(nullptr, nullptr, &error)) {
    std::fprintf(stderr, "cannot start the framework: %s\n", error != nullptr ? error->message : "?");
    std::abort();
  }
}

}  // namespace fuzz
