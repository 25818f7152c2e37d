// What the tlx-viewer tests share: the tool's environment (the plug-ins of
// the build tree, a registry of the test's own), media made by ffmpeg, and
// WAV files read back with Python's wave module.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace tlx::test {

// The variables tlx-viewer runs with in a test whose files are in dir.
std::map<std::string, std::optional<std::string>> viewer_environment(const std::filesystem::path &dir);

// Runs tlx-viewer in dir with that environment (standard input: a pipe, no terminal).
// extra: more variables on top of the test's.
RunResult run_viewer(const std::filesystem::path &dir, const std::vector<std::string> &args,
                     const std::map<std::string, std::optional<std::string>> &extra = {});

// Makes dir/name with ffmpeg from the input arguments; fails the test when it cannot.
void make_media(const std::filesystem::path &dir, const std::string &name, std::vector<std::string> args);

// ffmpeg inputs: a tone, and a ramp whose sample value tells the time
// (value / 32768 = seconds / 100), both 8 kHz mono.
std::vector<std::string> tone(double seconds, int frequency = 440);
std::vector<std::string> time_ramp(double seconds);
// Output arguments of 16-bit PCM.
std::vector<std::string> pcm16(std::vector<std::string> input);

// Runs a Python program (with the words after it as sys.argv[1:]) and gives
// what it printed; fails the test when it fails.
std::string python(const std::string &program, const std::vector<std::string> &args);

}  // namespace tlx::test
