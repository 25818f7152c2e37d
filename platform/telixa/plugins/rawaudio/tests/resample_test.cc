// The resample element in pipelines built here: what it tells the rest of
// the pipeline about the delay its filter adds, and what comes out when a
// stream breaks off, pushed through its pads by hand.
#include <gtest/gtest.h>
#include <tlx/audio/audio_resample.h>
#include <tlx/tlx.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kInCaps = "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)16000, channels=(int)1";
constexpr const char *kOutCaps = "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)8000, channels=(int)1";

// The buffers that reach the harness's sink pad.
struct Received {
  std::vector<TlxClockTime> starts, ends;
  std::vector<float> samples;
};
Received *received = nullptr;  // the running test's

TlxFlowReturn collect(TlxPad *, TlxObject *, TlxBuffer *buffer) {
  received->starts.push_back(TLX_BUFFER_PTS(buffer));
  received->ends.push_back(TLX_BUFFER_PTS(buffer) + TLX_BUFFER_DURATION(buffer));
  TlxMapInfo map;
  tlx_buffer_map(buffer, &map, TLX_MAP_READ);
  const std::size_t at = received->samples.size();
  received->samples.resize(at + map.size / sizeof(float));
  std::memcpy(received->samples.data() + at, map.data, map.size);
  tlx_buffer_unmap(buffer, &map);
  tlx_buffer_unref(buffer);
  return TLX_FLOW_OK;
}

gboolean take_event(TlxPad *, TlxObject *, TlxEvent *event) {
  tlx_event_unref(event);
  return TRUE;
}

// The sink side takes 8 kHz only, so the element resamples.
gboolean answer_caps(TlxPad *, TlxObject *, TlxQuery *query) {
  g_autoptr(TlxCaps) caps = tlx_caps_from_string(kOutCaps);
  if (TLX_QUERY_TYPE(query) == TLX_QUERY_CAPS) {
    tlx_query_set_caps_result(query, caps);
    return TRUE;
  }
  if (TLX_QUERY_TYPE(query) == TLX_QUERY_ACCEPT_CAPS) {
    TlxCaps *asked = nullptr;
    tlx_query_parse_accept_caps(query, &asked);
    tlx_query_set_accept_caps_result(query, asked && tlx_caps_is_subset(asked, caps));
    return TRUE;
  }
  return FALSE;
}

// A resample element between a source pad and a sink pad of the test's.
class Harness {
 public:
  Harness() {
    received = &received_;
    resample_ = tlx_element_factory_make("resample", nullptr);
    tlx_object_ref_sink(resample_);
    src_ = tlx_pad_new("src", TLX_PAD_SRC);
    tlx_object_ref_sink(src_);
    sink_ = tlx_pad_new("sink", TLX_PAD_SINK);
    tlx_object_ref_sink(sink_);
    tlx_pad_set_chain_function(sink_, collect);
    tlx_pad_set_event_function(sink_, take_event);
    tlx_pad_set_query_function(sink_, answer_caps);
    g_autoptr(TlxPad) in = tlx_element_get_static_pad(resample_, "sink");
    g_autoptr(TlxPad) out = tlx_element_get_static_pad(resample_, "src");
    EXPECT_EQ(tlx_pad_link(src_, in), TLX_PAD_LINK_OK);
    EXPECT_EQ(tlx_pad_link(out, sink_), TLX_PAD_LINK_OK);
    tlx_pad_set_active(sink_, TRUE);
    tlx_pad_set_active(src_, TRUE);
    EXPECT_EQ(tlx_element_set_state(resample_, TLX_STATE_PLAYING), TLX_STATE_CHANGE_SUCCESS);
    g_autoptr(TlxCaps) caps = tlx_caps_from_string(kInCaps);
    TlxSegment segment;
    tlx_segment_init(&segment, TLX_FORMAT_TIME);
    EXPECT_TRUE(tlx_pad_push_event(src_, tlx_event_new_stream_start("s")));
    EXPECT_TRUE(tlx_pad_push_event(src_, tlx_event_new_caps(caps)));
    EXPECT_TRUE(tlx_pad_push_event(src_, tlx_event_new_segment(&segment)));
  }
  ~Harness() {
    tlx_element_set_state(resample_, TLX_STATE_NULL);
    tlx_object_unref(sink_);
    tlx_object_unref(src_);
    tlx_object_unref(resample_);
    received = nullptr;
  }

  // frames of value at 16 kHz, starting at start.
  void push(TlxClockTime start, std::size_t frames, float value, bool discont = false) {
    TlxBuffer *buffer = tlx_buffer_new_allocate(frames * sizeof(float));
    TlxMapInfo map;
    tlx_buffer_map(buffer, &map, TLX_MAP_WRITE);
    const std::vector<float> samples(frames, value);
    std::memcpy(map.data, samples.data(), map.size);
    tlx_buffer_unmap(buffer, &map);
    TLX_BUFFER_PTS(buffer) = start;
    TLX_BUFFER_DURATION(buffer) = frames * TLX_SECOND / 16000;
    if (discont) TLX_BUFFER_FLAGS(buffer) |= TLX_BUFFER_FLAG_DISCONT;
    EXPECT_EQ(tlx_pad_push(src_, buffer), TLX_FLOW_OK);
  }
  void send(TlxEvent *event) { EXPECT_TRUE(tlx_pad_push_event(src_, event)); }
  const Received &received_buffers() const { return received_; }

 private:
  Received received_;
  TlxElement *resample_;
  TlxPad *src_;
  TlxPad *sink_;
};

class ResampleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  // The latency the element named "r" reports on its source pad once the
  // pipeline has prerolled.
  static TlxClockTime latency_of(const std::string &description) {
    GError *error = nullptr;
    TlxElement *pipeline = tlx_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << error->message;
    if (!pipeline) return TLX_CLOCK_TIME_NONE;
    tlx_object_ref_sink(pipeline);
    tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
    EXPECT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
    g_autoptr(TlxElement) resample = tlx_bin_get_by_name(TLX_BIN(pipeline), "r");
    g_autoptr(TlxPad) src = tlx_element_get_static_pad(resample, "src");
    TlxQuery *query = tlx_query_new_latency();
    gboolean live = TRUE;
    TlxClockTime min = TLX_CLOCK_TIME_NONE, max = 0;
    EXPECT_TRUE(tlx_pad_query(src, query));
    tlx_query_parse_latency(query, &live, &min, &max);
    tlx_query_unref(query);
    EXPECT_FALSE(live);
    EXPECT_EQ(max, TLX_CLOCK_TIME_NONE);
    tlx_element_set_state(pipeline, TLX_STATE_NULL);
    tlx_object_unref(pipeline);
    return min;
  }
};

// An output waits for the input its filter reaches past it: upstream's
// latency (none for this source) and that much more, which grows with the
// quality; equal rates pass the buffers through and add nothing.
TEST_F(ResampleTest, AddsTheFiltersLookAheadToTheLatency) {
  for (int quality : {tlx::audio::Resampler::kMinQuality, tlx::audio::Resampler::kDefaultQuality,
                      tlx::audio::Resampler::kMaxQuality}) {
    SCOPED_TRACE(quality);
    const TlxClockTime latency = latency_of("tonesrc ! audio/x-raw,rate=48000 ! resample name=r quality=" +
                                            std::to_string(quality) + " ! audio/x-raw,rate=44100 ! fakesink");
    const int reach = tlx::audio::Resampler(1, 48000, 44100, quality).half_length();
    EXPECT_EQ(latency, reach * TLX_SECOND / 48000);
  }
  EXPECT_EQ(latency_of("tonesrc ! audio/x-raw,rate=48000 ! resample name=r ! audio/x-raw,rate=48000 ! fakesink"), 0u);
}

// A discontinuity ends the stream before it as the end of the stream does:
// its outputs up to its end come out on its own times (the last value held),
// and the new stream starts at its first buffer's time.
TEST_F(ResampleTest, ADiscontinuityEndsTheStreamBeforeIt) {
  Harness h;
  h.push(0, 1000, 0.25f);
  h.push(TLX_SECOND, 1000, -0.5f, true);
  h.send(tlx_event_new_eos());
  const Received &r = h.received_buffers();
  ASSERT_EQ(r.samples.size(), 1000u);  // 500 frames at 8 kHz for each
  for (std::size_t n = 0; n < 500; ++n) ASSERT_NEAR(r.samples[n], 0.25f, 1e-6) << n;
  for (std::size_t n = 500; n < 1000; ++n) ASSERT_NEAR(r.samples[n], -0.5f, 1e-6) << n;
  ASSERT_GE(r.starts.size(), 2u);
  EXPECT_EQ(r.starts.front(), 0u);
  std::size_t second = 0;  // the first buffer of the second stream
  while (second < r.starts.size() && r.starts[second] < TLX_SECOND) ++second;
  ASSERT_LT(second, r.starts.size());
  EXPECT_EQ(r.ends[second - 1], TLX_SECOND / 16);  // 1000 frames at 16 kHz
  EXPECT_EQ(r.starts[second], TLX_SECOND);
  EXPECT_EQ(r.ends.back(), TLX_SECOND + TLX_SECOND / 16);
  for (std::size_t i = 1; i < r.starts.size(); ++i) {
    if (i != second) {
      EXPECT_EQ(r.starts[i], r.ends[i - 1]) << i;  // no gaps, no overlaps
    }
  }
}

// A flush throws the filter's tail away: after it only the new stream comes out.
TEST_F(ResampleTest, AFlushDropsTheTail) {
  Harness h;
  h.push(0, 1000, 0.25f);
  const std::size_t before = h.received_buffers().samples.size();
  EXPECT_LT(before, 500u);  // the filter still holds the rest
  h.send(tlx_event_new_flush_start());
  h.send(tlx_event_new_flush_stop(TRUE));
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_TIME);
  h.send(tlx_event_new_segment(&segment));
  h.push(0, 1000, -0.5f, true);
  h.send(tlx_event_new_eos());
  const Received &r = h.received_buffers();
  ASSERT_EQ(r.samples.size(), before + 500);
  for (std::size_t n = before; n < r.samples.size(); ++n) ASSERT_NEAR(r.samples[n], -0.5f, 1e-6) << n;
  EXPECT_EQ(r.ends.back(), TLX_SECOND / 16);
}

}  // namespace
