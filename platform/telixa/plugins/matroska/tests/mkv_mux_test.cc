// mkv-mux end to end: tlx-run writes Matroska files from ffmpeg-made ones
// (through mkv-demux) and from the test sources; mkvinfo, ffprobe and
// ffmpeg read them back, and the decoded frames, samples and texts equal
// what went in.
#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "outside_readers.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::outside_program;
using tlx::test::run_program;
using tlx::test::RunResult;

// Makes Matroska files in a temporary directory with ffmpeg or tlx-run, then has mkvinfo, ffprobe
// and ffmpeg read them back. Every child process except the decode, probe and complaint helpers
// goes through run(), which sets the plugin paths and makes the temporary directory the working
// directory, so pipelines can use bare file names. gtest builds a new fixture for each test, so
// the files and the registry are not shared between tests.
class MkvMuxTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = tlx::test::missing_program({"ffmpeg", "ffprobe", "mkvinfo"});
    // Skipping in SetUp keeps the test body from running at all.
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: nothing to make or read the files";
  }

  fs::path file(const std::string &name) const { return dir_.path() / name; }

  RunResult run(const fs::path &program, const std::vector<std::string> &args) {
    tlx::test::RunOptions o;
    o.env["TLX_PLUGIN_PATH"] = std::string(TLX_BINARY_DIR) + "/plugins";
    // Kept beside the test's files, so no registry from an earlier run is picked up.
    o.env["TLX_REGISTRY"] = file("registry.bin").string();
    o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    o.env["TLX_DEBUG"] = std::nullopt;
    o.cwd = dir_.path();
    return run_program(program, args, o);
  }

  // Returns void because ASSERT_EQ needs it. A failure here marks the test failed but leaves only
  // this helper; the calling test goes on.
  void ffmpeg(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = run(outside_program("ffmpeg"), all);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Splits on whitespace with no shell in between, so "!" needs no quoting, and a value containing
  // a space would become two arguments.
  void play(const std::string &description) {
    std::vector<std::string> words;
    std::istringstream in(description);
    for (std::string word; in >> word;) words.push_back(word);
    RunResult r = run(PROGRAM_TLX_RUN, words);
    ASSERT_EQ(r.status, 0) << description << "\n" << r.out << r.err;
    // Exit status 0 alone is not enough: an ERROR printed on either stream fails the test too.
    EXPECT_EQ((r.out + r.err).find("ERROR"), std::string::npos) << r.out << r.err;
  }

  std::string decode(const std::string &name, const std::vector<std::string> &options) {
    return tlx::test::ffmpeg_decode(file(name), options);
  }

  // mkvinfo's full listing; the test fails unless mkvinfo accepts the file.
  std::string mkvinfo(const std::string &name) {
    RunResult r = run(outside_program("mkvinfo"), {"-a", file(name).string()});
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the listing is
    // returned even after a failure.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
  }

  // One line per stream. nb_read_frames is counted by reading the stream, not taken from a header.
  std::string streams(const std::string &name) {
    return tlx::test::probe_streams(file(name), "codec_name,width,height,pix_fmt,sample_rate,channels,nb_read_frames",
                                    true);
  }

  void expect_clean_decode(const std::string &name) { EXPECT_EQ(tlx::test::ffmpeg_complaints(file(name)), ""); }

  tlx::test::TempDir dir_;
};

using tlx::test::frame_hashes;

// Overlapping matches count too, as the search resumes one character after each hit: "aa" is found
// twice in "aaa".
int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(MkvMuxTest, RewritingAnFfmpegFileKeepsFramesSamplesTagsAndChapters) {
  // With a time base of 1/1000 the chapters run from 0 to 1 s and 1 to 2 s, filling the two
  // seconds made below.
  tlx::test::write_file(file("meta.txt"),
                        ";FFMETADATA1\nartist=Someone\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=First\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Second\n");
  // Inputs are numbered in order: 0 the picture, 1 the tone, 2 the metadata, which the -map
  // options refer to. Both sources are endless, so -t 2 ends the file.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=5", "-f", "lavfi", "-i", "sine=r=8000", "-i", "meta.txt",
          "-map", "0:v", "-map", "1:a", "-map_metadata", "2", "-map_chapters", "2", "-t", "2", "-c:v", "rawvideo",
          "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "1", "in.mkv"});
  // The links name m before mkv-mux name=m appears at the end of the description.
  play("filesrc location=in.mkv ! mkv-demux name=d d.video_0 ! m.video_0 d.audio_0 ! m.audio_0 "
       "mkv-mux name=m ! filesink location=out.mkv");

  const std::string info = mkvinfo("out.mkv");
  // filesink seeks: the head was written again with the sizes and places.
  EXPECT_EQ(info.find("size unknown"), std::string::npos) << info;
  for (const char *part : {"Duration: 00:00:02.000000000", "Codec ID: V_UNCOMPRESSED", "Codec ID: A_PCM/INT/LIT", "Cues", "Tags", "Chapters",
                           "Chapter string: First", "Chapter string: Second", "String: Someone"}) {
    EXPECT_NE(info.find(part), std::string::npos) << part << "\n" << info;
  }
  // One cue point for each cluster.
  EXPECT_EQ(count(info, "|+ Cluster"), count(info, "+ Cue point")) << info;
  EXPECT_GE(count(info, "|+ Cluster"), 2) << info;  // at most a second each
  // Two seconds at 5 frames/s are 10 pictures; the 16 counts audio frames, not the 16000 samples.
  EXPECT_EQ(streams("out.mkv"), "rawvideo,16,16,yuv420p,10\npcm_s16le,8000,1,16\n");
  expect_clean_decode("out.mkv");
  EXPECT_EQ(frame_hashes(decode("out.mkv", {"-map", "0:v", "-f", "framemd5"})),
            frame_hashes(decode("in.mkv", {"-map", "0:v", "-f", "framemd5"})));
  // Compared as one run of samples, so a different split into packets would not matter.
  EXPECT_EQ(decode("out.mkv", {"-map", "0:a", "-f", "s16le"}), decode("in.mkv", {"-map", "0:a", "-f", "s16le"}));
}

TEST_F(MkvMuxTest, TestSourcesAndSubtitlesBecomeTracksInTimeOrder) {
  tlx::test::write_file(file("s.srt"),
                        "1\n00:00:00,500 --> 00:00:01,200\nHello there\n\n2\n00:00:02,000 --> 00:00:02,500\nSecond\n\n");
  // Picture and tone last equally long: 15 frames at 5/s and 3 buffers of 8000 samples at 8000 Hz
  // are both 3 s.
  play("patternsrc num-buffers=15 ! video/x-raw,format=Y42B,width=8,height=6,framerate=5/1 ! m.video_0 "
       "tonesrc num-buffers=3 samples-per-buffer=8000 ! audio/x-raw,format=F32LE,rate=8000,channels=2 ! m.audio_0 "
       "filesrc location=s.srt ! srt-parse ! m.subtitle_0 mkv-mux name=m ! filesink location=out.mkv");
  const std::string info = mkvinfo("out.mkv");
  EXPECT_NE(info.find("Codec ID: S_TEXT/UTF8"), std::string::npos) << info;
  EXPECT_NE(info.find("Codec ID: A_PCM/FLOAT/IEEE"), std::string::npos) << info;
  EXPECT_EQ(streams("out.mkv"), "rawvideo,8,6,yuv422p,15\npcm_f32le,8000,2,3\nsubrip,N/A,N/A,2\n");
  expect_clean_decode("out.mkv");
  // The same text as s.srt, so the start and the end of each subtitle must survive to the
  // millisecond.
  EXPECT_EQ(decode("out.mkv", {"-map", "0:s", "-f", "srt"}),
            "1\n00:00:00,500 --> 00:00:01,200\nHello there\n\n2\n00:00:02,000 --> 00:00:02,500\nSecond\n\n");
}

// Through a pipe there is no going back: the Segment keeps the unknown
// size, the SeekHead lists Info and Tracks only, and the file still reads,
// by ffmpeg and by mkv-demux.
TEST_F(MkvMuxTest, AnOutputThatCannotSeekGetsAFileOfUnknownSegmentSize) {
  // The FIFO must exist before the script starts, or cat would find nothing to open.
  ASSERT_EQ(mkfifo(file("pipe").c_str(), 0600), 0);
  // cat runs in the background because opening a FIFO for writing blocks until a reader opens it.
  // The wait lets cat finish out.mkv before it is examined; the script fails if tlx-run does.
  const std::string script = std::string("cat pipe > out.mkv & ") + PROGRAM_TLX_RUN +
                             " -q patternsrc num-buffers=10 ! video/x-raw,format=I420,width=16,height=16,framerate=5/1"
                             " ! m.video_0 mkv-mux name=m ! filesink location=pipe && wait";
  RunResult r = run("/bin/sh", {"-c", script});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string info = mkvinfo("out.mkv");
  EXPECT_NE(info.find("Segment: size unknown"), std::string::npos) << info;
  EXPECT_EQ(streams("out.mkv"), "rawvideo,16,16,yuv420p,10\n");
  expect_clean_decode("out.mkv");
  play("filesrc location=out.mkv ! mkv-demux ! y4m-mux ! filesink location=back.y4m");
  // The reference is ffmpeg's own decoding of out.mkv, so this sets mkv-demux against ffmpeg on
  // the same file.
  EXPECT_EQ(frame_hashes(decode("back.y4m", {"-f", "framemd5"})), frame_hashes(decode("out.mkv", {"-f", "framemd5"})));
}

}  // namespace
