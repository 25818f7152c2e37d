// The framework's push path per buffer, side by side with a plain C++ loop
// that allocates, fills and hands on the same buffers by direct calls:
// "testsrc ! nullsink" and "testsrc ! passthrough ! nullsink" at 64 and
// 4096 bytes, run to end of stream as a program would. Each iteration runs
// the pipeline and then the plain loop over the same number of buffers;
// the counters give both costs per buffer and their ratio (goal: at most
// 3). A queue's thread hand-over is measured too, without a goal. Last, a
// synchronised sink playing six buffers of 100 ms takes their duration in
// wall time at rate 1 and half of it at rate 2 (counter "wall_s").
#include <benchmark/benchmark.h>
#include <tlx/tlx.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kBuffers = 100000;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Plays the description to its end of stream; false on an error.
bool play_to_end(const std::string &description) {
  TlxElement *pipeline = tlx_parse_launch(description.c_str(), nullptr);
  if (!pipeline) return false;
  tlx_object_ref_sink(pipeline);
  TlxBus *bus = tlx_element_get_bus(pipeline);
  tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
  TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 60 * TLX_SECOND,
                                               static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
  bool ok = end && TLX_MESSAGE_TYPE(end) == TLX_MESSAGE_EOS;
  if (end) tlx_message_unref(end);
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  tlx_object_unref(bus);
  tlx_object_unref(pipeline);
  return ok;
}

// The consumer of the plain loop: looks at the buffer as a sink would and
// drops it. Not inlined, so the hand-over is a real call.
[[gnu::noinline]] void consume(TlxBuffer *buffer, guint64 *seen) {
  *seen += buffer->pts + tlx_buffer_get_size(buffer);
  tlx_buffer_unref(buffer);
}

// The same buffers as the test source makes (filled with the low byte of
// their number, numbered and timed), handed on by a direct call.
double plain_loop(gsize size) {
  guint64 seen = 0;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kBuffers; ++i) {
    TlxBuffer *buffer = tlx_buffer_new_allocate(size);
    TlxMapInfo map;
    tlx_buffer_map(buffer, &map, TLX_MAP_WRITE);
    memset(map.data, i & 0xff, map.size);
    tlx_buffer_unmap(buffer, &map);
    buffer->pts = static_cast<TlxClockTime>(i);
    buffer->offset = static_cast<guint64>(i);
    consume(buffer, &seen);
  }
  benchmark::DoNotOptimize(seen);
  return seconds_since(start);
}

void run(benchmark::State &state, const char *middle) {
  gsize size = static_cast<gsize>(state.range(0));
  std::string description =
      "testsrc size=" + std::to_string(size) + " num-buffers=" + std::to_string(kBuffers) + " ! " + middle + "nullsink";
  double pipeline_seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (!play_to_end(description)) state.SkipWithError("the pipeline failed");
    pipeline_seconds += seconds_since(start);
    state.PauseTiming();
    plain_seconds += plain_loop(size);
    state.ResumeTiming();
  }
  double buffers = static_cast<double>(state.iterations()) * kBuffers;
  state.counters["ns_per_buffer"] = pipeline_seconds / buffers * 1e9;
  state.counters["plain_ns_per_buffer"] = plain_seconds / buffers * 1e9;
  state.counters["x_plain"] = pipeline_seconds / plain_seconds;
  state.SetItemsProcessed(state.iterations() * kBuffers);
}

void BM_SourceToSink(benchmark::State &state) { run(state, ""); }
void BM_SourceThroughPassThroughToSink(benchmark::State &state) { run(state, "passthrough ! "); }
void BM_SourceThroughQueueToSink(benchmark::State &state) { run(state, "queue ! "); }

// Six 100 ms buffers through a synchronised sink at the rate given in
// tenths (10: rate 1, 20: rate 2), from the start to end of stream.
void BM_SynchronisedSinkAtRate(benchmark::State &state) {
  gdouble rate = static_cast<gdouble>(state.range(0)) / 10.0;
  double wall = 0;
  for (auto _ : state) {
    TlxElement *pipeline =
        tlx_parse_launch("testsrc num-buffers=6 buffer-duration=100000000 size=64 ! nullsink sync=true", nullptr);
    tlx_object_ref_sink(pipeline);
    TlxBus *bus = tlx_element_get_bus(pipeline);
    tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
    tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE);
    tlx_element_seek(pipeline, rate, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 0, TLX_SEEK_TYPE_NONE, -1);
    tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE);
    Clock::time_point start = Clock::now();
    tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
    TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 60 * TLX_SECOND,
                                                 static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    wall += seconds_since(start);
    if (!end || TLX_MESSAGE_TYPE(end) != TLX_MESSAGE_EOS) state.SkipWithError("the pipeline failed");
    if (end) tlx_message_unref(end);
    tlx_element_set_state(pipeline, TLX_STATE_NULL);
    tlx_object_unref(bus);
    tlx_object_unref(pipeline);
  }
  state.counters["wall_s"] = wall / static_cast<double>(state.iterations());
  state.counters["expected_s"] = 0.6 / rate;
}

BENCHMARK(BM_SourceToSink)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceThroughPassThroughToSink)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceThroughQueueToSink)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SynchronisedSinkAtRate)->Arg(10)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  setenv("TLX_PLUGIN_PATH", TLX_PLUGIN_BUILD_DIR, 0);
  tlx_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
