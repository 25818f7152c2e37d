// What the krnc and krn-selftest tests share: running the tools, writing
// fixtures, and building generated C with gcc against the library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace krn_test {

namespace fs = std::filesystem;

inline tlx::test::RunResult krnc(const std::vector<std::string> &args, const fs::path &cwd = {}) {
  tlx::test::RunOptions options;
  options.cwd = cwd;
  return tlx::test::run_program(PROGRAM_KRNC, args, options);
}

inline const std::string kIncludeDir = TLX_SOURCE_DIR "/platform/krn/include";

// Flags for gcc so that a program built from generated code can load the
// build's libraries (sanitized builds need the sanitizer runtime too).
inline std::vector<std::string> link_flags() {
  const fs::path krn = PROGRAM_KRN_0_4, krn_test = PROGRAM_KRN_TEST_0_4;
  std::vector<std::string> flags = {krn_test.string(), krn.string(), "-lm",
                                    "-Wl,-rpath," + krn.parent_path().string()};
#ifdef TLX_SANITIZED
  flags.push_back("-fsanitize=address,undefined");
#endif
  return flags;
}

enum class Compiler { kGcc, kClang };

// Runs gcc or clang (as C++ with cxx) with the strict flags generated code
// must pass; the result's err holds the diagnostics.
inline tlx::test::RunResult compile(const std::vector<std::string> &args, bool cxx = false,
                                    Compiler compiler = Compiler::kGcc) {
  std::vector<std::string> all;
  if (cxx)
    all = {"-x", "c++", "-std=c++17"};
  else
    all = {"-std=c99"};
  for (const char *f : {"-Wall", "-Wextra", "-Werror", "-O1", "-ffp-contract=off"}) all.push_back(f);
  all.insert(all.end(), args.begin(), args.end());
  const char *program = compiler == Compiler::kGcc ? (cxx ? "/usr/bin/g++" : "/usr/bin/gcc")
                                                   : (cxx ? "/usr/bin/clang++" : "/usr/bin/clang");
  return tlx::test::run_program(program, all);
}

}  // namespace krn_test
