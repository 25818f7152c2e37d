// tlx-probe end to end on files ffmpeg (and mkvmerge, for chapters inside
// chapters) makes at test time: the facts both report agree with
// ffprobe's (summarize.py reduces both to the same lines), and the whole
// report is compared where its text is fixed.
#include <gtest/gtest.h>
#include <glib.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::RunOptions;
using tlx::test::RunResult;

bool have(const char *program) {
  g_autofree gchar *found = g_find_program_in_path(program);
  return found != nullptr;
}

#define REQUIRE_FFMPEG() \
  if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed"

class ProbeTest : public testing::Test {
 protected:
  RunResult probe(const std::vector<std::string> &args) {
    RunOptions o;
    o.env["TLX_PLUGIN_PATH"] = TLX_BINARY_DIR "/plugins";
    o.env["TLX_REGISTRY"] = (temp_.path() / "registry.bin").string();
    o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    o.env["TLX_DEBUG"] = std::nullopt;
    // GLib's slice allocator reuses memory in ways the thread sanitizer
    // cannot follow; plain malloc lets it see the hand-overs.
    o.env["G_SLICE"] = "always-malloc";
    o.env["XDG_CACHE_HOME"] = (temp_.path() / "cache").string();
    o.cwd = temp_.path();
    return tlx::test::run_program(PROGRAM_TLX_PROBE, args, o);
  }

  fs::path file(const std::string &name) const { return temp_.path() / name; }
  std::string uri(const std::string &name) const { return "file://" + file(name).string(); }

  void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-y"});
    args.back() = file(args.back()).string();
    RunOptions o;
    o.cwd = temp_.path();
    RunResult r = tlx::test::run_program("/usr/bin/ffmpeg", args, o);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // mkvmerge with args; outputs land in the test's folder.
  void mkvmerge(const std::vector<std::string> &args) {
    g_autofree gchar *program = g_find_program_in_path("mkvmerge");
    RunOptions o;
    o.cwd = temp_.path();
    RunResult made = tlx::test::run_program(program, args, o);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
  }

  std::string summarize(const std::string &kind, const std::string &text) {
    const fs::path path = file(kind + ".txt");
    tlx::test::write_file(path, text);
    RunResult r = tlx::test::run_program("/usr/bin/python3", {SUMMARIZE_SCRIPT, kind, path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Our facts and ffprobe's, the durations apart (they must agree within
  // a millisecond), the rest line by line.
  void expect_agrees_with_ffprobe(const std::string &name) {
    RunResult ours = probe({"-v", "-c", name});
    ASSERT_EQ(ours.status, 0) << ours.err;
    RunResult theirs = tlx::test::run_program(
        "/usr/bin/ffprobe", {"-v", "error", "-show_streams", "-show_format", "-show_chapters", "-of", "json",
                             file(name).string()});
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    std::string a = summarize("probe", ours.out), b = summarize("ffprobe", theirs.out);
    const long long da = std::atoll(a.c_str() + a.find(' ')), db = std::atoll(b.c_str() + b.find(' '));
    EXPECT_LE(std::llabs(da - db), 1000000LL) << a << b;
    EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n'))) << ours.out;
  }

  // Two tones in English and French, a test pattern, German SubRip, the
  // title and artist, and two chapters, as ffmpeg writes Matroska.
  void make_matroska(const std::string &name) {
    tlx::test::write_file(file("meta.txt"),
                          ";FFMETADATA1\ntitle=Probe Test\nartist=Some Artist\n"
                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=400\ntitle=Opening\n"
                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=400\nEND=1000\ntitle=Closing\n");
    tlx::test::write_file(file("subs.srt"), "1\n00:00:00,100 --> 00:00:00,500\nHallo\n\n"
                                            "2\n00:00:00,600 --> 00:00:00,900\nWelt\n");
    ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=1", "-f", "lavfi", "-i", "sine=f=880:r=8000:d=1", "-f", "lavfi",
            "-i", "testsrc=s=16x16:r=10:d=1", "-i", "subs.srt", "-i", "meta.txt", "-map", "0", "-map", "1", "-map", "2",
            "-map", "3", "-map_metadata", "4", "-map_chapters", "4", "-c:a", "pcm_s16le", "-c:v", "rawvideo",
            "-pix_fmt", "yuv420p", "-c:s", "srt", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1",
            "language=fra", "-metadata:s:s:0", "language=ger", name});
  }

  // Global tags for mkvmerge or mkvpropedit to write after the clusters.
  void write_late_tags() {
    tlx::test::write_file(file("tags.xml"), R"(<?xml version="1.0"?>
<Tags><Tag><Targets><TargetTypeValue>50</TargetTypeValue></Targets>
    <Simple><Name>ARTIST</Name><String>Late Artist</String></Simple>
    <Simple><Name>COMMENT</Name><String>After the clusters</String></Simple>
</Tag></Tags>
)");
  }

  // mkvinfo (when installed) lists the file's Tags after its first Cluster.
  void assert_tags_after_the_clusters(const std::string &name) {
    if (!have("mkvinfo")) return;
    g_autofree gchar *mkvinfo = g_find_program_in_path("mkvinfo");
    const std::string layout = tlx::test::run_program(mkvinfo, {file(name).string()}).out;
    ASSERT_LT(layout.find("|+ Cluster"), layout.find("|+ Tags")) << layout;
  }

  tlx::test::TempDir temp_;
};

TEST_F(ProbeTest, SixChannelWavWithItsMaskAgreesWithFfprobe) {
  REQUIRE_FFMPEG();
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=1", "-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a",
          "pcm_s16le", "-metadata", "title=Six", "-metadata", "artist=Someone", "six.wav"});
  expect_agrees_with_ffprobe("six.wav");
  RunResult r = probe({"six.wav"});
  EXPECT_NE(r.out.find("      Channels: 6 (front-left, front-right, front-center, lfe1, rear-left, rear-right)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ProbeTest, InterlacedY4mWithPixelAspectAgreesWithFfprobe) {
  REQUIRE_FFMPEG();
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=1", "-pix_fmt", "yuv422p", "-vf",
          "setsar=4/3,setfield=tff", "-flags", "+ildct+ilme", "v.y4m"});
  expect_agrees_with_ffprobe("v.y4m");
}

TEST_F(ProbeTest, MatroskaWithTracksLanguagesTagsAndChaptersAgreesWithFfprobe) {
  REQUIRE_FFMPEG();
  make_matroska("in.mkv");
  expect_agrees_with_ffprobe("in.mkv");
}

// Chapters inside chapters: ffprobe lists the top level, which must agree;
// the nesting shows in our table of contents, two blanks deeper per level.
TEST_F(ProbeTest, NestedChaptersAgreeAtTheTopAndKeepTheirNesting) {
  REQUIRE_FFMPEG();
  if (!have("mkvmerge")) GTEST_SKIP() << "mkvmerge is not installed";
  make_matroska("in.mkv");
  tlx::test::write_file(file("chapters.xml"), R"(<?xml version="1.0"?>
<Chapters><EditionEntry>
  <ChapterAtom><ChapterTimeStart>00:00:00.000</ChapterTimeStart><ChapterTimeEnd>00:00:00.600</ChapterTimeEnd>
    <ChapterDisplay><ChapterString>Part</ChapterString></ChapterDisplay>
    <ChapterAtom><ChapterTimeStart>00:00:00.200</ChapterTimeStart><ChapterTimeEnd>00:00:00.600</ChapterTimeEnd>
      <ChapterDisplay><ChapterString>Scene</ChapterString></ChapterDisplay></ChapterAtom>
  </ChapterAtom>
  <ChapterAtom><ChapterTimeStart>00:00:00.600</ChapterTimeStart><ChapterTimeEnd>00:00:01.000</ChapterTimeEnd>
    <ChapterDisplay><ChapterString>End</ChapterString></ChapterDisplay></ChapterAtom>
</EditionEntry></Chapters>
)");
  mkvmerge({"-q", "-o", "nested.mkv", "--no-global-tags", "--chapters", "chapters.xml", "--no-chapters", "in.mkv"});
  expect_agrees_with_ffprobe("nested.mkv");
  RunResult r = probe({"-c", "nested.mkv"});
  EXPECT_NE(r.out.find("  TOC: \n"
                       "      edition: start: 99:99:99.999999999 stop: 99:99:99.999999999\n"
                       "        chapter: start: 0:00:00.000000000 stop: 0:00:00.600000000\n"
                       "                Tags:\n"
                       "                    title: Part\n"
                       "          chapter: start: 0:00:00.200000000 stop: 0:00:00.600000000\n"
                       "                    Tags:\n"
                       "                        title: Scene\n"
                       "        chapter: start: 0:00:00.600000000 stop: 0:00:01.000000000\n"),
            std::string::npos)
      << r.out;
}

// mkvmerge writes the tags after the clusters; a seekable file is read on
// to them.
TEST_F(ProbeTest, TagsWrittenAfterTheClustersAgreeWithFfprobe) {
  REQUIRE_FFMPEG();
  if (!have("mkvmerge")) GTEST_SKIP() << "mkvmerge is not installed";
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=1", "-f", "lavfi", "-i", "testsrc=s=16x16:r=10:d=1", "-c:a",
          "pcm_s16le", "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "base.mkv"});
  write_late_tags();
  mkvmerge({"-q", "-o", "late.mkv", "--title", "Early Title", "--global-tags", "tags.xml", "base.mkv"});
  ASSERT_NO_FATAL_FAILURE(assert_tags_after_the_clusters("late.mkv"));
  expect_agrees_with_ffprobe("late.mkv");
  RunResult r = probe({"-v", "late.mkv"});
  EXPECT_NE(r.out.find("  Tags: \n"
                       "      title: Early Title\n"
                       "      container format: Matroska\n"
                       "      artist: Late Artist\n"
                       "      comment: After the clusters\n"),
            std::string::npos)
      << r.out;
}

// The SeekHead places the tags after the clusters (mkvpropedit moves them
// there); discovery reads them where it points, not through the clusters:
// with every cluster after the first made garbage, the tags are still found.
// The first cluster holds more blocks than the discoverer's queue, so the
// reader waits there, never reaching the garbage while it prerolls.
TEST_F(ProbeTest, TagsAfterTheClustersAreFoundWithoutReadingTheClusters) {
  REQUIRE_FFMPEG();
  if (!have("mkvpropedit")) GTEST_SKIP() << "mkvpropedit is not installed";
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=12", "-af", "asetnsamples=n=16", "-c:a", "pcm_s16le", "late.mkv"});
  write_late_tags();
  g_autofree gchar *mkvpropedit = g_find_program_in_path("mkvpropedit");
  RunResult edited = tlx::test::run_program(
      mkvpropedit, {"-q", file("late.mkv").string(), "--tags", "global:" + file("tags.xml").string()});
  ASSERT_EQ(edited.status, 0) << edited.out << edited.err;
  ASSERT_NO_FATAL_FAILURE(assert_tags_after_the_clusters("late.mkv"));
  const std::string tags = "        artist: Late Artist\n        comment: After the clusters\n";
  RunResult intact = probe({"-v", "late.mkv"});
  EXPECT_NE(intact.out.find(tags), std::string::npos) << intact.out;

  std::string bytes = tlx::test::read_file(file("late.mkv"));
  const std::string cluster("\x1F\x43\xB6\x75", 4), cues("\x1C\x53\xBB\x6B", 4);
  const std::size_t second = bytes.find(cluster, bytes.find(cluster) + 4), index = bytes.rfind(cues);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(index, std::string::npos);
  ASSERT_LT(second, index);
  bytes.replace(second, index - second, index - second, '\xFF');
  tlx::test::write_file(file("garbled.mkv"), bytes);
  RunResult r = probe({"-v", "garbled.mkv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(tags), std::string::npos) << r.out;
}

// ---- Whole outputs -------------------------------------------------------------

std::string wav_report(const std::string &uri, bool seekable = true) {
  g_autofree gchar *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, uri.c_str(), -1);
  return "Done discovering " + uri +
         "\n\nProperties:\n"
         "  Duration: 0:00:00.500000000\n"
         "  Seekable: " + std::string(seekable ? "yes" : "no") + "\n"
         "  Live: no\n"
         "  container #0: WAV\n"
         "    audio #1: Raw 16-bit PCM audio\n"
         "      Stream ID: " + std::string(digest) + "/001\n"
         "      Language: <unknown>\n"
         "      Channels: 1 (unknown layout)\n"  // a mono WAV has no channel mask

         "      Sample rate: 8000\n"
         "      Depth: 16\n"
         "      Bitrate: 0\n"
         "      Max bitrate: 0\n"
         "\n";
}

TEST_F(ProbeTest, ReportOfEachResultKind) {
  REQUIRE_FFMPEG();
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", "-c:a", "pcm_s16le", "tone.wav"});
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", "-c:a", "flac", "flac.mkv"});
  std::mt19937 generator(25);
  std::string noise(3000, '\0');
  for (char &c : noise) c = static_cast<char>(generator());
  tlx::test::write_file(file("noise.bin"), noise);
  RunResult r = probe({"tone.wav", "nosuch:///x", "noise.bin", "flac.mkv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Analyzing " + uri("tone.wav") + "\n" + wav_report(uri("tone.wav")) +
                       "Analyzing nosuch:///x\n"
                       "Done discovering nosuch:///x\n"
                       "Missing plugins\n"
                       " (tlx1.0|telixa-1.0|tlx-probe|nosuch protocol source|urisource-nosuch)\n"
                       "\n"
                       "Analyzing " + uri("noise.bin") + "\n"
                       "Done discovering " + uri("noise.bin") + "\n"
                       "An error was encountered while discovering the file\n"
                       " Could not determine type of stream.\n"
                       "\n"
                       "Analyzing " + uri("flac.mkv") + "\n"
                       "Done discovering " + uri("flac.mkv") + "\n"
                       "Missing plugins\n"
                       " (tlx1.0|telixa-1.0|tlx-probe|audio/x-flac decoder|decoder-audio/x-flac)\n"
                       "\n");
}

// Asynchronously the results come in the order queued, without the
// "Analyzing" lines; with nothing to queue the tool ends at once.
TEST_F(ProbeTest, AsynchronousModeAndAnEmptyQueue) {
  REQUIRE_FFMPEG();
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", "-c:a", "pcm_s16le", "tone.wav"});
  fs::create_directories(file("dir/empty"));
  fs::copy_file(file("tone.wav"), file("dir/copy.wav"));
  RunResult r = probe({"-a", "tone.wav", "dir"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, wav_report(uri("tone.wav")) + wav_report(uri("dir/copy.wav")));
  RunResult empty = probe({"--async", "dir/empty"});
  EXPECT_FALSE(empty.timed_out);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
}

// A link back up the walk is not followed: each file is reported once.
TEST_F(ProbeTest, DirectoryWalkDoesNotFollowALinkBackUp) {
  REQUIRE_FFMPEG();
  fs::create_directories(file("top/inner"));
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", "-c:a", "pcm_s16le", "top/inner/tone.wav"});
  fs::create_directory_symlink("..", file("top/inner/up"));
  RunResult r = probe({"top"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Analyzing " + uri("top/inner/tone.wav") + "\n" + wav_report(uri("top/inner/tone.wav")));
}

TEST_F(ProbeTest, CommandLineOutcomes) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::string cache = (temp_.path() / "cache" / "telixa-1.0" / "discoverer").string();
  const Case cases[] = {
      {{}, std::string("usage: ") + PROGRAM_TLX_PROBE + " <uris>\n", 255},
      {{"--print-cache-dir"}, std::string("usage: ") + PROGRAM_TLX_PROBE + " <uris>\n", 255},
      {{"--print-cache-dir", "x"}, "\nTlxProbe cache directory:\n\n    " + cache + "\n\n", 0},
      {{"--timeout", "0", "x"}, "Error initializing: The time-out must be above zero (0 ns given).\n", 1},
      {{"--timeout", "-3", "x"}, "Error initializing: The time-out must be above zero (-3000000000 ns given).\n", 1},
      {{"--timeout", "many", "x"}, "Error initializing: Cannot parse integer value \u201cmany\u201d for --timeout\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    RunResult r = probe(c.args);
    EXPECT_EQ(r.out, c.out) << r.err;
    EXPECT_EQ(r.status, c.status);
  }
}

// ---- FIFOs --------------------------------------------------------------------------

// Writes bytes into a FIFO from a thread of its own (its open waits for
// the reader) and, when told to stall, keeps the FIFO open without a
// further word until the writer is destroyed.
class FifoWriter {
 public:
  FifoWriter(fs::path path, std::string bytes, bool stall)
      : path_(std::move(path)), thread_([this, bytes = std::move(bytes), stall] { write_all(bytes, stall); }) {}
  ~FifoWriter() {
    // A writer still waiting for its reader (none came) gets one here.
    const int unblock = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    release_.set_value();
    thread_.join();
    if (unblock >= 0) close(unblock);
  }
  FifoWriter(const FifoWriter &) = delete;
  FifoWriter &operator=(const FifoWriter &) = delete;

 private:
  void write_all(const std::string &bytes, bool stall) {
    // A reader that leaves early makes the write fail instead of ending
    // the test with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    if (stall) released_.wait();
    close(fd);
  }

  fs::path path_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::thread thread_;
};

// A FIFO that never delivers enough to preroll ends in the time-out
// result within the time-out, whether nobody writes or the writer sends
// the WAV header and stalls, synchronously and asynchronously.
TEST_F(ProbeTest, FifoThatDeliversNothingTimesOut) {
  REQUIRE_FFMPEG();
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", "-c:a", "pcm_s16le", "tone.wav"});
  const std::string wav = tlx::test::read_file(file("tone.wav"));
  const std::string header = wav.substr(0, wav.find("data") + 8);  // up to the first sample
  const std::string timed_out = "Done discovering " + uri("fifo") + "\nAnalyzing URI timed out\n\n";
  struct Case {
    const char *what;
    bool async;
    bool writer;
  };
  for (const Case &c : {Case{"no writer", false, false}, Case{"header, then nothing", false, true},
                        Case{"asynchronously, header, then nothing", true, true}}) {
    SCOPED_TRACE(c.what);
    fs::remove(file("fifo"));
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    std::optional<FifoWriter> writer;
    if (c.writer) writer.emplace(file("fifo"), header, true);
    std::vector<std::string> args = {"--timeout", "1", "fifo"};
    if (c.async) args.insert(args.begin(), "-a");
    RunResult r = probe(args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (c.async ? "" : "Analyzing " + uri("fifo") + "\n") + timed_out);
  }
}

// A FIFO read to its end is discovered like the file, but cannot seek.
TEST_F(ProbeTest, FifoThatDeliversAWavIsDiscoveredAsAStream) {
  REQUIRE_FFMPEG();
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", "-c:a", "pcm_s16le", "tone.wav"});
  ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
  FifoWriter writer(file("fifo"), tlx::test::read_file(file("tone.wav")), false);
  RunResult r = probe({"fifo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Analyzing " + uri("fifo") + "\n" + wav_report(uri("fifo"), false));
}

// ---- The cache --------------------------------------------------------------------

fs::path only_cache_file(const fs::path &dir) {
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? fs::path() : files[0];
}

// A result is taken from the cache while the file keeps its size and
// modification time, even when its bytes changed; a new time discovers
// the file again.
TEST_F(ProbeTest, CacheServesTheResultWhileSizeAndTimeStay) {
  REQUIRE_FFMPEG();
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", "-c:a", "pcm_s16le", "tone.wav"});
  RunResult first = probe({"--use-cache", "tone.wav"});
  ASSERT_EQ(first.out, "Analyzing " + uri("tone.wav") + "\n" + wav_report(uri("tone.wav")));
  only_cache_file(file("cache/telixa-1.0/discoverer"));
  const auto when = fs::last_write_time(file("tone.wav"));
  const std::string size_alike(fs::file_size(file("tone.wav")), 'x');
  tlx::test::write_file(file("tone.wav"), size_alike);
  fs::last_write_time(file("tone.wav"), when);
  EXPECT_EQ(probe({"--use-cache", "tone.wav"}).out, first.out);
  EXPECT_NE(probe({"tone.wav"}).out, first.out);  // without the cache: discovered anew
  fs::last_write_time(file("tone.wav"), when + std::chrono::seconds(5));
  EXPECT_NE(probe({"--use-cache", "tone.wav"}).out, first.out);
}

// Cache files are not trusted: a damaged one is passed over and the file
// discovered again, with the same report.
TEST_F(ProbeTest, DamagedCacheFilesAreIgnored) {
  REQUIRE_FFMPEG();
  make_matroska("in.mkv");
  const RunResult fresh = probe({"-v", "-c", "in.mkv"});
  ASSERT_EQ(probe({"--use-cache", "-v", "-c", "in.mkv"}).out, fresh.out);
  const fs::path cached = only_cache_file(file("cache/telixa-1.0/discoverer"));
  const std::string good = tlx::test::read_file(cached);
  std::mt19937 generator(7);
  std::string noise(good.size(), '\0');
  for (char &c : noise) c = static_cast<char>(generator());
  std::vector<std::pair<std::string, std::string>> damages = {
      {"empty", ""}, {"half", good.substr(0, good.size() / 2)}, {"noise", noise}, {"longer", good + "extra"}};
  for (size_t at = 0; at < good.size(); at += good.size() / 16 + 1) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x41);
    damages.emplace_back("flipped at " + std::to_string(at), flipped);
  }
  for (const auto &[what, bytes] : damages) {
    SCOPED_TRACE(what);
    tlx::test::write_file(cached, bytes);
    RunResult r = probe({"--use-cache", "-v", "-c", "in.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fresh.out);
  }
}

}  // namespace
