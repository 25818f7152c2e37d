/*
 * Gives a reader test a temporary directory to work in. SetUp links the plug-ins there, make
 * writes input files beside them, and launch runs tlx-run on those files. decode and probe then
 * read inputs and outputs back by the same bare names, so a test can compare the two.
 */
#include "reader_run.h"

#include <sstream>

namespace tlx::test {
namespace fs = std::filesystem;

void ReaderTest::SetUp() {
  fs::create_directories(plugins_);
  for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXTYPEFIND, PROGRAM_TLXSINKS, PROGRAM_TLXWAV,
                             PROGRAM_TLXWAVDEMUX, PROGRAM_TLXAU, PROGRAM_TLXY4M, PROGRAM_TLXY4MDEMUX}) {
    add_plugin(module);
  }
}

void ReaderTest::add_plugin(const std::string &target_path) {
  // Throws if the name is already linked.
  fs::create_symlink(target_path, plugins_ / fs::path(target_path).filename());
}

void ReaderTest::remove_plugin(const std::string &target_path) {
  // Deletes the link, not the module it points to; a missing link is no error.
  fs::remove(plugins_ / fs::path(target_path).filename());
}

bool ReaderTest::have_ffmpeg() { return fs::exists("/usr/bin/ffmpeg") && fs::exists("/usr/bin/ffprobe"); }

RunResult ReaderTest::launch(const std::vector<std::string> &options, const std::string &description) {
  RunOptions o;
  o.env["TLX_PLUGIN_PATH"] = plugins_.string();
  o.env["TLX_REGISTRY"] = (temp_ / "registry.bin").string();
  o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
  o.env["TLX_DEBUG"] = std::nullopt;
  // Relative names resolve here, so location=in.wav finds what make("in.wav") wrote.
  o.cwd = temp_;
  std::vector<std::string> words = options;
  std::istringstream in(description);
  // Quotes are not understood, so a value holding a blank becomes two words.
  for (std::string word; in >> word;) words.push_back(word);
  return run_program(PROGRAM_TLX_RUN, words, o);
}

void ReaderTest::make(const std::string &name, std::vector<std::string> args) {
  // Tests rewrite in.wav case by case, which needs -y.
  args.insert(args.begin(), {"-v", "error", "-y"});
  args.push_back(file(name).string());
  RunResult r = run_program("/usr/bin/ffmpeg", args);
  ASSERT_EQ(r.status, 0) << name << ": " << r.err;
}

std::string ReaderTest::decode(const std::string &name, const std::string &format) {
  RunResult r = run_program("/usr/bin/ffmpeg", {"-v", "error", "-i", file(name).string(), "-f", format, "-"});
  // ASSERT_EQ needs a void function; after a failure the output is still returned.
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  return r.out;
}

std::string ReaderTest::probe(const std::string &name, const std::string &entries) {
  RunResult r = run_program("/usr/bin/ffprobe", {"-v", "error", "-show_entries", entries, "-of",
                                                 "default=noprint_wrappers=1", file(name).string()});
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  return r.out;
}

}  // namespace tlx::test
