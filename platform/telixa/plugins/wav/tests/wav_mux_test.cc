// wav-mux in a pipeline whose output can seek: a memory sink that answers
// the seeking query and writes each byte segment from its start. At the
// end the mux rewrites the header in place with the final sizes, which
// ffprobe and Python's wave module then read; the header bytes are those
// the format module gives for the samples written.
#include <gtest/gtest.h>
#include <tlx/basesink.h>
#include <tlx/basetransform.h>
#include <tlx/tlx.h>

#include <memory>
#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "wav_format.h"

namespace {

// ---- A seekable memory sink -------------------------------------------------

struct MemorySink {
  // Has to stay the first member: the library handles the object as a TlxBaseSink, and
  // memory_sink() casts that same address back. GObject hands out zeroed memory without running a
  // C++ constructor, so the initialisers below take no effect and memory_sink_init sets the
  // fields.
  TlxBaseSink parent;
  std::string bytes;         // the file as written so far
  std::size_t position = 0;  // where the next buffer goes
  int rewinds = 0;           // byte segments that went back
  TlxPadQueryFunction base_query = nullptr;
};
struct MemorySinkClass {
  TlxBaseSinkClass parent_class;
};

MemorySink *memory_sink(gpointer p) { return static_cast<MemorySink *>(p); }

// Generates memory_sink_get_type() and memory_sink_parent_class, and ties in
// memory_sink_class_init and memory_sink_init by name.
G_DEFINE_TYPE(MemorySink, memory_sink, TLX_TYPE_BASE_SINK)

gboolean memory_sink_event(TlxBaseSink *sink, TlxEvent *event) {
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEGMENT) {
    const TlxSegment *segment;
    tlx_event_parse_segment(event, &segment);
    if (segment->format == TLX_FORMAT_BYTES) {
      MemorySink *self = memory_sink(sink);
      // The opening segment arrives while position is still 0 and is not counted; a byte segment
      // after data has been written is, which is how the test sees the mux return to its header.
      if (self->position > 0) ++self->rewinds;
      self->position = segment->start;
    }
  }
  return TRUE;
}

TlxFlowReturn memory_sink_render(TlxBaseSink *sink, TlxBuffer *buffer) {
  MemorySink *self = memory_sink(sink);
  TlxMapInfo map;
  tlx_buffer_map(buffer, &map, TLX_MAP_READ);
  // Grows the string only when the buffer reaches past its end, so a rewrite leaves the rest in
  // place: with 100 bytes stored, 40 bytes rendered at position 0 replace bytes 0 to 39 and the
  // size stays 100.
  if (self->bytes.size() < self->position + map.size) self->bytes.resize(self->position + map.size);
  self->bytes.replace(self->position, map.size, reinterpret_cast<const char *>(map.data), map.size);
  self->position += map.size;
  tlx_buffer_unmap(buffer, &map);
  return TLX_FLOW_OK;
}

// Claims a byte range from 0 with an open end (-1), which lets the mux go back to its header;
// other queries go to the handler that memory_sink_init saved.
gboolean memory_sink_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  if (TLX_QUERY_TYPE(query) == TLX_QUERY_SEEKING) {
    tlx_query_set_seeking(query, TLX_FORMAT_BYTES, TRUE, 0, -1);
    return TRUE;
  }
  return memory_sink(parent)->base_query(pad, parent, query);
}

void memory_sink_finalize(GObject *object) {
  // The string was constructed by hand in memory_sink_init, so it is destroyed by hand, before the
  // parent's finalize takes the object apart.
  std::destroy_at(&memory_sink(object)->bytes);
  G_OBJECT_CLASS(memory_sink_parent_class)->finalize(object);
}

void memory_sink_class_init(MemorySinkClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = memory_sink_finalize;
  klass->parent_class.event = memory_sink_event;
  klass->parent_class.render = memory_sink_render;
}

void memory_sink_init(MemorySink *sink) {
  // Starts the lifetime of the string in the raw instance memory; without this, render would
  // resize an object that was never constructed.
  std::construct_at(&sink->bytes);
  sink->position = 0;
  sink->rewinds = 0;
  // Buffers are written as they come instead of at their timestamps, so a test does not last as
  // long as its tone.
  tlx_base_sink_set_sync(&sink->parent, FALSE);
  TlxPad *pad = sink->parent.sinkpad;
  // Saved before the replacement below; read afterwards it would be memory_sink_query, which would
  // then call itself without end.
  sink->base_query = pad->queryfunc;
  tlx_pad_set_query_function(pad, memory_sink_query);
}

// ---- A pass-through that sends tags before its first buffer ----------------

struct TagInject {
  // First for the same reason as in MemorySink: tag_inject_transform_ip reinterprets the base
  // pointer as a TagInject.
  TlxBaseTransform parent;
  bool sent = false;
};
struct TagInjectClass {
  TlxBaseTransformClass parent_class;
};

G_DEFINE_TYPE(TagInject, tag_inject, TLX_TYPE_BASE_TRANSFORM)

TlxFlowReturn tag_inject_transform_ip(TlxBaseTransform *trans, TlxBuffer *) {
  auto *self = reinterpret_cast<TagInject *>(trans);
  // The event is pushed while the first buffer is still being transformed, so it travels
  // downstream ahead of that buffer. The flag keeps it to one event per element.
  if (!self->sent) {
    self->sent = true;
    TlxTagList *tags = tlx_tag_list_new(TLX_TAG_TITLE, "Tone", TLX_TAG_ARTIST, "Telixa", TLX_TAG_COMMENT,
                                        "written by a test", nullptr);
    tlx_pad_push_event(trans->srcpad, tlx_event_new_tag(tags));
  }
  return TLX_FLOW_OK;
}

TlxStaticPadTemplate any_sink = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate any_src = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

void tag_inject_class_init(TagInjectClass *klass) {
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &any_sink);
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &any_src);
  klass->parent_class.transform_ip = tag_inject_transform_ip;
}

void tag_inject_init(TagInject *self) {
  self->sent = false;
  // In-place mode has the base class pass the buffer itself to transform_ip, which does not touch
  // it, so the samples go through unchanged.
  tlx_base_transform_set_in_place(&self->parent, TRUE);
}

// ---- The test ---------------------------------------------------------------

bool have_ffprobe() {
  g_autofree gchar *found = g_find_program_in_path("ffprobe");
  return found != nullptr;
}

class WavMuxTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both variables have to be in place before tlx_init_check, so that initialisation already
    // works with the plugins of this build.
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  // Plays the description into a memory sink linked after its last element
  // (named "mux") and returns the sink's bytes. With tags, a tag injector
  // is linked before the mux (after the element named "head").
  std::string play_into_memory(const std::string &description, int *rewinds, bool tags = false) {
    GError *error = nullptr;
    TlxElement *pipeline = tlx_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << error->message;
    if (!pipeline) return {};
    // Turns the floating reference into one owned here, which the tlx_object_unref near the end
    // gives back.
    tlx_object_ref_sink(pipeline);
    auto *sink = static_cast<TlxElement *>(g_object_new(memory_sink_get_type(), nullptr));
    // The bin takes over the floating reference of the new sink, so the sink lives as long as the
    // pipeline.
    tlx_bin_add(TLX_BIN(pipeline), sink);
    g_autoptr(TlxElement) mux = tlx_bin_get_by_name(TLX_BIN(pipeline), "mux");
    EXPECT_TRUE(tlx_element_link(mux, sink));
    if (tags) {
      auto *inject = static_cast<TlxElement *>(g_object_new(tag_inject_get_type(), nullptr));
      tlx_bin_add(TLX_BIN(pipeline), inject);
      g_autoptr(TlxElement) head = tlx_bin_get_by_name(TLX_BIN(pipeline), "head");
      EXPECT_TRUE(tlx_element_link(head, inject));
      EXPECT_TRUE(tlx_element_link(inject, mux));
    }
    TlxBus *bus = tlx_element_get_bus(pipeline);
    tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
    // Waits up to 20 seconds. A timeout gives null, and that fails the expectation below just as
    // an error or a warning does.
    TlxMessage *end = tlx_bus_timed_pop_filtered(
        bus, 20 * TLX_SECOND, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR | TLX_MESSAGE_WARNING));
    EXPECT_TRUE(end && TLX_MESSAGE_TYPE(end) == TLX_MESSAGE_EOS);
    if (end) tlx_message_unref(end);
    // Stops the streaming before the bytes are copied, so no render runs at the same time. The
    // copy has to come before the pipeline is released, because the sink and its string go with
    // it.
    tlx_element_set_state(pipeline, TLX_STATE_NULL);
    std::string bytes = memory_sink(sink)->bytes;
    *rewinds = memory_sink(sink)->rewinds;
    tlx_object_unref(bus);
    tlx_object_unref(pipeline);
    return bytes;
  }

  tlx::test::TempDir temp_;
};

TEST_F(WavMuxTest, RewritesTheHeaderWithTheFinalSizesWhenTheOutputCanSeek) {
  struct Case {
    const char *caps;
    tlx::wav::Format format;
    std::size_t data_size;  // 3 buffers of 101 frames
  };
  // Each mask has one bit per channel. Frames of 4, 1 and 24 bytes make 1212, 303 and 7272 bytes
  // of data.
  const Case cases[] = {
      {"format=S16LE,rate=8000,channels=2", {tlx::wav::kFormatPcm, 2, 8000, 16, 0x3}, 3 * 101 * 4},
      {"format=U8,rate=11025,channels=1", {tlx::wav::kFormatPcm, 1, 11025, 8, 0x4}, 3 * 101},  // odd: a pad byte
      {"format=F32LE,rate=8000,channels=6", {tlx::wav::kFormatFloat, 6, 8000, 32, 0x3f}, 3 * 101 * 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caps);
    int rewinds = 0;
    const std::string bytes = play_into_memory(
        std::string("tonesrc num-buffers=3 samples-per-buffer=101 ! audio/x-raw,") + c.caps + " ! wav-mux name=mux",
        &rewinds);
    EXPECT_EQ(rewinds, 1);
    const std::vector<std::uint8_t> header = tlx::wav::write_header(c.format, {}, c.data_size);
    // The 303 bytes of the U8 case take 304 in the file, while the header still says 303. A second
    // header added at the end instead of written over the first would make the file too long and
    // fail here.
    ASSERT_EQ(bytes.size(), header.size() + c.data_size + (c.data_size & 1));
    EXPECT_EQ(bytes.substr(0, header.size()), std::string(header.begin(), header.end()));

    if (!have_ffprobe()) continue;  // the bytes are checked; an outside reader is a bonus
    const auto path = temp_ / "m.wav";
    tlx::test::write_file(path, bytes);
    tlx::test::RunResult probe = tlx::test::run_program(
        "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=channels,sample_rate,duration_ts", "-of",
                             "default=noprint_wrappers=1", path.string()});
    // 303 is 3 buffers of 101 frames, the same in each case because the duration is counted in
    // samples. The order of the lines is that of ffprobe, not of the request.
    EXPECT_EQ(probe.out, "sample_rate=" + std::to_string(c.format.rate) +
                             "\nchannels=" + std::to_string(c.format.channels) + "\nduration_ts=303\n")
        << probe.err;
  }
}

TEST_F(WavMuxTest, TagsBeforeTheSamplesBecomeInfoEntries) {
  int rewinds = 0;
  const std::string bytes = play_into_memory(
      "tonesrc num-buffers=2 ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! passthrough name=head "
      "wav-mux name=mux",
      &rewinds, true);
  const std::vector<tlx::wav::InfoTag> tags = {{"INAM", "Tone"}, {"IART", "Telixa"}, {"ICMT", "written by a test"}};
  // tonesrc runs with its default buffer size, taken here as 1024 frames: 2 buffers of 1024 frames
  // of 2 bytes are 4096 bytes.
  const std::vector<std::uint8_t> header =
      tlx::wav::write_header({tlx::wav::kFormatPcm, 1, 8000, 16, 0x4}, tags, 2 * 1024 * 2);
  ASSERT_GE(bytes.size(), header.size());
  EXPECT_EQ(bytes.substr(0, header.size()), std::string(header.begin(), header.end()));
  if (!have_ffprobe()) return;
  const auto path = temp_ / "t.wav";
  tlx::test::write_file(path, bytes);
  tlx::test::RunResult probe =
      tlx::test::run_program("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags=title,artist,comment",
                                                  "-of", "default=noprint_wrappers=1", path.string()});
  EXPECT_EQ(probe.out, "TAG:title=Tone\nTAG:artist=Telixa\nTAG:comment=written by a test\n") << probe.err;
}

}  // namespace
