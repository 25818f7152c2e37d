// What the tlx-viewer tests share: see viewer_media.h.
#include "viewer_media.h"

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace tlx::test {

std::map<std::string, std::optional<std::string>> viewer_environment(const std::filesystem::path &dir) {
  std::map<std::string, std::optional<std::string>> env{
      {"TLX_PLUGIN_PATH", TLX_BINARY_DIR "/plugins"},
      {"TLX_REGISTRY", (dir / "registry.bin").string()},
      {"TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER},
      {"TLX_DEBUG", std::nullopt},
      {"TLX_DEBUG_DUMP_DOT_DIR", std::nullopt},
  };
  // Under the sanitizers GLib allocates through malloc, so that the thread
  // sanitizer sees memory handed between threads and the leak checker sees
  // every object the player leaves behind; elsewhere the player runs with
  // GLib's allocator as a user's does.
#if defined(TLX_SANITIZED)
  env["G_SLICE"] = "always-malloc";
#endif
  return env;
}

RunResult run_viewer(const std::filesystem::path &dir, const std::vector<std::string> &args,
                     const std::map<std::string, std::optional<std::string>> &extra) {
  RunOptions options;
  options.env = viewer_environment(dir);
  for (const auto &[name, value] : extra) options.env[name] = value;
  options.cwd = dir;
  return run_program(PROGRAM_TLX_VIEWER, args, options);
}

void make_media(const std::filesystem::path &dir, const std::string &name, std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-y"});
  args.push_back((dir / name).string());
  const RunResult r = run_program("/usr/bin/ffmpeg", args);
  ASSERT_EQ(r.status, 0) << name << ": " << r.err;
}

std::vector<std::string> tone(double seconds, int frequency) {
  return {"-f", "lavfi", "-i",
          "sine=frequency=" + std::to_string(frequency) + ":sample_rate=8000:duration=" + std::to_string(seconds)};
}

std::vector<std::string> time_ramp(double seconds) {
  return {"-f", "lavfi", "-i", "aevalsrc=exprs=t/100:s=8000:d=" + std::to_string(seconds)};
}

std::vector<std::string> pcm16(std::vector<std::string> input) {
  input.insert(input.end(), {"-ac", "1", "-c:a", "pcm_s16le"});
  return input;
}

std::string python(const std::string &program, const std::vector<std::string> &args) {
  std::vector<std::string> words = {"-c", program};
  words.insert(words.end(), args.begin(), args.end());
  const RunResult r = run_program("/usr/bin/python3", words);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

}  // namespace tlx::test
