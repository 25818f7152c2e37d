// Decoding real files end to end: ffmpeg (and mkvmerge for nested
// chapters) makes the inputs, the built tlx-run decodes them through
// uridecoder into wav-mux or y4m-mux, and ffmpeg's own decoding of the
// input is the reference: samples byte for byte, frames by their MD5s,
// tags and chapters as ffprobe reports them.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::RunResult;
using tlx::test::run_program;

bool have(const char *program) {
  g_autofree gchar *found = g_find_program_in_path(program);
  return found != nullptr;
}

#define REQUIRE_FFMPEG()                                                                \
  do {                                                                                  \
    if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed"; \
  } while (0)

// The plug-ins a decode needs; the readers of WAV, AU and Y4M only when
// they are part of the build.
const std::vector<std::string> &plugin_modules() {
  static const std::vector<std::string> modules = {
      PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXWAV,      PROGRAM_TLXY4M, PROGRAM_TLXTYPEFIND,
      PROGRAM_TLXMATROSKA,     PROGRAM_TLXSUBTITLE, PROGRAM_TLXPLAYBACK,
#ifdef PROGRAM_TLXWAVDEMUX
      PROGRAM_TLXWAVDEMUX,
#endif
#ifdef PROGRAM_TLXAU
      PROGRAM_TLXAU,
#endif
#ifdef PROGRAM_TLXY4MDEMUX
      PROGRAM_TLXY4MDEMUX,
#endif
  };
  return modules;
}

class DecodeTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(plugins_);
    for (const std::string &module : plugin_modules()) {
      fs::create_symlink(module, plugins_ / fs::path(module).filename());
    }
  }

  fs::path file(const std::string &name) const { return dir_ / name; }
  std::string uri(const std::string &name) const { return "file://" + file(name).string(); }

  tlx::test::RunOptions run_options() const {
    tlx::test::RunOptions o;
    o.env["TLX_PLUGIN_PATH"] = plugins_.string();
    o.env["TLX_REGISTRY"] = file("registry.bin").string();
    o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    o.env["TLX_DEBUG"] = std::nullopt;
    o.cwd = dir_;
    return o;
  }

  RunResult tlx_run(std::vector<std::string> words) { return run_program(PROGRAM_TLX_RUN, words, run_options()); }

  // A shell line in the test's folder, with tlx-run's surroundings.
  RunResult shell(const std::string &line) { return run_program("/bin/sh", {"-c", line}, run_options()); }

  // Decodes the file's first stream that fits the mux into out.
  void decode(const std::string &uri, const std::string &mux, const std::string &out, RunResult *result = nullptr) {
    RunResult r = tlx_run({"-t", "--toc", "uridecoder", "uri=" + uri, "!", mux, "!", "filesink", "location=" + file(out).string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    if (result) *result = r;
  }

  std::string ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-nostdin"});
    RunResult r = run_program(*program("ffmpeg"), args, {{}, {}, dir_});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  std::string ffprobe(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error"});
    RunResult r = run_program(*program("ffprobe"), args, {{}, {}, dir_});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  static std::optional<fs::path> program(const char *name) {
    g_autofree gchar *found = g_find_program_in_path(name);
    return found ? std::optional<fs::path>(found) : std::nullopt;
  }

  // Samples as signed 16-bit little-endian, the way ffmpeg decodes them.
  std::string samples(const std::string &name, const std::string &map = "0:a:0") {
    return ffmpeg({"-i", file(name).string(), "-map", map, "-f", "s16le", "-"});
  }

  // The MD5 of each video frame (the last field of framemd5's lines).
  std::vector<std::string> frame_md5s(const std::string &name) {
    std::vector<std::string> md5s;
    std::istringstream lines(ffmpeg({"-i", file(name).string(), "-map", "0:v:0", "-f", "framemd5", "-"}));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      md5s.push_back(line.substr(line.rfind(',') + 2));
    }
    return md5s;
  }

  // Two tones in English and French, a test pattern, a SubRip track, tags
  // and chapters, as ffmpeg writes Matroska.
  void make_matroska(const std::string &name, const std::string &first_audio_codec = "pcm_s16le") {
    tlx::test::write_file(file("meta.txt"), kMetadata);
    tlx::test::write_file(file("subs.srt"), kSubRip);
    ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=1", "-f", "lavfi", "-i", "sine=f=880:r=8000:d=1", "-f", "lavfi",
            "-i", "testsrc=s=16x16:r=10:d=1", "-i", "subs.srt", "-i", "meta.txt", "-map", "0", "-map", "1", "-map", "2",
            "-map", "3", "-map_metadata", "4", "-map_chapters", "4", "-c:a:0", first_audio_codec, "-c:a:1",
            "pcm_s16le", "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:s", "srt", "-metadata:s:a:0", "language=eng",
            "-metadata:s:a:1", "language=fra", "-metadata:s:s:0", "language=ger", name});
  }

  static constexpr const char *kMetadata =
      ";FFMETADATA1\n"
      "title=Decode Test\n"
      "artist=Some Artist\n"
      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=400\ntitle=Opening\n"
      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=400\nEND=1000\ntitle=Closing\n";
  static constexpr const char *kSubRip =
      "1\n00:00:00,100 --> 00:00:00,400\nHello\n\n2\n00:00:00,500 --> 00:00:00,900\nWorld\n";

  tlx::test::TempDir temp_;
  fs::path dir_ = temp_.path();
  fs::path plugins_ = dir_ / "plugins";
};

TEST_F(DecodeTest, MatroskaAudioAndVideoDecodeAsFfmpegDoes) {
  REQUIRE_FFMPEG();
  make_matroska("in.mkv");
  decode(uri("in.mkv"), "wav-mux", "audio.wav");
  EXPECT_TRUE(tlx::test::BytesEqual(samples("in.mkv"), samples("audio.wav")));
  decode(uri("in.mkv"), "y4m-mux", "video.y4m");
  const std::vector<std::string> expected = frame_md5s("in.mkv");
  EXPECT_EQ(expected.size(), 10u);
  EXPECT_EQ(frame_md5s("video.y4m"), expected);
}

// The Cluster sizes of a Matroska file whose Segment has an unknown size
// (as ffmpeg writes to a pipe) made unknown too, each in its own bytes, as
// a writer that sends each cluster as it goes lays them out.
std::string with_clusters_of_unknown_size(std::string file) {
  // A variable-length integer at pos: its length, and its value without
  // the marker (with_marker: kept, as IDs are).
  auto vint = [&file](std::size_t pos, bool with_marker, std::uint64_t *value) {
    const auto first = static_cast<std::uint8_t>(file.at(pos));
    std::size_t length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    *value = with_marker ? first : first & (0xFFu >> length);
    for (std::size_t i = 1; i < length; ++i) *value = (*value << 8) | static_cast<std::uint8_t>(file.at(pos + i));
    return length;
  };
  std::uint64_t id = 0, size = 0;
  std::size_t pos = vint(0, true, &id);
  pos += vint(pos, false, &size) + size;  // the EBML header
  pos += vint(pos, true, &id);            // the Segment, of unknown size
  pos += vint(pos, false, &size);
  while (pos < file.size()) {
    pos += vint(pos, true, &id);
    const std::size_t length = vint(pos, false, &size);
    if (id == 0x1F43B675) {
      file[pos] = static_cast<char>(0xFF >> (length - 1));
      for (std::size_t i = 1; i < length; ++i) file[pos + i] = static_cast<char>(0xFF);
    }
    pos += length + size;
  }
  return file;
}

// ffmpeg writing to a pipe gives the Segment an unknown size; clusters of
// unknown size follow from that file. Both decode as the source does, read
// from a file and from a FIFO while ffmpeg writes into it.
TEST_F(DecodeTest, MatroskaOfUnknownSizesFromAPipeDecodesAsTheSourceDoes) {
  REQUIRE_FFMPEG();
  const std::string source = "-f lavfi -i sine=f=440:r=8000:d=3 -f lavfi -i testsrc=s=16x16:r=10:d=3 -c:a pcm_s16le "
                             "-c:v rawvideo -pix_fmt yuv420p -cluster_time_limit 500";
  RunResult made = shell("ffmpeg -v error -nostdin " + source + " -f matroska - | cat > piped.mkv");
  ASSERT_EQ(made.status, 0) << made.err;
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=3", "-c:a", "pcm_s16le", "reference.wav"});
  const std::string expected = samples("reference.wav");
  ASSERT_EQ(expected.size(), 3u * 8000 * 2);
  tlx::test::write_file(file("open.mkv"), with_clusters_of_unknown_size(tlx::test::read_file(file("piped.mkv"))));
  if (const auto mkvinfo = program("mkvinfo")) {
    const std::string piped = run_program(*mkvinfo, {file("piped.mkv").string()}).out;
    EXPECT_NE(piped.find("Segment: size unknown"), std::string::npos) << piped;
    EXPECT_EQ(piped.find("Cues"), std::string::npos) << piped;
    const std::string open = run_program(*mkvinfo, {"-z", file("open.mkv").string()}).out;
    EXPECT_NE(open.find("|+ Cluster size is unknown"), std::string::npos) << open;
  }
  for (const char *name : {"piped.mkv", "open.mkv"}) {
    SCOPED_TRACE(name);
    decode(uri(name), "wav-mux", std::string(name) + ".wav");
    EXPECT_TRUE(tlx::test::BytesEqual(expected, samples(std::string(name) + ".wav")));
    decode(uri(name), "y4m-mux", std::string(name) + ".y4m");
    EXPECT_EQ(frame_md5s(std::string(name) + ".y4m"), frame_md5s(name));
  }
  // Through FIFOs: ffmpeg writing as it encodes, and the file of open clusters.
  const std::string run = std::string(PROGRAM_TLX_RUN) + " -q filesrc location=";
  RunResult live = shell("mkfifo live open.fifo && (ffmpeg -v error -nostdin -y " + source + " -f matroska live &) && " +
                         run + "live ! decoder ! wav-mux ! filesink location=live.wav && (cat open.mkv > open.fifo &) && " +
                         run + "open.fifo ! decoder ! wav-mux ! filesink location=fifo.wav");
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  EXPECT_TRUE(tlx::test::BytesEqual(expected, samples("live.wav")));
  EXPECT_TRUE(tlx::test::BytesEqual(expected, samples("fifo.wav")));
}

// The second audio track, linked by its pad's name, plays with its own
// language.
TEST_F(DecodeTest, EachAudioTrackPlaysWithItsLanguage) {
  REQUIRE_FFMPEG();
  make_matroska("in.mkv");
  RunResult r = tlx_run({"-t", "uridecoder", "name=d", "uri=" + uri("in.mkv"), "d.src_1", "!", "wav-mux", "!", "filesink",
                         "location=" + file("french.wav").string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   language code: fra\n"), std::string::npos) << r.out;
  EXPECT_TRUE(tlx::test::BytesEqual(samples("in.mkv", "0:a:1"), samples("french.wav")));
}

// A pushfile URI, and the decoder bin after a plain file source, read what
// a file URI does.
TEST_F(DecodeTest, PushfileUrisAndTheDecoderBinReadWhatFileUrisDo) {
  REQUIRE_FFMPEG();
  make_matroska("in.mkv");
  decode("pushfile://" + file("in.mkv").string(), "wav-mux", "pushed.wav");
  EXPECT_TRUE(tlx::test::BytesEqual(samples("in.mkv"), samples("pushed.wav")));
  RunResult r = tlx_run({"filesrc", "location=" + file("in.mkv").string(), "!", "decoder", "!", "wav-mux", "!",
                         "filesink", "location=" + file("decoded.wav").string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(tlx::test::BytesEqual(samples("in.mkv"), samples("decoded.wav")));
}

// An attached picture is announced as the file's image.
TEST_F(DecodeTest, AttachedPicturesBecomeImageTags) {
  REQUIRE_FFMPEG();
  tlx::test::write_file(file("cover.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image");
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=1", "-c:a", "pcm_s16le", "-attach", "cover.png",
          "-metadata:s:t", "mimetype=image/png", "attached.mkv"});
  RunResult r;
  decode(uri("attached.mkv"), "wav-mux", "audio.wav", &r);
  EXPECT_NE(r.out.find("           image: buffer of 27 bytes, type: image/png\n"), std::string::npos) << r.out;
}

// The title, artist and chapters reach the bus as ffprobe reads them.
TEST_F(DecodeTest, TagsAndChaptersReachTheBusAsFfprobeReportsThem) {
  REQUIRE_FFMPEG();
  make_matroska("in.mkv");
  RunResult r;
  decode(uri("in.mkv"), "wav-mux", "audio.wav", &r);
  const std::string probed = ffprobe({"-show_chapters", "-show_format", "-of", "flat", file("in.mkv").string()});
  for (const char *line : {"format.tags.title=\"Decode Test\"", "format.tags.ARTIST=\"Some Artist\"",
                           "chapters.chapter.0.tags.title=\"Opening\"", "chapters.chapter.0.end_time=\"0.400000\"",
                           "chapters.chapter.1.tags.title=\"Closing\""}) {
    ASSERT_NE(probed.find(line), std::string::npos) << "ffprobe no longer says " << line << ":\n" << probed;
  }
  for (const char *line : {"           title: Decode Test\n", "          artist: Some Artist\n",
                           "   language code: eng\n",
                           "  chapter: start: 0:00:00.000000000 stop: 0:00:00.400000000\n        title: Opening\n",
                           "  chapter: start: 0:00:00.400000000 stop: 0:00:01.000000000\n        title: Closing\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nnot in:\n" << r.out;
  }
}

// Chapters inside chapters (mkvmerge writes them from its XML) keep their
// nesting in the table of contents.
TEST_F(DecodeTest, NestedChaptersKeepTheirNesting) {
  REQUIRE_FFMPEG();
  if (!have("mkvmerge")) GTEST_SKIP() << "mkvmerge is not installed";
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=2", "-c:a", "pcm_s16le", "plain.mkv"});
  tlx::test::write_file(file("chapters.xml"), R"(<?xml version="1.0"?>
<Chapters><EditionEntry>
  <ChapterAtom><ChapterTimeStart>00:00:00.000</ChapterTimeStart><ChapterTimeEnd>00:00:01.000</ChapterTimeEnd>
    <ChapterDisplay><ChapterString>Part</ChapterString></ChapterDisplay>
    <ChapterAtom><ChapterTimeStart>00:00:00.500</ChapterTimeStart><ChapterTimeEnd>00:00:01.000</ChapterTimeEnd>
      <ChapterDisplay><ChapterString>Scene</ChapterString></ChapterDisplay></ChapterAtom>
  </ChapterAtom>
</EditionEntry></Chapters>
)");
  RunResult made = run_program(*program("mkvmerge"), {"-q", "-o", file("nested.mkv").string(), "--chapters",
                                                       file("chapters.xml").string(), file("plain.mkv").string()});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  RunResult r;
  decode(uri("nested.mkv"), "wav-mux", "audio.wav", &r);
  EXPECT_NE(r.out.find("  chapter: start: 0:00:00.000000000 stop: 0:00:01.000000000\n        title: Part\n"
                       "    chapter: start: 0:00:00.500000000 stop: 0:00:01.000000000\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(tlx::test::BytesEqual(samples("plain.mkv"), samples("audio.wav")));
}

// A track of a codec no element reads is reported; the others still play.
TEST_F(DecodeTest, AnUnreadCodecIsReportedWhileTheOtherTracksPlay) {
  REQUIRE_FFMPEG();
  make_matroska("in.mkv", "flac");
  RunResult r;
  decode(uri("in.mkv"), "wav-mux", "audio.wav", &r);
  EXPECT_NE(r.out.find("Missing element: audio/x-flac decoder\n"), std::string::npos) << r.out;
  EXPECT_TRUE(tlx::test::BytesEqual(samples("in.mkv", "0:a:1"), samples("audio.wav")));
}

TEST_F(DecodeTest, AnUnknownSchemeIsAnError) {
  RunResult r = tlx_run({"uridecoder", "uri=nosuch:///file", "!", "fakesink"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("No URI handler implemented for \"nosuch\"."), std::string::npos) << r.err;
}

TEST_F(DecodeTest, SubRipFilesDecodeToTimedText) {
  tlx::test::write_file(file("subs.srt"), kSubRip);
  RunResult r = tlx_run({"-v", "uridecoder", "uri=" + uri("subs.srt"), "!", "fakesink", "silent=false"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(5 bytes, pts: 0:00:00.100000000, duration: 0:00:00.300000000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(5 bytes, pts: 0:00:00.500000000, duration: 0:00:00.400000000"), std::string::npos) << r.out;
}

// A cue whose timing line does not read is skipped with a warning; the
// file's CRLF line ends and byte-order mark are taken.
TEST_F(DecodeTest, ABadSubRipCueIsSkippedWithAWarning) {
  tlx::test::write_file(file("subs.srt"), "\xEF\xBB\xBF" "1\r\n00:00:00,500 --> 00:00:00,900\r\nKept\r\n\r\n"
                                          "2\r\n00:00:0x,100 --> 00:00:01,400\r\nLost\r\n");
  RunResult r = tlx_run({"-v", "uridecoder", "uri=" + uri("subs.srt"), "!", "fakesink", "silent=false"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("WARNING: from element /pipeline0/uridecoder0/srt-parse"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Skipped a SubRip cue whose timing line does not read."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(4 bytes, pts: 0:00:00.500000000, duration: 0:00:00.400000000"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("chain   ******* (fakesink0:sink) (4 bytes, pts: 0:00:00.000000000"), std::string::npos) << r.out;
}

// Cut Matroska files end with a clear error, never a crash.
TEST_F(DecodeTest, TruncatedMatroskaFilesGiveClearErrors) {
  REQUIRE_FFMPEG();
  make_matroska("in.mkv");
  const std::string whole = tlx::test::read_file(file("in.mkv"));
  for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{40}, std::size_t{200}, whole.size() / 2,
                             whole.size() - 1}) {
    tlx::test::write_file(file("cut.mkv"), whole.substr(0, length));
    RunResult r = tlx_run({"uridecoder", "uri=" + uri("cut.mkv"), "!", "fakesink"});
    EXPECT_LT(r.status, 128) << "length " << length << " ended by a signal";
    EXPECT_NE(r.status, 0) << "length " << length;
    EXPECT_TRUE(r.err.find("Malformed Matroska stream") != std::string::npos ||
                r.err.find("Could not determine type of stream.") != std::string::npos ||
                r.err.find("Stream contains no data.") != std::string::npos)
        << "length " << length << ": " << r.err;
  }
}

// WAV, AU and Y4M through uridecoder, when their readers are built.
TEST_F(DecodeTest, SimpleFormatsDecodeAsFfmpegDoes) {
  REQUIRE_FFMPEG();
#if !defined(PROGRAM_TLXWAVDEMUX) || !defined(PROGRAM_TLXAU) || !defined(PROGRAM_TLXY4MDEMUX)
  GTEST_SKIP() << "the WAV, AU and Y4M readers are not part of this build";
#endif
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=1", "-c:a", "pcm_s16le", "tone.wav"});
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=1", "tone.au"});
  ffmpeg({"-f", "lavfi", "-i", "testsrc=s=16x16:r=10:d=1", "-pix_fmt", "yuv420p", "pattern.y4m"});
  for (const char *name : {"tone.wav", "tone.au"}) {
    decode(uri(name), "wav-mux", std::string(name) + ".out.wav");
    EXPECT_TRUE(tlx::test::BytesEqual(samples(name), samples(std::string(name) + ".out.wav"))) << name;
  }
  decode(uri("pattern.y4m"), "y4m-mux", "out.y4m");
  EXPECT_EQ(frame_md5s("out.y4m"), frame_md5s("pattern.y4m"));
}

}  // namespace
