// End-to-end runs of media pipelines, and the outside readers.
#include "media_pipeline.h"

#include <glib.h>

#include <cstring>
#include <sstream>

namespace tlx::test {
namespace fs = std::filesystem;

namespace {

// The outside reader as found on PATH (its bare name when it is not there,
// which then fails to start and fails the test).
fs::path program_path(const char *name) {
  g_autofree gchar *found = g_find_program_in_path(name);
  return found ? fs::path(found) : fs::path(name);
}

}  // namespace

// create_symlink throws when the name is already there, so plugins_ must hold none of these links
// beforehand. launch points TLX_PLUGIN_PATH at this directory.
void MediaPipelineTest::SetUp() {
  fs::create_directories(plugins_);
  for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXRAWAUDIO, PROGRAM_TLXRAWVIDEO, PROGRAM_TLXSINKS,
                             PROGRAM_TLXWAV, PROGRAM_TLXY4M}) {
    fs::create_symlink(module, plugins_ / fs::path(module).filename());
  }
}

// Returns the result unchecked, so a test can expect a failure. The description is split at white
// space with no quoting: "a ! b" becomes three arguments, and a value containing a space would be
// torn apart.
RunResult MediaPipelineTest::launch(const std::string &description) {
  RunOptions o;
  o.env["TLX_PLUGIN_PATH"] = plugins_.string();
  o.env["TLX_REGISTRY"] = (temp_ / "registry.bin").string();
  o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
  o.env["TLX_DEBUG"] = std::nullopt;
  o.env["TLX_DEBUG_DUMP_DOT_DIR"] = std::nullopt;
  // Relative names such as location=a.wav land in the test's own directory.
  o.cwd = temp_;
  std::vector<std::string> words;
  std::istringstream in(description);
  for (std::string word; in >> word;) words.push_back(word);
  return run_program(PROGRAM_TLX_RUN, words, o);
}

// The output is searched as well as the status, so a run that exits with 0 but prints an error or
// a warning still fails.
void MediaPipelineTest::play(const std::string &description) {
  RunResult r = launch(description);
  EXPECT_EQ(r.status, 0) << description << "\n" << r.out << r.err;
  const std::string said = r.out + r.err;
  EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
}

// Asks ffprobe for bare key=value lines about the first stream. A line such as "channels=2"
// becomes values["channels"] = "2", split at the first equals sign; lines without one are skipped.
std::map<std::string, std::string> MediaPipelineTest::probe_stream(const fs::path &path, const std::string &entries,
                                                                   bool count_frames) {
  std::vector<std::string> args = {
      "-v", "error", "-select_streams", "0", "-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1"};
  if (count_frames) args.push_back("-count_frames");
  args.push_back(path.string());
  RunResult r = run_program(program_path("ffprobe"), args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> values;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Whatever the file's sample format, ffmpeg writes headerless interleaved doubles to its standard
// output, with full scale at 1: a 16-bit sample of 16384 comes out as 0.5. as_doubles turns the
// bytes into numbers.
std::string MediaPipelineTest::decode_audio(const fs::path &path) {
  RunResult r = run_program(program_path("ffmpeg"), {"-v", "error", "-i", path.string(), "-f", "f64le", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The frames come back to back with no header, so a caller finds them by size: a 4x2 frame in
// yuv420p takes 8 + 2 + 2 = 12 bytes.
std::string MediaPipelineTest::decode_video(const fs::path &path, const std::string &pix_fmt) {
  RunResult r = run_program(program_path("ffmpeg"),
                            {"-v", "error", "-i", path.string(), "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Gives channels, rate, frames and bytes per sample in one string, such as "2 22050 47040 2".
std::string MediaPipelineTest::read_with_wave(const fs::path &path) {
  const char *script =
      "import sys, wave\n"
      "w = wave.open(sys.argv[1])\n"
      "print(w.getnchannels(), w.getframerate(), w.getnframes(), w.getsampwidth())\n";
  RunResult r = run_program(program_path("python3"), {"-c", script, path.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // print ends its line with a newline, which would spoil an exact comparison.
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

void MediaPipelineTest::run_ffmpeg(const std::vector<std::string> &args) {
  // -y lets a test that loops write the same output name again, and -nostdin keeps ffmpeg from
  // waiting for input.
  std::vector<std::string> words = {"-v", "error", "-nostdin", "-y"};
  words.insert(words.end(), args.begin(), args.end());
  RunOptions o;
  o.cwd = temp_;
  RunResult r = run_program(program_path("ffmpeg"), words, o);
  EXPECT_EQ(r.status, 0) << r.err;
}

bool MediaPipelineTest::have_program(const std::string &name) {
  g_autofree gchar *found = g_find_program_in_path(name.c_str());
  return found != nullptr;
}

// Copying with memcpy avoids reading doubles through a char pointer that may not be aligned for
// them. Bytes beyond the last whole double are dropped: 20 bytes give 2 samples.
std::vector<double> as_doubles(const std::string &bytes) {
  std::vector<double> samples(bytes.size() / sizeof(double));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
  return samples;
}

}  // namespace tlx::test
