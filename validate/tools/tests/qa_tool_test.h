// What the validation tools' end-to-end tests share: a private plug-in
// folder of the modules a test names, a private registry, and running a
// built tool in the test's own folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tlx::test {

inline bool have_ffmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

class QaToolTest : public testing::Test {
 protected:
  // Links each plug-in module into the test's plug-in folder.
  void use_plugins(std::initializer_list<const char *> modules) {
    std::filesystem::create_directories(plugins_);
    for (const char *module : modules)
      std::filesystem::create_symlink(module, plugins_ / std::filesystem::path(module).filename());
  }
  RunResult run(const std::filesystem::path &program, const std::vector<std::string> &args,
                std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions options;
    options.env = std::move(env);
    options.env["TLX_PLUGIN_PATH"] = plugins_.string();
    options.env["TLX_REGISTRY"] = (dir_.path() / "registry.bin").string();
    options.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    if (!options.env.contains("TLX_QA_SCENARIO")) options.env["TLX_QA_SCENARIO"] = std::nullopt;
    options.cwd = dir_.path();
    return run_program(program, args, options);
  }
  std::filesystem::path write(const std::string &name, const std::string &text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  // Runs a shell command in the test's folder; true when it ended with 0.
  bool shell(const std::string &command) {
    std::string line = "cd '" + dir_.path().string() + "' && " + command;
    return std::system(line.c_str()) == 0;
  }
  std::string uri(const std::string &name) const { return "file://" + (dir_.path() / name).string(); }

  TempDir dir_;
  std::filesystem::path plugins_ = dir_.path() / "plugins";
};

}  // namespace tlx::test
