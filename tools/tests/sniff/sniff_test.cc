// tlx-sniff end to end: the built tool over files made by ffmpeg at test
// time and a few hand-made signatures, with the type finders of the build
// tree only. Whole outputs and exit statuses are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::BytesEqual;
using tlx::test::RunOptions;
using tlx::test::RunResult;

// Runs the built program as a child process and compares its standard output, error text and exit
// status with literal expectations. The fixture links three plug-in modules into a folder of the
// test's own and runs the program with the temporary folder as working directory, so tests name
// their files by relative path. Files have to be written before the run that reads them. The test
// that needs real media skips itself when ffmpeg is absent; the others write their few bytes by
// hand.
bool have_ffmpeg() { return fs::exists("/usr/bin/ffmpeg"); }

class SniffTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(plugins_);
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXTYPEFIND, PROGRAM_TLXSINKS}) {
      // Links, not copies: a test can take a module away by removing its link, and the built
      // module stays where it is.
      fs::create_symlink(module, plugins_ / fs::path(module).filename());
    }
  }

  // Runs within one test share the registry path, while separate tests do not, since gtest builds
  // a new fixture, and so a new temp_, for each.
  RunResult sniff(const std::vector<std::string> &args) {
    RunOptions o;
    o.env["TLX_PLUGIN_PATH"] = plugins_.string();
    o.env["TLX_REGISTRY"] = (temp_.path() / "registry.bin").string();
    o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    o.env["TLX_DEBUG"] = std::nullopt;
    o.cwd = temp_.path();
    return tlx::test::run_program(PROGRAM_TLX_SNIFF, args, o);
  }

  // Makes name in the test's folder with ffmpeg from the arguments.
  void make(const std::string &name, std::vector<std::string> args) {
    // ffmpeg applies options to the file named after them, so the general ones go in front and the
    // output name goes last. With -y it overwrites without asking.
    args.insert(args.begin(), {"-v", "error", "-y"});
    args.push_back((temp_.path() / name).string());
    RunResult r = tlx::test::run_program("/usr/bin/ffmpeg", args);
    // A fatal assertion leaves only this function: the calling test is marked failed but carries
    // on with its next line.
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
  }

  void write(const std::string &name, const std::string &bytes) {
    tlx::test::write_file(temp_.path() / name, bytes);
  }

  std::string random_bytes(std::size_t n) {
    // The fixed seed gives the same bytes in every run, so whether they happen to resemble a known
    // type cannot change from one run to the next.
    std::mt19937 generator(25);
    std::string bytes(n, '\0');
    for (char &c : bytes) c = static_cast<char>(generator());
    return bytes;
  }

  tlx::test::TempDir temp_;
  // Must stay below temp_: members are initialised in the order of their declaration, and this one
  // reads temp_.
  fs::path plugins_ = temp_.path() / "plugins";
};

const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1"};
const std::vector<std::string> kPattern = {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=5:duration=1"};

// Takes the input by value, so the shared constants stay as they are. The extra words land after
// the input, where ffmpeg reads them as options of the output.
std::vector<std::string> with(std::vector<std::string> input, std::initializer_list<std::string> more) {
  input.insert(input.end(), more);
  return input;
}

struct Sample {
  std::string name;
  std::string line;  // what follows "name - "
};

TEST_F(SniffTest, EachFileGetsItsTypeAndTheStatusStaysZero) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed: nothing makes the media files";
  make("tone.wav", kTone);
  make("tone.au", kTone);
  make("tone.flac", kTone);
  make("tone.mka", with(kTone, {"-c:a", "pcm_s16le"}));
  make("tone.ogg", with(kTone, {"-c:a", "flac", "-f", "ogg"}));
  make("pattern.y4m", with(kPattern, {"-pix_fmt", "yuv420p"}));
  make("pattern.avi", with(kPattern, {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}));
  make("pattern.mkv", with(kPattern, {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}));
  // The pattern has five frames (5 per second for one second); a still image takes one.
  make("pattern.png", with(kPattern, {"-frames:v", "1"}));
  make("pattern.jpg", with(kPattern, {"-frames:v", "1"}));
  make("pattern.gif", with(kPattern, {"-frames:v", "1"}));
  make("pattern.bmp", with(kPattern, {"-frames:v", "1"}));
  write("webm-header.webm", std::string("\x1A\x45\xDF\xA3\x8B\x42\x82\x84webm\x42\x87\x81\x02", 16));
  // The lengths are passed because the literal holds zero bytes: built from the pointer alone, the
  // string would stop after four characters. The file comes to 10 + 10 + 64 = 84 bytes.
  write("tag.mp3", std::string("ID3\x04\0\0\0\0\0\x0a", 10) + std::string(10, '\0') + std::string(64, '\xAA'));
  write("cues.srt", "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n2\n00:00:01,500 --> 00:00:02,000\nWorld\n");
  write("cues.vtt", "WEBVTT\n\n00:00.500 --> 00:01.000\nHello\n");
  write("doc.xml", "<?xml version=\"1.0\"?>\n<doc/>\n");
  write("notes.txt", "Just a few words of plain text.\n");
  write("empty.bin", "");
  write("noise.bin", random_bytes(3000));

  const Sample samples[] = {
      {"tone.wav", "audio/x-wav"},
      {"tone.au", "audio/x-au"},
      {"tone.flac", "audio/x-flac"},
      {"tone.mka", "video/x-matroska"},
      {"tone.ogg", "application/ogg"},
      {"pattern.y4m", "application/x-yuv4mpeg, y4mversion=(int)2"},
      {"pattern.avi", "video/x-msvideo"},
      {"pattern.mkv", "video/x-matroska"},
      {"pattern.png", "image/png"},
      {"pattern.jpg", "image/jpeg"},
      {"pattern.gif", "image/gif"},
      {"pattern.bmp", "image/bmp"},
      {"webm-header.webm", "video/webm"},
      {"tag.mp3", "application/x-id3"},
      {"cues.srt", "application/x-subtitle"},
      {"cues.vtt", "application/x-subtitle-vtt"},
      {"doc.xml", "application/xml"},
      {"notes.txt", "text/plain"},
      {"empty.bin", "No type found"},
  };
  // One table gives the arguments and both expectations, so the first run also checks that lines
  // come in argument order. The folder variant has no line end, because getline strips it:
  // "media/tone.wav - audio/x-wav".
  std::vector<std::string> args;
  std::string expected;
  std::vector<std::string> expected_in_folder;
  for (const Sample &s : samples) {
    args.push_back(s.name);
    expected += s.name + " - " + s.line + "\n";
    expected_in_folder.push_back("media/" + s.name + " - " + s.line);
  }
  // Kept out of the table because its line goes to standard error. The empty file, by contrast, is
  // answered on standard output, and neither changes the status.
  args.push_back("noise.bin");
  RunResult r = sniff(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual(expected, r.out));
  EXPECT_TRUE(BytesEqual("noise.bin - FAILED: Could not determine type of stream.\n", r.err));

  // The same files as a folder: the order within it is the file system's.
  fs::create_directory(temp_.path() / "media");
  // Moving takes the files away from their old names, so this has to follow the first run.
  for (const Sample &s : samples) fs::rename(temp_.path() / s.name, temp_.path() / "media" / s.name);
  fs::rename(temp_.path() / "noise.bin", temp_.path() / "media" / "noise.bin");
  r = sniff({"media"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::sort(expected_in_folder.begin(), expected_in_folder.end());
  EXPECT_EQ(lines, expected_in_folder);
  EXPECT_TRUE(BytesEqual("media/noise.bin - FAILED: Could not determine type of stream.\n", r.err));
}

// Files of a directory tree come depth first; their order within a
// directory is the file system's, so the lines are compared sorted.
TEST_F(SniffTest, DirectoriesAreWalkedAndLinksBackUpAreNotFollowed) {
  fs::create_directories(temp_.path() / "tree/sub/deeper");
  write("tree/a.txt", "alpha\n");
  write("tree/sub/b.y4m", "YUV4MPEG2 W16 H16 F5:1\nFRAME\n");
  write("tree/sub/deeper/c.txt", "gamma\n");
  // "up" leads back to tree/sub and "here" to the folder that holds it. Following either would
  // list files again under longer names such as tree/sub/here/b.y4m.
  fs::create_directory_symlink("..", temp_.path() / "tree/sub/deeper/up");
  fs::create_directory_symlink(".", temp_.path() / "tree/sub/here");
  RunResult r = sniff({"tree"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> expected = {
      "tree/a.txt - text/plain",
      "tree/sub/b.y4m - application/x-yuv4mpeg, y4mversion=(int)2",
      "tree/sub/deeper/c.txt - text/plain",
  };
  EXPECT_EQ(lines, expected) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(SniffTest, AMissingFileFailsAndTheNextIsStillSniffed) {
  write("notes.txt", "words\n");
  // The missing file comes first, so the line for notes.txt proves that the run went on after the
  // failure.
  RunResult r = sniff({"missing.wav", "notes.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual("notes.txt - text/plain\n", r.out));
  EXPECT_TRUE(BytesEqual("missing.wav - FAILED: Could not open file \"missing.wav\" for reading.\n", r.err));
}

TEST_F(SniffTest, CommandLineAnswers) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{}, 1, "Please give one or more filenames to tlx-sniff\n\n"},
      {{"--version"}, 0, "tlx-sniff version 1.28.8\nTelixa 1.28.8\nUnknown package origin\n"},
      {{"--no-such-option"}, 1, "Error initializing: Unknown option --no-such-option\n"},
  };
  // Only status and standard output are compared here; even the two failing cases print their
  // message there.
  for (const Case &c : cases) {
    RunResult r = sniff(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(BytesEqual(c.out, r.out));
  }
}

// At debug level 5 each file's run is announced in the log.
TEST_F(SniffTest, TheDebugLogNamesEachFile) {
  write("notes.txt", "words\n");
  RunResult r = sniff({"--tlx-debug-level=5", "--tlx-debug-no-color", "notes.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "notes.txt - text/plain\n");
  EXPECT_NE(r.err.find(" DEBUG "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Starting typefinding for notes.txt"), std::string::npos) << r.err;
  // One level lower the announcement has to be gone, which pins it to level 5.
  r = sniff({"--tlx-debug-level=4", "notes.txt"});
  EXPECT_EQ(r.err.find("Starting typefinding"), std::string::npos) << r.err;
}

// Without the type finding plug-in the tool says which element is missing
// and stops.
TEST_F(SniffTest, AMissingElementStopsTheRun) {
  fs::remove(plugins_ / fs::path(PROGRAM_TLXTYPEFIND).filename());
  write("notes.txt", "words\n");
  // The file is given twice so that a run that carried on would repeat the message; the comparison
  // below allows it once.
  RunResult r = sniff({"notes.txt", "notes.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(BytesEqual(
      "tlx-sniff: could not create an element of factory \"typefind\"; is its plug-in installed?\n", r.err));
}

}  // namespace
