/*
 * Builds three elements on the library's base source, sink and transform classes, each of which
 * calls back into the functions set in the matching class_init. The factories at the end create an
 * object and then fill in the settings those callbacks read, so a source or sink has to come from
 * its factory before it is used. Bytes numbered by the source can pass through the doubler, which
 * writes each one twice, to the sink, which copies what arrives into a SinkRecord. The test owns
 * that record and must keep it alive as long as the sink; the callbacks that write to it hold its
 * mutex.
 */
#include "test_elements.h"

#include <cstring>

namespace tlx::test {

// The library's text is copied into a std::string so that it can be freed here; the caps stay the
// caller's.
std::string caps_text(const TlxCaps *caps) {
  gchar *text = tlx_caps_to_string(caps);
  std::string result = text;
  g_free(text);
  return result;
}

}  // namespace tlx::test

namespace {

using tlx::test::SinkRecord;
using tlx::test::SourceSetup;

// ---- Source -------------------------------------------------------------------

TlxStaticPadTemplate source_template =
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("test/a"));

// The parent comes first, so a pointer to the base object is also a pointer to this struct.
// GObject hands out zeroed memory and runs no C++ constructors, which is why the setup is a
// pointer, created in make_test_source and deleted in finalize.
struct TestSource {
  TlxBaseSrc parent;
  SourceSetup *setup;
};
struct TestSourceClass {
  TlxBaseSrcClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TestSource, test_source, TLX_TYPE_BASE_SRC)

static TlxCaps *test_source_get_caps(TlxBaseSrc *src) {
  // The offer is parsed anew on each call, so every caller gets caps of its own.
  return tlx_caps_from_string(reinterpret_cast<TestSource *>(src)->setup->offer.c_str());
}

// Truncating comes first, so that index 0 is the one structure left to fix. With n in [1, 100], a
// want_n of 40 gives 40 and one of 150 gives 100; zero leaves n to tlx_caps_fixate. Each step may
// return other caps than it was given, hence the reassignments, and the caps are made writable
// before a field is changed.
static TlxCaps *test_source_fixate(TlxBaseSrc *src, TlxCaps *caps) {
  int want = reinterpret_cast<TestSource *>(src)->setup->want_n;
  caps = tlx_caps_truncate(caps);
  if (want > 0) {
    caps = tlx_caps_make_writable(caps);
    tlx_structure_fixate_field_nearest_int(tlx_caps_get_structure(caps, 0), "n", want);
  }
  return tlx_caps_fixate(caps);
}

// Byte i of buffer k is k * 16 + i (mod 256).
static TlxFlowReturn test_source_fill(TlxBaseSrc *, guint64 offset, TlxBuffer *buffer) {
  TlxMapInfo map;
  tlx_buffer_map(buffer, &map, TLX_MAP_WRITE);
  // Byte 3 of buffer 1 is 1 * 16 + 3 = 19. With 16-byte buffers the values run on from one buffer
  // to the next, and buffer 16 starts at 0 again.
  for (gsize i = 0; i < map.size; ++i) map.data[i] = static_cast<guint8>(offset * 16 + i);
  tlx_buffer_unmap(buffer, &map);
  return TLX_FLOW_OK;
}

// The setup is deleted first, because the parent's finalize ends the object's life and must come
// last.
static void test_source_finalize(GObject *object) {
  delete reinterpret_cast<TestSource *>(object)->setup;
  G_OBJECT_CLASS(test_source_parent_class)->finalize(object);
}

static void test_source_class_init(TestSourceClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = test_source_finalize;
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &source_template);
  TlxBaseSrcClass *src_class = TLX_BASE_SRC_CLASS(klass);
  src_class->get_caps = test_source_get_caps;
  src_class->fixate = test_source_fixate;
  src_class->fill = test_source_fill;
}

// The setup cannot be given here, since g_object_new passes none; the pointer stays null until
// make_test_source assigns it.
static void test_source_init(TestSource *) {}

// ---- Sink -----------------------------------------------------------------------

namespace {

// The sink owns accept, a pointer for the same reason as the source's setup, and deletes it in
// finalize, which leaves record alone.
struct TestSink {
  TlxBaseSink parent;
  std::string *accept;
  gboolean refuse;
  SinkRecord *record;  // borrowed
};
struct TestSinkClass {
  TlxBaseSinkClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TestSink, test_sink, TLX_TYPE_BASE_SINK)

static TlxCaps *test_sink_get_caps(TlxBaseSink *sink, TlxCaps *filter) {
  TlxCaps *caps = tlx_caps_from_string(reinterpret_cast<TestSink *>(sink)->accept->c_str());
  // Without a filter the full accepted caps are returned; with one, just the part common to both.
  if (!filter) return caps;
  TlxCaps *filtered = tlx_caps_intersect_full(filter, caps, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(caps);
  return filtered;
}

static gboolean test_sink_set_caps(TlxBaseSink *sink, TlxCaps *caps) {
  auto *self = reinterpret_cast<TestSink *>(sink);
  std::lock_guard<std::mutex> hold(self->record->lock);
  // The caps are recorded before the answer is given, so refused caps show up in the record too.
  self->record->caps.push_back(tlx::test::caps_text(caps));
  return !self->refuse;
}

static gboolean test_sink_event(TlxBaseSink *sink, TlxEvent *event) {
  auto *self = reinterpret_cast<TestSink *>(sink);
  std::lock_guard<std::mutex> hold(self->record->lock);
  // Render adds "buffer" to this same list, so a test can see where an event fell between the
  // buffers.
  self->record->events.push_back(tlx_event_type_get_name(TLX_EVENT_TYPE(event)));
  return TRUE;
}

static TlxFlowReturn test_sink_render(TlxBaseSink *sink, TlxBuffer *buffer) {
  auto *self = reinterpret_cast<TestSink *>(sink);
  TlxCaps *caps = tlx_pad_get_current_caps(sink->sinkpad);
  TlxMapInfo map;
  tlx_buffer_map(buffer, &map, TLX_MAP_READ);
  // The time is read before the lock is taken, so waiting for a test that holds the mutex does not
  // make the buffer look late.
  TlxClockTime now = tlx_element_get_current_running_time(TLX_ELEMENT(sink));
  // One lock covers all the entries for a buffer, so index k means the same buffer in data, pts,
  // rendered_at and caps_at_buffer. The bytes are copied because the mapping ends below, and a pad
  // without caps is recorded as "NULL".
  std::lock_guard<std::mutex> hold(self->record->lock);
  self->record->caps_at_buffer.push_back(caps ? tlx::test::caps_text(caps) : "NULL");
  self->record->data.emplace_back(map.data, map.data + map.size);
  self->record->pts.push_back(buffer->pts);
  self->record->rendered_at.push_back(now);
  self->record->events.push_back("buffer");
  tlx_buffer_unmap(buffer, &map);
  if (caps) tlx_caps_unref(caps);
  return TLX_FLOW_OK;
}

static void test_sink_finalize(GObject *object) {
  delete reinterpret_cast<TestSink *>(object)->accept;
  G_OBJECT_CLASS(test_sink_parent_class)->finalize(object);
}

static void test_sink_class_init(TestSinkClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = test_sink_finalize;
  TlxBaseSinkClass *sink_class = TLX_BASE_SINK_CLASS(klass);
  sink_class->get_caps = test_sink_get_caps;
  sink_class->set_caps = test_sink_set_caps;
  sink_class->event = test_sink_event;
  sink_class->render = test_sink_render;
}

static void test_sink_init(TestSink *) {}

// ---- Doubler ----------------------------------------------------------------------

namespace {

TlxStaticPadTemplate doubler_sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("test/a, n=(int)[ 1, 100 ]"));
TlxStaticPadTemplate doubler_src_template =
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("test/b, n=(int)[ 1, 100 ]"));

struct Doubler {
  TlxBaseTransform parent;
  gsize unit_b;
};
struct DoublerClass {
  TlxBaseTransformClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(Doubler, doubler, TLX_TYPE_BASE_TRANSFORM)

// Any n converts to any n; the media type changes side.
static TlxCaps *doubler_transform_caps(TlxBaseTransform *, TlxPadDirection direction, TlxCaps *, TlxCaps *filter) {
  // The direction tells which side the given caps are on: from the sink side the answer is
  // "test/b", from the other "test/a". The caps themselves are not looked at, so a fixed n on one
  // side does not narrow n on the other.
  TlxCaps *other = tlx_caps_from_string(direction == TLX_PAD_SINK ? "test/b, n=(int)[ 1, 100 ]"
                                                                  : "test/a, n=(int)[ 1, 100 ]");
  if (!filter) return other;
  TlxCaps *filtered = tlx_caps_intersect_full(filter, other, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(other);
  return filtered;
}

// A "test/a" unit is one byte and a "test/b" unit is unit_b bytes, so 16 bytes in are 16 units, or
// 32 bytes out at the default of 2.
static gboolean doubler_get_unit_size(TlxBaseTransform *trans, TlxCaps *caps, gsize *size) {
  bool is_b = tlx_structure_has_name(tlx_caps_get_structure(caps, 0), "test/b");
  *size = is_b ? reinterpret_cast<Doubler *>(trans)->unit_b : 1;
  return TRUE;
}

static TlxFlowReturn doubler_transform(TlxBaseTransform *, TlxBuffer *inbuf, TlxBuffer *outbuf) {
  TlxMapInfo in, out;
  tlx_buffer_map(inbuf, &in, TLX_MAP_READ);
  tlx_buffer_map(outbuf, &out, TLX_MAP_WRITE);
  // The second condition keeps both writes inside the output. Input 1, 2 becomes 1, 1, 2, 2; with
  // room for three bytes the loop stops after the first pair. The factor of two is fixed and does
  // not follow unit_b.
  for (gsize i = 0; i < in.size && 2 * i + 1 < out.size; ++i) out.data[2 * i] = out.data[2 * i + 1] = in.data[i];
  tlx_buffer_unmap(outbuf, &out);
  tlx_buffer_unmap(inbuf, &in);
  return TLX_FLOW_OK;
}

static void doubler_class_init(DoublerClass *klass) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &doubler_sink_template);
  tlx_element_class_add_static_pad_template(element_class, &doubler_src_template);
  TlxBaseTransformClass *trans_class = TLX_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = doubler_transform_caps;
  trans_class->get_unit_size = doubler_get_unit_size;
  trans_class->transform = doubler_transform;
}

// This default holds until make_doubler sets the caller's value.
static void doubler_init(Doubler *self) { self->unit_b = 2; }

namespace tlx::test {

TlxElement *make_test_source(const SourceSetup &setup) {
  auto *src = static_cast<TestSource *>(g_object_new(test_source_get_type(), nullptr));
  // The setup is copied, so the caller's may change or go away afterwards. It must be in place
  // before the element negotiates, as get_caps and fixate read it without a null check.
  src->setup = new SourceSetup(setup);
  tlx_base_src_set_blocksize(TLX_BASE_SRC(src), setup.blocksize);
  // These are variable arguments, so the types of the two fields have to match those of the
  // properties: a gint and a 64-bit time.
  g_object_set(src, "num-buffers", setup.num_buffers, "buffer-duration", setup.buffer_duration, nullptr);
  return TLX_ELEMENT(src);
}

// The accept text is copied, while record is kept as a bare pointer to the caller's object.
TlxElement *make_test_sink(const std::string &accept, bool refuse, SinkRecord *record) {
  auto *sink = static_cast<TestSink *>(g_object_new(test_sink_get_type(), nullptr));
  sink->accept = new std::string(accept);
  sink->refuse = refuse;
  sink->record = record;
  return TLX_ELEMENT(sink);
}

// The unit size changes what doubler_get_unit_size reports, not what is written: with 3, four
// input bytes count as 12 output bytes, but doubler_transform fills 8.
TlxElement *make_doubler(gsize unit_b) {
  auto *doubler = static_cast<Doubler *>(g_object_new(doubler_get_type(), nullptr));
  doubler->unit_b = unit_b;
  return TLX_ELEMENT(doubler);
}

}  // namespace tlx::test
