// Running a built program the way a user or script would: given arguments,
// environment and standard input, capturing its standard output, standard
// error and exit status.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tlx::test {

struct RunOptions {
  // Variables to set (a value) or remove (std::nullopt) on top of this
  // process's environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_data;         // written to the program's standard input, then closed
  std::filesystem::path cwd;      // empty: the test's own working directory
  std::chrono::milliseconds timeout{60000};  // the program is killed after this
};

struct RunResult {
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error
  int status = -1;     // the exit status, or 128 + the signal number that ended it
  bool timed_out = false;
};

// Runs program with args, the words after argv[0] (which is the program
// path itself). Fails the current test if the program can't be started.
RunResult run_program(const std::filesystem::path &program, const std::vector<std::string> &args,
                      const RunOptions &options = {});

}  // namespace tlx::test
