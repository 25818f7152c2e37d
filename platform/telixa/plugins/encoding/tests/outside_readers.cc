/*
 * Runs ffmpeg and ffprobe as separate processes and hands back what they print, for a test to
 * compare. The runners look the program up on PATH, build an argument list and check the exit
 * status with EXPECT_EQ, so a failure marks the test but the output is still returned.
 */
#include "outside_readers.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sstream>

namespace tlx::test {

std::filesystem::path outside_program(const char *name) {
  g_autofree gchar *found = g_find_program_in_path(name);
  return found ? std::filesystem::path(found) : std::filesystem::path(name);
}

std::string missing_program(const std::vector<const char *> &names) {
  for (const char *name : names) {
    g_autofree gchar *found = g_find_program_in_path(name);
    if (!found) return name;
  }
  return "";
}

std::string ffmpeg_decode(const std::filesystem::path &file, const std::vector<std::string> &options) {
  std::vector<std::string> args = {"-v", "error", "-i", file.string()};
  // Placed after -i, these are options of the output; the "-" that follows names standard output.
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-");
  RunResult r = run_program(outside_program("ffmpeg"), args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string ffmpeg_complaints(const std::filesystem::path &file) {
  RunResult r = run_program(outside_program("ffmpeg"), {"-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(r.status, 0);
  return r.out + r.err;
}

std::string frame_hashes(const std::string &framemd5) {
  std::istringstream lines(framemd5);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    // The hash is the last comma-separated field: "0, 0, 0, 1, 64, ab12" gives " ab12", leading
    // space kept. A line without a comma is kept whole, since npos + 1 is 0.
    if (!line.empty() && line[0] != '#') out += line.substr(line.rfind(',') + 1) + "\n";
  }
  return out;
}

std::string probe_streams(const std::filesystem::path &file, const std::string &entries, bool count_frames) {
  std::vector<std::string> args = {"-v", "error", "-show_entries", "stream=" + entries, "-of", "csv=p=0"};
  // Without this, ffprobe does not decode the frames and has no number for nb_read_frames.
  if (count_frames) args.push_back("-count_frames");
  args.push_back(file.string());
  RunResult r = run_program(outside_program("ffprobe"), args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

}  // namespace tlx::test
