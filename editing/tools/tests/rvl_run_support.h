// What the rvl-run tests share: the program's environment (the plug-ins of
// the build tree, a registry of the test's own), media made by ffmpeg, and
// outside readers run through Python.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace rvl::test {

using Environment = std::map<std::string, std::optional<std::string>>;

// The variables rvl-run runs with in a test whose files are in dir.
Environment run_environment(const std::filesystem::path &dir);

// Runs rvl-run in dir (standard input: a pipe, no terminal).
tlx::test::RunResult run_rvl(const std::filesystem::path &dir, const std::vector<std::string> &args,
                             const Environment &extra = {});

// Makes dir/name with ffmpeg from the input and output arguments; fails the test when it cannot.
void make_media(const std::filesystem::path &dir, const std::string &name, std::vector<std::string> args);
// A 16-bit mono WAV at 8 kHz of a tone lasting seconds.
void make_tone(const std::filesystem::path &dir, const std::string &name, double seconds, int frequency);

// Runs a Python program (the words after it as sys.argv[1:]) and gives what it printed.
std::string python(const std::string &program, const std::vector<std::string> &args);

// Standard output without the position lines ("<position: ... />\r").
std::string without_positions(const std::string &out);

}  // namespace rvl::test
