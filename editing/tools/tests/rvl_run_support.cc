// What the rvl-run tests share: see rvl_run_support.h.
#include "rvl_run_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace rvl::test {

// The registry lies in dir, so tests with different directories do not share one, while several
// runs within one test do.
Environment run_environment(const std::filesystem::path &dir) {
  return {
      {"TLX_PLUGIN_PATH", TLX_BINARY_DIR "/plugins"},
      {"TLX_REGISTRY", (dir / "registry.bin").string()},
      {"TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER},
      {"TLX_DEBUG", std::nullopt},
      {"TLX_DEBUG_DUMP_DOT_DIR", std::nullopt},
      {"TLX_QA_SCENARIO", std::nullopt},
  };
}

tlx::test::RunResult run_rvl(const std::filesystem::path &dir, const std::vector<std::string> &args,
                             const Environment &extra) {
  tlx::test::RunOptions options;
  options.env = run_environment(dir);
  // Assigning through [] replaces an existing entry, so a caller's extra value wins over the
  // default above.
  for (const auto &[name, value] : extra) options.env[name] = value;
  options.cwd = dir;
  options.timeout = std::chrono::seconds(120);
  return tlx::test::run_program(PROGRAM_RVL_RUN, args, options);
}

// The output path goes last because ffmpeg applies options to the file that follows them.
// ASSERT_EQ returns from this helper only; the calling test goes on.
void make_media(const std::filesystem::path &dir, const std::string &name, std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-y"});
  args.push_back((dir / name).string());
  const tlx::test::RunResult r = tlx::test::run_program("/usr/bin/ffmpeg", args);
  ASSERT_EQ(r.status, 0) << name << ": " << r.err;
}

// std::to_string writes a double with six decimals, so 0.5 reaches ffmpeg as "0.500000".
void make_tone(const std::filesystem::path &dir, const std::string &name, double seconds, int frequency) {
  make_media(dir, name,
             {"-f", "lavfi", "-i",
              "sine=frequency=" + std::to_string(frequency) + ":sample_rate=8000:duration=" + std::to_string(seconds),
              "-ac", "1", "-c:a", "pcm_s16le"});
}

// Uses EXPECT because ASSERT cannot return from a function with a value. After a failure the
// caller still gets whatever was printed.
std::string python(const std::string &program, const std::vector<std::string> &args) {
  std::vector<std::string> words = {"-c", program};
  words.insert(words.end(), args.begin(), args.end());
  const tlx::test::RunResult r = tlx::test::run_program("/usr/bin/python3", words);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string without_positions(const std::string &out) {
  // Includes the carriage return that ends each position line. Built once, on the first call.
  static const std::regex kPosition("<position: [0-9:.]+ duration: [0-9:.]+/>\r");
  return std::regex_replace(out, kPosition, "");
}

}  // namespace rvl::test
