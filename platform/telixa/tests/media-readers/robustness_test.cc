// Every reader on its own input cut at every length and with random bytes
// changed: each run ends, with end of stream or an error that says what is
// wrong, and never crashes (the sanitizer builds check the reads). The
// pipelines run in this process on files written here.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void put_le(std::string &out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put_be32(std::string &out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put_chunk(std::string &out, const char *id, const std::string &payload) {
  out.append(id, 4);
  put_le(out, static_cast<std::uint32_t>(payload.size()), 4);
  out += payload;
  if (payload.size() & 1) out.push_back('\0');
}

// 16-bit stereo with tags before the samples and a cue point with its
// label after them.
std::string small_wav() {
  std::string fmt;
  for (std::uint32_t v : {1u, 2u}) put_le(fmt, v, 2);
  put_le(fmt, 8000, 4);
  put_le(fmt, 32000, 4);
  put_le(fmt, 4, 2);
  put_le(fmt, 16, 2);
  std::string info = "INFO";
  put_chunk(info, "INAM", std::string("Title\0", 6));
  std::string samples;
  for (int i = 0; i < 60; ++i) put_le(samples, static_cast<std::uint32_t>(i * 977), 4);
  std::string cue;
  put_le(cue, 1, 4);
  for (std::uint32_t v : {7u, 10u}) put_le(cue, v, 4);
  cue += "data";
  for (std::uint32_t v : {0u, 0u, 10u}) put_le(cue, v, 4);
  std::string adtl = "adtl", label;
  put_le(label, 7, 4);
  label += std::string("Seven\0", 6);
  put_chunk(adtl, "labl", label);
  std::string body = "WAVE";
  put_chunk(body, "fmt ", fmt);
  put_chunk(body, "LIST", info);
  put_chunk(body, "data", samples);
  put_chunk(body, "cue ", cue);
  put_chunk(body, "LIST", adtl);
  std::string file = "RIFF";
  put_le(file, static_cast<std::uint32_t>(body.size()), 4);
  return file + body;
}

std::string small_au() {
  std::string file = ".snd";
  for (std::uint32_t v : {40u, 120u, 3u, 8000u, 2u}) put_be32(file, v);
  file += std::string("title=Tone\0\0\0\0\0\0", 16);
  for (int i = 0; i < 120; ++i) file.push_back(static_cast<char>(i * 31));
  return file;
}

std::string small_y4m() {
  std::string file = "YUV4MPEG2 W4 H4 F5:1 It A1:1 C420jpeg XTEST\n";
  for (int frame = 0; frame < 3; ++frame) {
    file += "FRAME\n";
    for (int i = 0; i < 24; ++i) file.push_back(static_cast<char>(frame * 40 + i));
  }
  return file;
}

class ReaderRobustness : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static tlx::test::TempDir dir;
    const fs::path plugins = dir.path() / "plugins";
    fs::create_directories(plugins);
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXTYPEFIND, PROGRAM_TLXSINKS, PROGRAM_TLXWAVDEMUX,
                               PROGRAM_TLXAU, PROGRAM_TLXY4MDEMUX}) {
      fs::create_symlink(module, plugins / fs::path(module).filename());
    }
    setenv("TLX_PLUGIN_PATH", plugins.c_str(), 1);
    setenv("TLX_REGISTRY", (dir.path() / "registry.bin").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  // Runs the file through type finding and the reader; "" for end of
  // stream, else the first error's text.
  std::string outcome(const std::string &bytes, const std::string &reader, int blocksize = 4096) {
    const fs::path path = temp_.path() / "input";
    tlx::test::write_file(path, bytes);
    const std::string description =
        "filesrc blocksize=" + std::to_string(blocksize) + " location=" + path.string() + " ! typefind ! " + reader +
        " ! fakesink sync=false";
    GError *error = nullptr;
    TlxElement *pipeline = tlx_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr);
    g_clear_error(&error);
    if (!pipeline) return "no pipeline";
    TlxBus *bus = tlx_element_get_bus(pipeline);
    tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
    std::string result = "time-out";
    TlxMessage *message =
        tlx_bus_timed_pop_filtered(bus, 10 * TLX_SECOND, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    if (message) {
      result.clear();
      if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_ERROR) {
        tlx_message_parse_error(message, &error, nullptr);
        result = error ? error->message : "(no message)";
        g_clear_error(&error);
      }
      tlx_message_unref(message);
    }
    tlx_element_set_state(pipeline, TLX_STATE_NULL);
    // The messages left hold the elements, which hold the bus.
    while (TlxMessage *left = tlx_bus_pop(bus)) tlx_message_unref(left);
    tlx_object_unref(bus);
    tlx_object_unref(pipeline);
    return result;
  }

  // An error names what went wrong: the format's fault, or a type no
  // finder knows.
  static bool is_clear(const std::string &result, const std::string &format) {
    return result.empty() || result.rfind("Cannot read the " + format + " stream: ", 0) == 0 ||
           result == "Could not determine type of stream.";
  }

  // In one buffer, and in buffers of 3 bytes, so that every record is
  // also cut between buffers.
  void check_every_length(const std::string &sample, const std::string &reader, const std::string &format) {
    for (int blocksize : {4096, 3}) {
      EXPECT_EQ(outcome(sample, reader, blocksize), "") << "the whole sample in blocks of " << blocksize;
      for (std::size_t n = 0; n < sample.size(); ++n) {
        const std::string result = outcome(sample.substr(0, n), reader, blocksize);
        EXPECT_TRUE(is_clear(result, format)) << n << " bytes in blocks of " << blocksize << ": " << result;
      }
    }
  }

  void check_random_changes(const std::string &sample, const std::string &reader, const std::string &format) {
    std::mt19937 generator(7);
    for (int run = 0; run < 200; ++run) {
      std::string changed = sample;
      const int changes = 1 + static_cast<int>(generator() % 4);
      for (int i = 0; i < changes; ++i) changed[generator() % changed.size()] = static_cast<char>(generator());
      const std::string result = outcome(changed, reader);
      EXPECT_TRUE(is_clear(result, format)) << "run " << run << ": " << result;
    }
  }

  tlx::test::TempDir temp_;
};

struct Sample {
  const char *format;
  const char *reader;
  std::string (*make)();
};
const Sample kSamples[] = {
    {"WAV", "wav-demux", small_wav},
    {"AU", "au-demux", small_au},
    {"Y4M", "y4m-demux", small_y4m},
};

TEST_F(ReaderRobustness, EveryCutLengthEndsCleanly) {
  for (const Sample &s : kSamples) {
    SCOPED_TRACE(s.format);
    check_every_length(s.make(), s.reader, s.format);
  }
}

TEST_F(ReaderRobustness, RandomByteChangesEndCleanly) {
  for (const Sample &s : kSamples) {
    SCOPED_TRACE(s.format);
    check_random_changes(s.make(), s.reader, s.format);
  }
}

}  // namespace
