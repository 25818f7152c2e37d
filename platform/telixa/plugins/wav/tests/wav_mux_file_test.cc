// wav-mux into filesink: a regular file can seek, so the header is
// rewritten with the sizes of what was written, also when the stream ends
// before the length its source promised; Python's wave reads the result.
// A character device cannot seek, and the sink says so.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class WavMuxFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  TlxElement *parse(const std::string &description) {
    GError *error = nullptr;
    TlxElement *pipeline = tlx_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    if (pipeline) tlx_object_ref_sink(pipeline);
    return pipeline;
  }

  // Plays until the end; with end_after_ms >= 0 the source is told to end
  // after that long. Returns the type of the first EOS, error or warning.
  TlxMessageType play(TlxElement *pipeline, int end_after_ms = -1) {
    TlxBus *bus = tlx_element_get_bus(pipeline);
    tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
    if (end_after_ms >= 0) {
      g_usleep(end_after_ms * 1000);
      g_autoptr(TlxElement) source = tlx_bin_get_by_name(TLX_BIN(pipeline), "source");
      tlx_element_send_event(source, tlx_event_new_eos());
    }
    TlxMessage *end = tlx_bus_timed_pop_filtered(
        bus, 20 * TLX_SECOND, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR | TLX_MESSAGE_WARNING));
    TlxMessageType type = end ? TLX_MESSAGE_TYPE(end) : TLX_MESSAGE_UNKNOWN;
    if (end) tlx_message_unref(end);
    tlx_element_set_state(pipeline, TLX_STATE_NULL);
    tlx_object_unref(bus);
    return type;
  }

  // tonesrc with the properties ! 8 kHz S16LE with the channels ! wav-mux !
  // filesink at path; what play gives.
  TlxMessageType write_wav(const std::string &source, const std::string &channels, const std::filesystem::path &path,
                           int end_after_ms = -1) {
    TlxElement *pipeline = parse("tonesrc name=source " + source + " ! audio/x-raw,format=S16LE,rate=8000," + channels +
                                 " ! wav-mux ! filesink location=\"" + path.string() + "\"");
    if (!pipeline) return TLX_MESSAGE_UNKNOWN;
    TlxMessageType type = play(pipeline, end_after_ms);
    tlx_object_unref(pipeline);
    return type;
  }

  // "frames channels rate" as Python's wave reads the file, and whether
  // the RIFF size accounts for every byte of the file.
  static std::string read_with_wave(const std::filesystem::path &path) {
    const char *script =
        "import os, sys, wave\n"
        "w = wave.open(sys.argv[1])\n"
        "n = w.getnframes()\n"
        "data = len(w.readframes(n))\n"
        "riff = int.from_bytes(open(sys.argv[1], 'rb').read(8)[4:], 'little')\n"
        "whole = riff + 8 == os.path.getsize(sys.argv[1]) and data == n * w.getsampwidth() * w.getnchannels()\n"
        "print(n, w.getnchannels(), w.getframerate(), 'whole' if whole else 'short')\n";
    tlx::test::RunResult result = tlx::test::run_program("/usr/bin/python3", {"-c", script, path.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  tlx::test::TempDir temp_;
};

TEST_F(WavMuxFileTest, HeaderCarriesTheSizesWrittenToAFile) {
  const auto path = temp_ / "tone.wav";
  EXPECT_EQ(write_wav("num-buffers=10 samples-per-buffer=100", "channels=1", path), TLX_MESSAGE_EOS);
  EXPECT_EQ(read_with_wave(path), "1000 1 8000 whole\n");
}

// A live source promises 100 buffers and is ended after a few: the header
// gives what was written, not what was promised, and no warning comes.
TEST_F(WavMuxFileTest, StreamEndedEarlyStillGetsItsTrueSizes) {
  const auto path = temp_ / "cut.wav";
  EXPECT_EQ(write_wav("is-live=true num-buffers=100 samples-per-buffer=400", "channels=2", path, 300), TLX_MESSAGE_EOS);
  std::string read = read_with_wave(path);
  int frames = 0;
  ASSERT_EQ(sscanf(read.c_str(), "%d", &frames), 1) << read;
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 100 * 400);
  EXPECT_EQ(frames % 400, 0);
  EXPECT_EQ(read, std::to_string(frames) + " 2 8000 whole\n");
}

// The seeking query in bytes, as the writer asks it: yes for a regular
// file, no for a character device.
TEST_F(WavMuxFileTest, SinkCanSeekInRegularFilesOnly) {
  const std::pair<std::string, gboolean> cases[] = {{(temp_ / "out.bin").string(), TRUE}, {"/dev/null", FALSE}};
  for (const auto &[location, expected] : cases) {
    SCOPED_TRACE(location);
    TlxElement *sink = tlx_element_factory_make("filesink", nullptr);
    ASSERT_NE(sink, nullptr);
    tlx_object_ref_sink(sink);
    g_object_set(sink, "location", location.c_str(), nullptr);
    tlx_element_set_state(sink, TLX_STATE_PAUSED);
    g_autoptr(TlxPad) pad = tlx_element_get_static_pad(sink, "sink");
    g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_BYTES);
    ASSERT_TRUE(tlx_pad_query(pad, query));
    gboolean seekable = !expected;
    tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    EXPECT_EQ(seekable, expected);
    tlx_element_set_state(sink, TLX_STATE_NULL);
    tlx_object_unref(sink);
  }
}

}  // namespace
