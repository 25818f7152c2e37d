// The WAV, AU and Y4M readers end to end: files made by ffmpeg are read
// by tlx-run through type finding and the reader, written again with our
// writers, and ffmpeg's decoding of both must be the same bytes; tags and
// cue-point chapters reach the bus as ffprobe reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "reader_run.h"
#include "support/files.h"

namespace {

using tlx::test::BytesEqual;
using tlx::test::ReaderTest;
using tlx::test::RunResult;

const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1"};
const std::vector<std::string> kPattern = {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=5:duration=2"};

std::vector<std::string> with(std::vector<std::string> input, const std::vector<std::string> &more) {
  input.insert(input.end(), more.begin(), more.end());
  return input;
}

// The whole run passed: status 0 and no error or warning.
void expect_clean(const RunResult &r, const std::string &what) {
  EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("ERROR"), std::string::npos) << what << "\n" << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("WARNING"), std::string::npos) << what << "\n" << r.out << r.err;
}

std::vector<std::string> sorted_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::int16_t> samples_of(const std::string &s16le) {
  std::vector<std::int16_t> samples(s16le.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(s16le[2 * i]) |
                                           (static_cast<std::uint8_t>(s16le[2 * i + 1]) << 8));
  }
  return samples;
}

struct AudioCase {
  const char *codec;
  const char *channels;
};

TEST_F(ReaderTest, WavSamplesAreFfmpegsByteForByte) {
  TLX_REQUIRE_FFMPEG();
  const AudioCase cases[] = {
      {"pcm_u8", "1"},    {"pcm_s16le", "2"}, {"pcm_s24le", "1"}, {"pcm_s32le", "2"},
      {"pcm_f32le", "1"}, {"pcm_f64le", "2"}, {"pcm_s16le", "6"},  // 5.1: WAVE_FORMAT_EXTENSIBLE with its mask
  };
  for (const AudioCase &c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " x" + c.channels);
    make("in.wav", with(kTone, {"-c:a", c.codec, "-ac", c.channels}));
    expect_clean(launch({"-q"}, "filesrc location=in.wav ! typefind ! wav-demux ! wav-mux ! filesink location=out.wav"),
                 c.codec);
    EXPECT_TRUE(BytesEqual(decode("in.wav", "s16le"), decode("out.wav", "s16le")));
    // The layout is compared where the files must name it; below three
    // channels the writer may leave it to the reader's guess.
    const std::string entries = std::string("stream=codec_name,sample_rate,channels") +
                                (std::string(c.channels) == "6" ? ",channel_layout" : "");
    EXPECT_EQ(probe("in.wav", entries), probe("out.wav", entries));
  }
}

// Data in small pieces: the type is found once enough arrived, and headers
// and frames cut between buffers are put together again.
TEST_F(ReaderTest, SmallBlocksGiveTheSameOutput) {
  TLX_REQUIRE_FFMPEG();
  make("in.wav", with(kTone, {"-c:a", "pcm_s24le", "-metadata", "title=Blocks"}));
  expect_clean(launch({"-q"}, "filesrc blocksize=7 location=in.wav ! typefind ! wav-demux ! wav-mux ! filesink "
                              "location=out.wav"),
               "wav");
  EXPECT_TRUE(BytesEqual(decode("in.wav", "s16le"), decode("out.wav", "s16le")));
  make("in.y4m", with(kPattern, {"-pix_fmt", "yuv422p"}));
  expect_clean(launch({"-q"}, "filesrc blocksize=5 location=in.y4m ! typefind ! y4m-demux ! y4m-mux ! filesink "
                              "location=out.y4m"),
               "y4m");
  EXPECT_TRUE(BytesEqual(decode("in.y4m", "framemd5"), decode("out.y4m", "framemd5")));
}

TEST_F(ReaderTest, AuSamplesAreFfmpegsByteForByte) {
  TLX_REQUIRE_FFMPEG();
  const AudioCase cases[] = {
      {"pcm_s8", "1"}, {"pcm_s16be", "2"}, {"pcm_s24be", "1"}, {"pcm_s32be", "1"}, {"pcm_f32be", "2"}, {"pcm_f64be", "1"},
  };
  for (const AudioCase &c : cases) {
    SCOPED_TRACE(c.codec);
    make("in.au", with(kTone, {"-c:a", c.codec, "-ac", c.channels}));
    expect_clean(launch({"-q"}, "filesrc location=in.au ! typefind ! au-demux ! wav-mux ! filesink location=out.wav"),
                 c.codec);
    EXPECT_TRUE(BytesEqual(decode("in.au", "s16le"), decode("out.wav", "s16le")));
  }
}

TEST_F(ReaderTest, Y4mFramesHaveFfmpegsChecksumsAndTheirGeometry) {
  TLX_REQUIRE_FFMPEG();
  struct Case {
    const char *pix_fmt;
    const char *filter;
  };
  const Case cases[] = {
      {"yuv420p", "null"}, {"yuv422p", "null"}, {"yuv444p", "null"}, {"gray", "null"},
      {"yuv420p", "setfield=tff,setsar=4/3"}, {"yuv422p", "setfield=bff,setsar=16/11"},
  };
  const std::string geometry = "stream=width,height,pix_fmt,r_frame_rate,sample_aspect_ratio,field_order";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pix_fmt) + " " + c.filter);
    make("in.y4m", with(kPattern, {"-vf", c.filter, "-pix_fmt", c.pix_fmt, "-strict", "-1"}));
    expect_clean(launch({"-q"}, "filesrc location=in.y4m ! typefind ! y4m-demux ! y4m-mux ! filesink location=out.y4m"),
                 c.pix_fmt);
    EXPECT_TRUE(BytesEqual(decode("in.y4m", "framemd5"), decode("out.y4m", "framemd5")));
    EXPECT_EQ(probe("in.y4m", geometry), probe("out.y4m", geometry));
  }
}

// The INFO tags reach the bus, and through the writer the new file holds
// what ffprobe read in the old one.
TEST_F(ReaderTest, WavTagsReachTheBusAsFfprobeReadsThem) {
  TLX_REQUIRE_FFMPEG();
  make("in.wav", with(kTone, {"-metadata", "title=A short tone", "-metadata", "artist=Someone", "-metadata",
                              "comment=made for a test", "-metadata", "genre=Test", "-metadata", "date=2024-05-06",
                              "-metadata", "album=Readers"}));
  RunResult r = launch({"-t"}, "filesrc location=in.wav ! typefind ! wav-demux ! wav-mux ! filesink location=out.wav");
  expect_clean(r, "tags");
  for (const char *line : {"           title: A short tone\n", "          artist: Someone\n",
                           "         comment: made for a test\n", "           genre: Test\n",
                           "           album: Readers\n", "        datetime: 2024-05-06\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  }
  EXPECT_EQ(sorted_lines(probe("in.wav", "format_tags")), sorted_lines(probe("out.wav", "format_tags")));
}

// The annotation's "key=value" lines of an AU file are tags too.
TEST_F(ReaderTest, AuTagsReachTheBusAsFfprobeReadsThem) {
  TLX_REQUIRE_FFMPEG();
  make("in.au", with(kTone, {"-metadata", "title=A short tone", "-metadata", "artist=Someone", "-metadata",
                             "album=Readers"}));
  RunResult r = launch({"-t"}, "filesrc location=in.au ! typefind ! au-demux ! fakesink");
  expect_clean(r, "tags");
  std::istringstream tags(probe("in.au", "format_tags"));
  int seen = 0;
  for (std::string line; std::getline(tags, line); ++seen) {
    ASSERT_EQ(line.rfind("TAG:", 0), 0u) << line;
    const std::size_t eq = line.find('=');
    const std::string name = line.substr(4, eq - 4), value = line.substr(eq + 1);
    const std::string printed = std::string(16 - name.size(), ' ') + name + ": " + value + "\n";
    EXPECT_NE(r.out.find(printed), std::string::npos) << printed << " in\n" << r.out;
  }
  EXPECT_EQ(seen, 3);
}

void put_le32(std::string &out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put_le16(std::string &out, std::uint16_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}
void put_chunk(std::string &out, const char *id, const std::string &payload) {
  out.append(id, 4);
  put_le32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  if (payload.size() & 1) out.push_back('\0');
}

// One second of 16-bit mono at 8000 Hz with cue points and their labels
// after the samples, as editors write them.
std::string cue_wav(bool cues_first) {
  std::string fmt;
  put_le16(fmt, 1);
  put_le16(fmt, 1);
  put_le32(fmt, 8000);
  put_le32(fmt, 16000);
  put_le16(fmt, 2);
  put_le16(fmt, 16);
  const std::uint32_t points[][2] = {{1, 0}, {2, 2000}, {3, 6000}};
  std::string cue;
  put_le32(cue, 3);
  for (const auto &p : points) {
    put_le32(cue, p[0]);
    put_le32(cue, p[1]);
    cue += "data";
    put_le32(cue, 0);
    put_le32(cue, 0);
    put_le32(cue, p[1]);
  }
  std::string adtl = "adtl";
  const char *labels[] = {"Intro", "Middle part", "End"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    std::string label;
    put_le32(label, i + 1);
    label += labels[i];
    label.push_back('\0');
    put_chunk(adtl, "labl", label);
  }
  std::string body = "WAVE";
  put_chunk(body, "fmt ", fmt);
  if (cues_first) put_chunk(body, "cue ", cue), put_chunk(body, "LIST", adtl);
  std::string samples;
  for (int i = 0; i < 8000; ++i) put_le16(samples, static_cast<std::uint16_t>(i * 7));
  put_chunk(body, "data", samples);
  if (!cues_first) put_chunk(body, "cue ", cue), put_chunk(body, "LIST", adtl);
  std::string file = "RIFF";
  put_le32(file, static_cast<std::uint32_t>(body.size()));
  return file + body;
}

// "0.250000" seconds as clock time text.
std::string clock_text(const std::string &seconds) {
  const std::uint64_t ns = static_cast<std::uint64_t>(std::stod(seconds) * 1e9 + 0.5);
  char text[64];
  std::snprintf(text, sizeof text, "%u:%02u:%02u.%09u", static_cast<unsigned>(ns / 3600000000000ull),
                static_cast<unsigned>(ns / 60000000000ull % 60), static_cast<unsigned>(ns / 1000000000ull % 60),
                static_cast<unsigned>(ns % 1000000000ull));
  return text;
}

// tlx-run's lines for ffprobe's chapters of the file.
std::string chapters_as_ffprobe_reads_them(ReaderTest &test, const std::string &name, const std::string &ffprobe) {
  (void)test;
  (void)name;
  std::string lines;
  std::istringstream in(ffprobe);
  std::string start, end;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("start_time=", 0) == 0) start = line.substr(11);
    if (line.rfind("end_time=", 0) == 0) end = line.substr(9);
    if (line.rfind("TAG:title=", 0) == 0) {
      lines += "chapter: start: " + clock_text(start) + " stop: " + clock_text(end) + "\n";
      lines += "    title: " + line.substr(10) + "\n";
    }
  }
  return lines;
}

TEST_F(ReaderTest, CuePointsBecomeChaptersAsFfprobeReadsThem) {
  TLX_REQUIRE_FFMPEG();
  for (bool cues_first : {false, true}) {
    SCOPED_TRACE(cues_first ? "cues before the data" : "cues after the data");
    tlx::test::write_file(file("cue.wav"), cue_wav(cues_first));
    RunResult r = launch({"-c"}, "filesrc location=cue.wav ! typefind ! wav-demux ! fakesink");
    expect_clean(r, "chapters");
    const std::string ffprobe = probe("cue.wav", "chapter=start_time,end_time:chapter_tags=title");
    const std::string expected =
        "FOUND TOC      : found by element \"wav-demux0\".\n" + chapters_as_ffprobe_reads_them(*this, "cue.wav", ffprobe);
    ASSERT_NE(ffprobe.find("Middle part"), std::string::npos) << ffprobe;
    const auto at = r.out.find("FOUND TOC");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_TRUE(BytesEqual(expected, r.out.substr(at, expected.size())));
  }
}

// A-law and mu-law data in WAV and AU files decode through the optional
// G.711 plug-in as ffmpeg decodes them; its encoder gives what ffmpeg's
// does (checked through the decoder).
TEST_F(ReaderTest, G711DataDecodesAsFfmpegDecodesIt) {
  TLX_REQUIRE_FFMPEG();
  add_plugin(PROGRAM_TLXG711);
  for (const char *container : {"wav", "au"}) {
    for (const char *codec : {"pcm_alaw", "pcm_mulaw"}) {
      SCOPED_TRACE(std::string(container) + " " + codec);
      const std::string in = std::string("in.") + container;
      make(in, with(kTone, {"-c:a", codec}));
      expect_clean(launch({"-q"}, "filesrc location=" + in + " ! typefind ! " + container +
                                      "-demux ! g711-decode ! wav-mux ! filesink location=out.wav"),
                   codec);
      EXPECT_TRUE(BytesEqual(decode(in, "s16le"), decode("out.wav", "s16le")));
    }
  }
  // Encoded and decoded again, each sample lies within a step of its
  // segment from the input. ffmpeg's encoder picks the code whose level is
  // nearest after flooring samples to a multiple of four, where ours keeps
  // the standard's decision levels: near a level, or a segment's start,
  // the two may be one step apart.
  make("in.wav", kTone);
  const std::vector<std::int16_t> input = samples_of(decode("in.wav", "s16le"));
  for (const char *law : {"alaw", "mulaw"}) {
    SCOPED_TRACE(law);
    make("theirs.wav", {"-i", file("in.wav").string(), "-c:a", std::string("pcm_") + law});
    expect_clean(launch({"-q"}, std::string("filesrc location=in.wav ! typefind ! wav-demux ! g711-encode ! audio/x-") +
                                    law + " ! g711-decode ! wav-mux ! filesink location=ours.wav"),
                 law);
    const std::vector<std::int16_t> ours = samples_of(decode("ours.wav", "s16le"));
    const std::vector<std::int16_t> theirs = samples_of(decode("theirs.wav", "s16le"));
    ASSERT_EQ(ours.size(), input.size());
    ASSERT_EQ(theirs.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      const int step = std::max(16, std::abs(input[i]) / 16);
      EXPECT_LE(std::abs(ours[i] - input[i]), step) << i;
      EXPECT_LE(std::abs(ours[i] - theirs[i]), step) << i;
    }
  }
}

// Kept off the plug-in path, the decoder is missing: the companded data
// cannot become raw audio and the run fails with a clear error.
TEST_F(ReaderTest, WithoutTheG711PlugInCompandedDataIsNotPlayed) {
  TLX_REQUIRE_FFMPEG();
  make("in.wav", with(kTone, {"-c:a", "pcm_alaw"}));
  RunResult r = launch({}, "filesrc location=in.wav ! typefind ! wav-demux ! g711-decode ! wav-mux ! fakesink");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no element \"g711-decode\""), std::string::npos) << r.out << r.err;
  r = launch({}, "filesrc location=in.wav ! typefind ! wav-demux ! audio/x-raw ! wav-mux ! fakesink");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("ERROR"), std::string::npos) << r.out << r.err;
}

// A file of another type, a cut header and a format the reader does not
// read are errors, with the reason.
TEST_F(ReaderTest, ErrorsAreClear) {
  TLX_REQUIRE_FFMPEG();
  make("in.y4m", with(kPattern, {"-pix_fmt", "yuv420p"}));
  RunResult r = launch({}, "filesrc location=in.y4m ! typefind ! wav-demux ! fakesink");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("ERROR"), std::string::npos) << r.out << r.err;
  tlx::test::write_file(file("short.wav"), std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22));
  r = launch({}, "filesrc location=short.wav ! typefind ! wav-demux ! fakesink");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Cannot read the WAV stream: the stream ends inside the header, after 22 bytes"), std::string::npos)
      << r.out << r.err;
  make("adpcm.wav", with(kTone, {"-c:a", "adpcm_ms"}));
  r = launch({}, "filesrc location=adpcm.wav ! typefind ! wav-demux ! fakesink");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Cannot read the WAV stream: format tag 2 is not PCM or float"), std::string::npos)
      << r.out << r.err;
}

}  // namespace
