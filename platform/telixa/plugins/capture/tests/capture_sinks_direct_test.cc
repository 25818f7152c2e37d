// The capture sinks fed by hand: the test hands a sink its events and
// buffers, as an upstream element would, and reads the file back. This
// shows what no source of the kit produces yet (backward segments, timed
// text) and the automatic sinks' choice.
#include <gtest/gtest.h>
#include <tlx/tlx.h>
#include <tlx/video/navigation.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A test calls start, begin_stream, push for each buffer and then finish, in that order. TearDown
// releases the pad and the pipeline, also when a test stops early at a failed assertion.
class CaptureSinksDirectTest : public ::testing::Test {
 protected:
  // Gathers the three modules as links in one directory and points the plugin path and the
  // registry there. The variables are set before tlx_init so that they are in place when it runs.
  // The directory is static because it must outlive this function and serve every test of the
  // suite.
  static void SetUpTestSuite() {
    static tlx::test::TempDir plugins;
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXCAPTURE}) {
      fs::create_symlink(module, plugins / fs::path(module).filename().string());
    }
    g_setenv("TLX_PLUGIN_PATH", plugins.path().c_str(), TRUE);
    g_setenv("TLX_REGISTRY", (plugins / "registry.bin").c_str(), TRUE);
    g_setenv("TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
    tlx_init(nullptr, nullptr);
  }

  // A pipeline around one sink made from a description, on its way to
  // PLAYING, whose sink pad the test feeds.
  void start(const std::string &description) {
    // Makes the sink before the pipeline: when the description does not parse, the assertion
    // returns with pipeline_ and pad_ still null, which TearDown allows for.
    GError *error = nullptr;
    sink_ = tlx_parse_launch(description.c_str(), &error);
    ASSERT_NE(sink_, nullptr) << (error ? error->message : "");
    pipeline_ = tlx_pipeline_new(nullptr);
    // Turns the new pipeline's floating reference into one the fixture owns, which TearDown gives
    // back.
    tlx_object_ref_sink(pipeline_);
    tlx_bin_add(TLX_BIN(pipeline_), sink_);
    pad_ = tlx_element_get_static_pad(sink_, "sink");
    tlx_element_set_state(pipeline_, TLX_STATE_PLAYING);
  }
  // The segment starts at start (its stream time too, as after a seek).
  void begin_stream(const char *caps_text, double rate = 1.0, TlxClockTime stop = TLX_CLOCK_TIME_NONE,
                    TlxClockTime start = 0) {
    // The order matters: stream start, caps, segment, and only then buffers, which need both the
    // format and the segment to be understood.
    tlx_pad_send_event(pad_, tlx_event_new_stream_start("s"));
    g_autoptr(TlxCaps) caps = tlx_caps_from_string(caps_text);
    tlx_pad_send_event(pad_, tlx_event_new_caps(caps));
    TlxSegment segment;
    tlx_segment_init(&segment, TLX_FORMAT_TIME);
    segment.rate = rate;
    segment.stop = stop;
    // With time equal to start, a buffer's stream time is its pts, while its running time counts
    // from start. For a start of 5 s, a pts of 6 s has stream time 6 s and running time 1 s.
    segment.start = segment.time = segment.position = start;
    tlx_pad_send_event(pad_, tlx_event_new_segment(&segment));
  }
  // Hands back the result of the chain call itself, so that a test can check the sink's answer to
  // each single buffer.
  TlxFlowReturn push(const std::string &bytes, TlxClockTime pts, TlxClockTime duration) {
    TlxBuffer *buffer = tlx_buffer_new_memdup(bytes.data(), bytes.size());
    buffer->pts = pts;
    buffer->duration = duration;
    return tlx_pad_chain(pad_, buffer);
  }
  // Ends the stream and returns the messages of the types asked, up to end of stream.
  std::vector<TlxMessage *> finish(TlxMessageType types = TLX_MESSAGE_EOS) {
    tlx_pad_send_event(pad_, tlx_event_new_eos());
    g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
    std::vector<TlxMessage *> seen;
    // Errors and end of stream are always in the filter, so a stream that fails ends the wait at
    // once instead of after 10 s. The 10 s hold for each message, not for the whole loop.
    while (TlxMessage *m = tlx_bus_timed_pop_filtered(
               bus, 10 * TLX_SECOND, static_cast<TlxMessageType>(types | TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR))) {
      seen.push_back(m);
      // Element messages are collected and the loop goes on; any other message closes the list.
      if (TLX_MESSAGE_TYPE(m) != TLX_MESSAGE_ELEMENT) break;
    }
    // Fails when nothing came in time or when the last message is an error. The test for empty
    // comes first because back() needs an element. The caller owns the messages and releases them
    // with drop.
    EXPECT_FALSE(seen.empty() || TLX_MESSAGE_TYPE(seen.back()) != TLX_MESSAGE_EOS);
    return seen;
  }
  // The null checks cover a start that did not get through. The pipeline goes to NULL before its
  // last reference is dropped, which also stops the sink and closes its file.
  void TearDown() override {
    if (pad_) tlx_object_unref(pad_);
    if (pipeline_) {
      tlx_element_set_state(pipeline_, TLX_STATE_NULL);
      tlx_object_unref(pipeline_);
    }
  }

  tlx::test::TempDir dir_;
  TlxElement *pipeline_ = nullptr;
  TlxElement *sink_ = nullptr;  // owned by the pipeline
  TlxPad *pad_ = nullptr;
};

void drop(std::vector<TlxMessage *> &messages) {
  for (TlxMessage *m : messages) tlx_message_unref(m);
  messages.clear();
}

constexpr TlxClockTime kMs = TLX_MSECOND;

TEST_F(CaptureSinksDirectTest, BackwardsTheFramesOfEachBufferComeLastFirst) {
  start("audiocapturesink sync=false location=" + (dir_ / "r.wav").string());
  // A frame is 2 channels of 2 bytes, so 8 bytes are 2 frames, or 2 ms at 1000 Hz. The two buffers
  // fill the segment from 4 ms back to 0.
  begin_stream("audio/x-raw, format=S16LE, layout=interleaved, rate=1000, channels=2", -1.0, 4 * kMs);
  // Buffers arrive from the end back; frames are 4 bytes: "ABCD" is one.
  ASSERT_EQ(push("ccccdddd", 2 * kMs, 2 * kMs), TLX_FLOW_OK);
  // Each buffer is turned round frame by frame, not byte by byte: "ccccdddd" is written as
  // "ddddcccc", then this one as "bbbbaaaa".
  ASSERT_EQ(push("aaaabbbb", 0, 2 * kMs), TLX_FLOW_OK);
  // The file is read while the pipeline still runs. The end of stream must come first, since that
  // is when the sink brings the sizes in the header up to date.
  std::vector<TlxMessage *> messages = finish();
  drop(messages);
  const std::string file = tlx::test::read_file(dir_ / "r.wav");
  ASSERT_GE(file.size(), 16u);
  EXPECT_EQ(file.substr(file.size() - 16), "ddddccccbbbbaaaa");
  // The header's data size is the 16 bytes written.
  EXPECT_EQ(file.substr(file.size() - 20, 4), std::string("\x10\0\0\0", 4));
}

TEST_F(CaptureSinksDirectTest, LaterCapsOfAnotherLayoutAreRefused) {
  start("audiocapturesink sync=false location=" + (dir_ / "c.wav").string());
  begin_stream("audio/x-raw, format=S16LE, layout=interleaved, rate=1000, channels=1");
  // This buffer is written under the first caps, so the file already holds samples at 1000 Hz when
  // the rate changes to 2000.
  ASSERT_EQ(push("aabb", 0, 2 * kMs), TLX_FLOW_OK);
  g_autoptr(TlxCaps) other = tlx_caps_from_string("audio/x-raw, format=S16LE, layout=interleaved, rate=2000, channels=1");
  EXPECT_FALSE(tlx_pad_send_event(pad_, tlx_event_new_caps(other)));
  // The refusal lasts: after the refused caps, data is turned away too and does not land in the
  // file under the old header.
  EXPECT_EQ(push("ccdd", 2 * kMs, 2 * kMs), TLX_FLOW_NOT_NEGOTIATED);
}

// A device that is always full: every write fails, the first (with the
// header) already.
TEST_F(CaptureSinksDirectTest, AWriteThatFailsStopsTheStreamWithAnError) {
  struct Case {
    const char *sink;
    const char *caps;
    const char *bytes;
  };
  // One case for each sink, as each writes its own format. The bytes make up whole units: 4
  // samples of U8, and for I420 at 2 by 2 four bytes of Y and one each of U and V.
  for (const Case &c : {Case{"audiocapturesink", "audio/x-raw, format=U8, layout=interleaved, rate=1000, channels=1",
                             "abcd"},
                        Case{"videocapturesink", "video/x-raw, format=I420, width=2, height=2, framerate=1/1",
                             "yyyyuv"},
                        Case{"textcapturesink", "text/x-raw, format=utf8", "text"}}) {
    SCOPED_TRACE(c.sink);
    start(std::string(c.sink) + " sync=false location=/dev/full");
    begin_stream(c.caps);
    // The error must show on the very first push, not only at the end of the stream.
    EXPECT_EQ(push(c.bytes, 0, 4 * kMs), TLX_FLOW_ERROR);
    g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
    g_autoptr(TlxMessage) m = tlx_bus_timed_pop_filtered(bus, 10 * TLX_SECOND, TLX_MESSAGE_ERROR);
    ASSERT_NE(m, nullptr);
    g_autoptr(GError) error = nullptr;
    tlx_message_parse_error(m, &error, nullptr);
    EXPECT_STREQ(error->message, "Could not write to file \"/dev/full\".");
    // Each case needs a pipeline of its own, so the last one is taken down by hand. The pointers
    // are then cleared because the framework calls TearDown once more after the test, and it would
    // otherwise release the same objects twice.
    TearDown();
    pad_ = nullptr;
    pipeline_ = nullptr;
  }
}

TEST_F(CaptureSinksDirectTest, TextIsWrittenAsSubRipWithItsTimes) {
  start("textcapturesink sync=false location=" + (dir_ / "t.srt").string());
  begin_stream("text/x-raw, format=utf8");
  // 1500 ms and a duration of 1000 ms give 00:00:01,500 to 00:00:02,500. The line end that closes
  // the text is dropped.
  ASSERT_EQ(push("Hello\r\n", 1500 * kMs, 1000 * kMs), TLX_FLOW_OK);
  // 3723004 ms is 1 h (3600000), 2 min (120000), 3 s (3000) and 4 ms; 250 ms later is
  // 01:02:03,254. The empty line inside the text has to go, because in SubRip an empty line ends
  // the entry.
  ASSERT_EQ(push("two\n\nlines", 3723004 * kMs, 250 * kMs), TLX_FLOW_OK);
  // A text without a time cannot be placed: it is accepted, but leaves no entry and uses up no
  // number.
  ASSERT_EQ(push("no time", TLX_CLOCK_TIME_NONE, TLX_CLOCK_TIME_NONE), TLX_FLOW_OK);
  std::vector<TlxMessage *> messages = finish();
  drop(messages);
  EXPECT_EQ(tlx::test::read_file(dir_ / "t.srt"),
            "1\n00:00:01,500 --> 00:00:02,500\nHello\n\n"
            "2\n01:02:03,004 --> 01:02:03,254\ntwo\nlines\n\n");
}

// A segment from 5 s to 10 s, as a seek there gives: each text shows as
// much of itself as lies in the segment, and one wholly outside does not
// show at all.
TEST_F(CaptureSinksDirectTest, TextIsShownWithinTheSegmentOnly) {
  start("textcapturesink sync=false location=" + (dir_ / "t.srt").string());
  // The stop comes before the start in the arguments: this is 5 s to 10 s. The file shows stream
  // times, so its first entry stands at 00:00:05,000 and not at the running time 0.
  begin_stream("text/x-raw, format=utf8", 1.0, 10000 * kMs, 5000 * kMs);
  struct Case {
    const char *text;
    TlxClockTime pts, duration;
  };
  // Both edges are tried. A text from 4 s to 5 s ends where the segment starts and is left out,
  // and so is one that starts at the stop, 10 s. 4 s to 6 s is cut to 5 s to 6 s, and 9 s to 11 s
  // to 9 s to 10 s. Without a duration, the end equals the start.
  for (const Case &c : {Case{"before", 3000 * kMs, 1000 * kMs}, Case{"up to the start", 4000 * kMs, 1000 * kMs},
                        Case{"across the start", 4000 * kMs, 2000 * kMs}, Case{"instant before", 4500 * kMs, 0},
                        Case{"inside", 6000 * kMs, 1000 * kMs}, Case{"instant inside", 7000 * kMs, TLX_CLOCK_TIME_NONE},
                        Case{"across the stop", 9000 * kMs, 2000 * kMs}, Case{"after", 10000 * kMs, 1000 * kMs}}) {
    // A text outside the segment is no failure: the push still returns OK. The numbers in the file
    // count the texts written, so they run from 1 to 4 without gaps.
    ASSERT_EQ(push(c.text, c.pts, c.duration), TLX_FLOW_OK) << c.text;
  }
  std::vector<TlxMessage *> messages = finish();
  drop(messages);
  EXPECT_EQ(tlx::test::read_file(dir_ / "t.srt"),
            "1\n00:00:05,000 --> 00:00:06,000\nacross the start\n\n"
            "2\n00:00:06,000 --> 00:00:07,000\ninside\n\n"
            "3\n00:00:07,000 --> 00:00:07,000\ninstant inside\n\n"
            "4\n00:00:09,000 --> 00:00:10,000\nacross the stop\n\n");
}

// The key names of the navigation messages among messages.
std::vector<std::string> navigation_keys(const std::vector<TlxMessage *> &messages) {
  std::vector<std::string> keys;
  for (TlxMessage *m : messages) {
    TlxEvent *event = nullptr;
    // The bus also carries element messages that are not about navigation; these are passed over.
    if (!tlx_navigation_message_parse_event(m, &event)) continue;
    const gchar *key = nullptr;
    gint button = 0;
    // Each entry is the number of the event type and then the key or button, as in "1 Left" for a
    // press and "2 Shift_L" for a release. The text is copied before the event is released below.
    if (tlx_navigation_event_parse_key_event(event, &key)) {
      keys.push_back(std::to_string(tlx_navigation_event_get_type(event)) + " " + key);
    } else if (tlx_navigation_event_parse_mouse_button_event(event, &button, nullptr, nullptr)) {
      keys.push_back(std::to_string(tlx_navigation_event_get_type(event)) + " button " + std::to_string(button));
    }
    tlx_event_unref(event);
  }
  return keys;
}

TEST_F(CaptureSinksDirectTest, NavigationActionsFollowTheFramesRunningTime) {
  // The actions fall before, at and after the start of the second frame, and the last one long
  // after the stream's end.
  tlx::test::write_file(dir_ / "nav", "0.5 key-press Left\n0.6 key-release Shift_L\n0.7 button-press 4\n9 key-press q\n");
  start("videocapturesink sync=false location=" + (dir_ / "v.y4m").string() +
        " navigation-script=" + (dir_ / "nav").string());
  begin_stream("video/x-raw, format=GRAY8, width=2, height=2, framerate=10/1");
  ASSERT_EQ(push("abcd", 0, 100 * kMs), TLX_FLOW_OK);
  // Starts at 600 ms, which takes in the action at exactly 0.6 s as well as the one at 0.5 s; the
  // one at 0.7 s stays. At the first frame, running time 0, nothing was due.
  ASSERT_EQ(push("efgh", 600 * kMs, 100 * kMs), TLX_FLOW_OK);
  g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
  std::vector<TlxMessage *> early;
  while (TlxMessage *m = tlx_bus_pop_filtered(bus, TLX_MESSAGE_ELEMENT)) early.push_back(m);
  // The second frame starts at 0.6 s: the first two actions are due.
  EXPECT_EQ(navigation_keys(early), (std::vector<std::string>{"1 Left", "2 Shift_L"}));
  drop(early);
  // The end of the stream brings out what is left, whatever its time, even the action at 9 s.
  // finish stops at the end-of-stream message, so these must be posted before it.
  std::vector<TlxMessage *> rest = finish(TLX_MESSAGE_ELEMENT);
  EXPECT_EQ(navigation_keys(rest), (std::vector<std::string>{"3 button 4", "1 q"}));
  drop(rest);
  // The gap from 100 ms to 600 ms adds no frames: the file holds the two pushed, each 4 bytes for
  // 2 by 2 GRAY8.
  EXPECT_EQ(tlx::test::read_file(dir_ / "v.y4m"), "YUV4MPEG2 W2 H2 F10:1 Ip A1:1 Cmono\nFRAME\nabcdFRAME\nefgh");
}

TEST_F(CaptureSinksDirectTest, AutomaticSinksChooseTheDiscardingSinksHere) {
  for (const char *name : {"autoaudiosink", "autovideosink"}) {
    g_autoptr(TlxElement) sink = tlx_element_factory_make(name, nullptr);
    ASSERT_NE(sink, nullptr) << name;
    // Takes over the floating reference, so that the automatic pointer has one of its own to drop.
    tlx_object_ref_sink(sink);
    // Stops the test when there is no child, since the next line reads the first list entry.
    ASSERT_EQ(TLX_BIN(sink)->numchildren, 1);
    TlxElement *child = TLX_ELEMENT(TLX_BIN(sink)->children->data);
    const char *want = std::string(name) == "autoaudiosink" ? "fakeaudiosink" : "fakevideosink";
    EXPECT_STREQ(TLX_OBJECT_NAME(tlx_element_get_factory(child)), want);
    g_autoptr(TlxPad) pad = tlx_element_get_static_pad(sink, "sink");
    EXPECT_NE(pad, nullptr);
  }
}

}  // namespace
