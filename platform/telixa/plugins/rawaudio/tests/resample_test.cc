// The resample element in a pipeline built here: what it tells the rest of
// the pipeline about the delay its filter adds.
#include <gtest/gtest.h>
#include <tlx/audio/audio_resample.h>
#include <tlx/tlx.h>

#include <string>

namespace {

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

}  // namespace
