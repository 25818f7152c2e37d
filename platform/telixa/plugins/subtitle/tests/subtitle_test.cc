/*
 * Lets a test thread check what a pipeline delivered on its streaming threads. The sink's render
 * and event callbacks write into a Record under its lock, and each end of stream wakes whoever
 * waits on it. A suite calls use_plugins before it makes elements; a test then builds pipeline_
 * around a sink from make_cue_sink, pauses it and plays it. TearDown stops the pipeline while the
 * fixture's Record still exists, since the sink holds only a plain pointer to it.
 */
#include "subtitle_test.h"

#include <tlx/basesink.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace tlx::srt::test {

std::ostream &operator<<(std::ostream &out, const Shown &shown) {
  out << "{" << shown.pts << " +" << shown.duration << " \"";
  // Control bytes by their value, so that a stray carriage return shows.
  for (unsigned char c : shown.text) {
    // Bytes of UTF-8 characters are escaped too: a carriage return prints as \x0d, a newline as
    // \x0a.
    if (c >= 32 && c < 127) {
      out << c;
    } else {
      g_autofree gchar *code = g_strdup_printf("\\x%02x", c);
      out << code;
    }
  }
  return out << "\"}";
}

int Record::ends_now() {
  std::lock_guard<std::mutex> hold(lock);
  return ends;
}

bool Record::wait_for_end(int before) {
  std::unique_lock<std::mutex> hold(lock);
  // Comparing with a count taken earlier means an end that arrived before this call still
  // satisfies the wait.
  return changed.wait_for(hold, std::chrono::seconds(10), [&] { return ends > before; });
}

Shown from(TlxClockTime start, Shown cue) {
  // The end is worked out before pts is overwritten: kTwo (3000 ms + 2000 ms) from 4000 ms lasts
  // 1000 ms. start must not lie past the cue's end, as the times are unsigned and would wrap.
  cue.duration = cue.pts + cue.duration - start;
  cue.pts = start;
  return cue;
}

Shown until(TlxClockTime stop, Shown cue) {
  cue.duration = stop - cue.pts;
  return cue;
}

void PipelineTest::use_plugins(std::initializer_list<const char *> modules) {
  namespace fs = std::filesystem;
  // Static, so the links and the registry stay on disk until the program exits.
  static tlx::test::TempDir dir;
  const fs::path plugins = dir.path() / "plugins";
  fs::create_directories(plugins);
  for (const char *module : modules) fs::create_symlink(module, plugins / fs::path(module).filename());
  // The environment has to be in place before tlx_init_check, which starts the library.
  setenv("TLX_PLUGIN_PATH", plugins.c_str(), 1);
  setenv("TLX_REGISTRY", (dir.path() / "registry.bin").c_str(), 1);
  setenv("TLX_REGISTRY_FORK", "no", 1);
  ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
}

void PipelineTest::TearDown() {
  // A test that ended before building anything has nothing to stop.
  if (!pipeline_) return;
  tlx_element_set_state(pipeline_, TLX_STATE_NULL);
  // The messages left hold the elements, which hold the bus.
  g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
  while (TlxMessage *left = tlx_bus_pop(bus)) tlx_message_unref(left);
  tlx_object_unref(pipeline_);
}

void PipelineTest::pause() {
  tlx_element_set_state(pipeline_, TLX_STATE_PAUSED);
  ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
}

void PipelineTest::play_to_end(int ends_before) {
  tlx_element_set_state(pipeline_, TLX_STATE_PLAYING);
  ASSERT_TRUE(record_.wait_for_end(ends_before)) << "no end of stream";
}

}  // namespace tlx::srt::test

namespace {

using tlx::srt::test::Record;

struct CueSink {
  TlxBaseSink parent;
  Record *record;
};
struct CueSinkClass {
  TlxBaseSinkClass parent_class;
};

CueSink *cue_sink(gpointer p) { return static_cast<CueSink *>(p); }

G_DEFINE_TYPE(CueSink, cue_sink, TLX_TYPE_BASE_SINK)

TlxFlowReturn cue_render(TlxBaseSink *sink, TlxBuffer *buffer) {
  Record *r = cue_sink(sink)->record;
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  std::lock_guard<std::mutex> hold(r->lock);
  r->log.emplace_back("buffer");
  r->shown.push_back({buffer->pts, buffer->duration, std::string(reinterpret_cast<char *>(map.data), map.size)});
  tlx_buffer_unmap(buffer, &map);
  return TLX_FLOW_OK;
}

gboolean cue_event(TlxBaseSink *sink, TlxEvent *event) {
  Record *r = cue_sink(sink)->record;
  std::lock_guard<std::mutex> hold(r->lock);
  r->log.emplace_back(tlx_event_type_get_name(TLX_EVENT_TYPE(event)));
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_SEGMENT: {
      const TlxSegment *segment;
      tlx_event_parse_segment(event, &segment);
      // Copied by value, because the parsed pointer refers to memory of the event.
      r->segments.push_back(*segment);
      r->segment_seqnums.push_back(tlx_event_get_seqnum(event));
      break;
    }
    // Only the cues are dropped; log, segments and ends keep growing across seeks, so tests
    // compare them with earlier counts.
    case TLX_EVENT_FLUSH_STOP: r->shown.clear(); break;
    case TLX_EVENT_EOS:
      ++r->ends;
      r->changed.notify_all();
      break;
    default: break;
  }
  return TRUE;
}

void cue_sink_class_init(CueSinkClass *klass) {
  static TlxStaticPadTemplate sink_template =
      TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("text/x-raw"));
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &sink_template);
  klass->parent_class.render = cue_render;
  klass->parent_class.event = cue_event;
}

void cue_sink_init(CueSink *) {}

}  // namespace

TlxElement *tlx::srt::test::make_cue_sink(Record *record) {
  auto *sink = static_cast<CueSink *>(g_object_new(cue_sink_get_type(), nullptr));
  sink->record = record;
  tlx_base_sink_set_sync(&sink->parent, FALSE);
  return TLX_ELEMENT(sink);
}
