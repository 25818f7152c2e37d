// What monitoring adds to one push, in one process: a source pad pushing
// the same buffer into a sink pad that drops it, with no tracer, with a
// tracer whose hook does nothing (taking a time stamp or not), and with a
// validation runner whose pad monitor checks every push. The differences
// are the tracer dispatch, the time stamp and the pad monitor's check, in
// ns per push.
#include <benchmark/benchmark.h>
#include <tlx/tlx.h>
#include <tlx/qa/monitor.h>
#include <tlx/qa/qa.h>

namespace {

// A linked source and sink pad, the stream started with raw caps and a
// segment, as a pad monitor sees an element's output.
struct LinkedPads {
  LinkedPads() {
    static TlxStaticPadTemplate src_template =
        TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("audio/x-raw"));
    src = TLX_PAD(tlx_object_ref_sink(tlx_pad_new_from_static_template(&src_template, "src")));
    sink = TLX_PAD(tlx_object_ref_sink(tlx_pad_new("sink", TLX_PAD_SINK)));
    tlx_pad_set_chain_function(sink, [](TlxPad *, TlxObject *, TlxBuffer *buffer) {
      tlx_buffer_unref(buffer);
      return TLX_FLOW_OK;
    });
    tlx_pad_set_event_function(sink, [](TlxPad *, TlxObject *, TlxEvent *event) -> gboolean {
      tlx_event_unref(event);
      return TRUE;
    });
    tlx_pad_set_active(src, TRUE);
    tlx_pad_set_active(sink, TRUE);
    tlx_pad_link(src, sink);
  }
  ~LinkedPads() {
    tlx_object_unref(src);
    tlx_object_unref(sink);
  }
  void start() {
    tlx_pad_push_event(src, tlx_event_new_stream_start("s"));
    TlxCaps *caps = tlx_caps_from_string("audio/x-raw, rate=8000");
    tlx_pad_push_event(src, tlx_event_new_caps(caps));
    tlx_caps_unref(caps);
    TlxSegment segment;
    tlx_segment_init(&segment, TLX_FORMAT_TIME);
    tlx_pad_push_event(src, tlx_event_new_segment(&segment));
  }
  TlxPad *src;
  TlxPad *sink;
};

// Pushes one buffer again and again, with rising times.
void push_loop(benchmark::State &state, LinkedPads &pads) {
  pads.start();
  TlxBuffer *buffer = tlx_buffer_new_allocate(64);
  TlxClockTime pts = 0;
  for (auto _ : state) {
    TLX_BUFFER_PTS(buffer) = pts++;  // the sink has dropped its reference: the buffer is writable again
    tlx_buffer_ref(buffer);
    if (tlx_pad_push(pads.src, buffer) != TLX_FLOW_OK) {
      state.SkipWithError("the push failed");
      break;
    }
  }
  tlx_buffer_unref(buffer);
  state.SetItemsProcessed(state.iterations());
}

void empty_hook(TlxTracer *, guint64, TlxPad *, TlxBuffer *) {}

GType empty_tracer_type() {
  static GType type = g_type_register_static_simple(TLX_TYPE_TRACER, "QaBenchEmptyTracer", sizeof(TlxTracerClass),
                                                    nullptr, sizeof(TlxTracer), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// Runs before any tracer exists in the process.
void BM_PushNoTracer(benchmark::State &state) {
  LinkedPads pads;
  push_loop(state, pads);
}

void BM_PushEmptyHook(benchmark::State &state, TlxTracerHookFlags flags) {
  LinkedPads pads;
  auto *tracer = TLX_TRACER(tlx_object_ref_sink(g_object_new(empty_tracer_type(), nullptr)));
  tlx_tracing_register_hook_full(tracer, "pad-push-pre", G_CALLBACK(empty_hook), flags);
  push_loop(state, pads);
  tlx_object_unref(tracer);
}

void BM_PushPadMonitor(benchmark::State &state) {
  LinkedPads pads;
  TlxQaRunner *runner = tlx_qa_runner_new();
  TlxQaMonitor *monitor = tlx_qa_monitor_factory_create(TLX_OBJECT(pads.src), runner, nullptr);
  push_loop(state, pads);
  if (tlx_qa_runner_exit(runner, FALSE) != 0) state.SkipWithError("the monitor reported an issue");
  g_object_unref(monitor);
  g_object_unref(runner);
}

BENCHMARK(BM_PushNoTracer);
BENCHMARK_CAPTURE(BM_PushEmptyHook, timed, TLX_TRACER_HOOK_FLAG_NONE);
BENCHMARK_CAPTURE(BM_PushEmptyHook, untimed, TLX_TRACER_HOOK_FLAG_NO_TIMESTAMP);
BENCHMARK(BM_PushPadMonitor);

}  // namespace

int main(int argc, char **argv) {
  tlx_init(nullptr, nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
