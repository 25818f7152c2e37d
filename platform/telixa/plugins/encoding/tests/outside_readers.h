// The outside programs the encoding tests read their outputs with (ffmpeg,
// ffprobe, mkvinfo, Python's wave), run from PATH.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace tlx::test {

// The program's path from PATH (or the bare name, which then fails to run).
std::filesystem::path outside_program(const char *name);
// The first of the programs not installed, or "" when all are.
std::string missing_program(const std::vector<const char *> &names);
// What ffmpeg decodes from the file with the output options given (the
// output goes to standard output); the test fails when ffmpeg does.
std::string ffmpeg_decode(const std::filesystem::path &file, const std::vector<std::string> &options);
// Everything ffmpeg says while decoding the whole file at "-v error":
// "" when it found no fault.
std::string ffmpeg_complaints(const std::filesystem::path &file);
// framemd5 output reduced to one hash per frame, so that files whose time
// bases differ compare by their pictures alone.
std::string frame_hashes(const std::string &framemd5);
// ffprobe's "-of csv=p=0" lines of the stream entries asked.
std::string probe_streams(const std::filesystem::path &file, const std::string &entries, bool count_frames = false);

}  // namespace tlx::test
