// Buffers per second from a test source to a null sink, directly and through
// a pass-through, run to end of stream as a program would. The streaming
// happens on other threads, so the rates are per wall-clock second.
#include <benchmark/benchmark.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kBuffers = 20000;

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

void run(benchmark::State &state, const char *middle) {
  std::string description = "testsrc size=" + std::to_string(state.range(0)) + " num-buffers=" +
                            std::to_string(kBuffers) + " ! " + middle + "nullsink";
  for (auto _ : state) {
    if (!play_to_end(description)) state.SkipWithError("the pipeline failed");
  }
  state.SetItemsProcessed(state.iterations() * kBuffers);
  state.SetBytesProcessed(state.iterations() * kBuffers * state.range(0));
}

void BM_SourceToSink(benchmark::State &state) { run(state, ""); }
void BM_SourceThroughPassThroughToSink(benchmark::State &state) { run(state, "passthrough ! "); }
void BM_SourceThroughQueueToSink(benchmark::State &state) { run(state, "queue ! "); }

BENCHMARK(BM_SourceToSink)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceThroughPassThroughToSink)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceThroughQueueToSink)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  setenv("TLX_PLUGIN_PATH", TLX_PLUGIN_BUILD_DIR, 0);
  tlx_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
