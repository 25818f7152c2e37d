// Seeking in the readers, in this process: a test file source that seeks
// in bytes (flushing, with a byte segment after each seek) feeds type
// finding and a reader, and a recording sink keeps what reaches it. The
// readers turn time seeks into byte seeks at a unit's start (audio: the
// sample at the time with the accurate flag), announce the new segment,
// and answer the duration and seeking queries. The same pipeline shows
// that type finding announces the type before any data goes on. The file
// source does the same for a regular file, and reads a FIFO as a stream.
#include <gtest/gtest.h>
#include <tlx/basesink.h>
#include <tlx/tlx.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::run_program;
using tlx::test::RunResult;

// ---- A file source that seeks in bytes ---------------------------------------

TlxStaticPadTemplate any_src = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate any_sink = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

// Blocks of a prime size, so that units are cut between blocks.
constexpr std::size_t kBlock = 37;

// The block the test source is pushing, while it is: the address of its
// bytes and its offset. A buffer that reaches the sink with both went on
// without a copy. The address alone does not tell: a reader that copied
// what it needs and dropped the block may get the block's freed memory
// for the copy, but the copy does not carry the block's offset.
std::atomic<const void *> in_flight{nullptr};
std::atomic<std::uint64_t> in_flight_offset{TLX_BUFFER_OFFSET_NONE};

struct TestByteSrc {
  TlxElement parent;
  TlxPad *srcpad;
  std::string bytes;         // the whole file (built in init, destroyed in finalize)
  std::uint64_t offset;      // next byte to push (backwards: after the next block); under the object lock
  std::uint64_t low;         // backwards: the first byte of the segment
  std::uint64_t high;        // forwards: the byte after the segment
  bool backwards;            // blocks go out from the end, each with its offset
  std::size_t block;         // bytes per buffer
  bool need_segment;
  bool ended;
};
struct TestByteSrcClass {
  TlxElementClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TestByteSrc, test_byte_src, TLX_TYPE_ELEMENT)

namespace {

void push_segment(TestByteSrc *src, std::uint64_t start) {
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_BYTES);
  segment.start = segment.time = segment.position = start;
  tlx_pad_push_event(src->srcpad, tlx_event_new_segment(&segment));
}

void src_loop(gpointer data) {
  auto *src = static_cast<TestByteSrc *>(data);
  TLX_OBJECT_LOCK(src);
  const bool segment = src->need_segment;
  src->need_segment = false;
  std::uint64_t offset = src->offset;
  std::size_t n = 0;
  if (src->backwards) {
    n = offset > src->low ? static_cast<std::size_t>(std::min<std::uint64_t>(src->block, offset - src->low)) : 0;
    offset -= n;
    src->offset = offset;
  } else {
    const std::uint64_t end = std::min<std::uint64_t>(src->high, src->bytes.size());
    n = offset < end ? static_cast<std::size_t>(std::min<std::uint64_t>(src->block, end - offset)) : 0;
    src->offset += n;
  }
  TLX_OBJECT_UNLOCK(src);
  if (segment) push_segment(src, offset);
  if (n == 0) {
    tlx_pad_push_event(src->srcpad, tlx_event_new_eos());
    tlx_pad_pause_task(src->srcpad);
    return;
  }
  TlxBuffer *buffer = tlx_buffer_new_memdup(src->bytes.data() + offset, n);
  buffer->offset = offset;
  TlxMapInfo map;
  if (tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    in_flight = map.data;
    in_flight_offset = offset;
    tlx_buffer_unmap(buffer, &map);
  }
  const TlxFlowReturn ret = tlx_pad_push(src->srcpad, buffer);
  in_flight = nullptr;
  in_flight_offset = TLX_BUFFER_OFFSET_NONE;
  if (ret != TLX_FLOW_OK) tlx_pad_pause_task(src->srcpad);
}

bool byte_seek(TestByteSrc *src, TlxEvent *event) {
  gdouble rate;
  TlxFormat format;
  TlxSeekFlags flags;
  TlxSeekType start_type, stop_type;
  gint64 start, stop;
  tlx_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != TLX_FORMAT_BYTES || (rate != 1.0 && rate != -1.0) || start_type != TLX_SEEK_TYPE_SET || start < 0) {
    return false;
  }
  if (rate < 0 && (stop_type != TLX_SEEK_TYPE_SET || stop < start)) return false;
  tlx_pad_push_event(src->srcpad, tlx_event_new_flush_start());
  tlx_pad_pause_task(src->srcpad);
  TLX_OBJECT_LOCK(src);
  src->backwards = rate < 0;
  src->low = static_cast<std::uint64_t>(start);
  src->high = stop_type == TLX_SEEK_TYPE_SET && stop >= 0 ? static_cast<std::uint64_t>(stop) : G_MAXUINT64;
  src->offset = rate < 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(stop), src->bytes.size())
                         : static_cast<std::uint64_t>(start);
  src->need_segment = true;
  TLX_OBJECT_UNLOCK(src);
  tlx_pad_push_event(src->srcpad, tlx_event_new_flush_stop(TRUE));
  tlx_pad_start_task(src->srcpad, src_loop, src, nullptr);
  return true;
}

gboolean src_event(TlxPad *, TlxObject *parent, TlxEvent *event) {
  const bool handled = TLX_EVENT_TYPE(event) == TLX_EVENT_SEEK && byte_seek(reinterpret_cast<TestByteSrc *>(parent), event);
  tlx_event_unref(event);
  return handled;
}

gboolean src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  if (TLX_QUERY_TYPE(query) == TLX_QUERY_DURATION) {
    TlxFormat format;
    tlx_query_parse_duration(query, &format, nullptr);
    if (format != TLX_FORMAT_BYTES) return FALSE;
    auto *src = reinterpret_cast<TestByteSrc *>(parent);
    tlx_query_set_duration(query, format, static_cast<gint64>(src->bytes.size()));
    return TRUE;
  }
  if (TLX_QUERY_TYPE(query) != TLX_QUERY_SEEKING) return tlx_pad_query_default(pad, parent, query);
  TlxFormat format;
  tlx_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
  tlx_query_set_seeking(query, format, format == TLX_FORMAT_BYTES, 0, -1);
  return TRUE;
}

}  // namespace

static TlxStateChangeReturn test_byte_src_change_state(TlxElement *element, TlxStateChange transition) {
  auto *src = reinterpret_cast<TestByteSrc *>(element);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    tlx_pad_set_flushing(src->srcpad, TRUE);
    tlx_pad_stop_task(src->srcpad);
  }
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(test_byte_src_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) {
    src->offset = 0;
    src->high = G_MAXUINT64;
    src->backwards = false;
    src->need_segment = true;
    tlx_pad_push_event(src->srcpad, tlx_event_new_stream_start("test-byte-src"));
    tlx_pad_start_task(src->srcpad, src_loop, src, nullptr);
  }
  return ret;
}

static void test_byte_src_finalize(GObject *object) {
  std::destroy_at(&reinterpret_cast<TestByteSrc *>(object)->bytes);
  G_OBJECT_CLASS(test_byte_src_parent_class)->finalize(object);
}

static void test_byte_src_class_init(TestByteSrcClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = test_byte_src_finalize;
  TLX_ELEMENT_CLASS(klass)->change_state = test_byte_src_change_state;
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &any_src);
}

static void test_byte_src_init(TestByteSrc *src) {
  std::construct_at(&src->bytes);
  src->block = kBlock;
  src->srcpad = tlx_pad_new_from_static_template(&any_src, "src");
  tlx_pad_set_event_function(src->srcpad, src_event);
  tlx_pad_set_query_function(src->srcpad, src_query);
  tlx_element_add_pad(TLX_ELEMENT(src), src->srcpad);
}

// ---- A sink that records what reaches it -------------------------------------

namespace {

struct Received {
  TlxClockTime pts;
  std::string bytes;
  bool pushed_memory;  // the bytes are those of the block the source was pushing
};

struct TestRecordingSink {
  TlxBaseSink parent;
  // Built in init, destroyed in finalize.
  std::mutex lock;
  std::vector<Received> buffers;
  std::vector<TlxSegment> segments;
};
struct TestRecordingSinkClass {
  TlxBaseSinkClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TestRecordingSink, test_recording_sink, TLX_TYPE_BASE_SINK)

static TlxFlowReturn recording_render(TlxBaseSink *base, TlxBuffer *buffer) {
  auto *sink = reinterpret_cast<TestRecordingSink *>(base);
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  std::lock_guard<std::mutex> hold(sink->lock);
  const bool pushed_block = map.data == in_flight && buffer->offset == in_flight_offset;
  sink->buffers.push_back({buffer->pts, std::string(reinterpret_cast<char *>(map.data), map.size), pushed_block});
  tlx_buffer_unmap(buffer, &map);
  return TLX_FLOW_OK;
}

static gboolean recording_event(TlxBaseSink *base, TlxEvent *event) {
  auto *sink = reinterpret_cast<TestRecordingSink *>(base);
  std::lock_guard<std::mutex> hold(sink->lock);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEGMENT) {
    const TlxSegment *segment;
    tlx_event_parse_segment(event, &segment);
    sink->segments.push_back(*segment);
  }
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_STOP) sink->buffers.clear();
  return TRUE;
}

static void test_recording_sink_finalize(GObject *object) {
  auto *sink = reinterpret_cast<TestRecordingSink *>(object);
  std::destroy_at(&sink->lock);
  std::destroy_at(&sink->buffers);
  std::destroy_at(&sink->segments);
  G_OBJECT_CLASS(test_recording_sink_parent_class)->finalize(object);
}

static void test_recording_sink_class_init(TestRecordingSinkClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = test_recording_sink_finalize;
  klass->parent_class.render = recording_render;
  klass->parent_class.event = recording_event;
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &any_sink);
}

static void test_recording_sink_init(TestRecordingSink *sink) {
  std::construct_at(&sink->lock);
  std::construct_at(&sink->buffers);
  std::construct_at(&sink->segments);
  tlx_base_sink_set_sync(&sink->parent, FALSE);
}

namespace {

void put_le(std::string &out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// One second of 16-bit mono at 8000 Hz whose samples count up.
std::string counting_wav() {
  std::string file = "RIFF";
  put_le(file, 36 + 16000, 4);
  file += "WAVEfmt ";
  for (auto [v, n] : {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4}, {16000u, 4}, {2u, 2}, {16u, 2}}) put_le(file, v, n);
  file += "data";
  put_le(file, 16000, 4);
  for (int i = 0; i < 8000; ++i) put_le(file, static_cast<std::uint32_t>(i), 2);
  return file;
}

// The same samples in AU: big-endian.
std::string counting_au() {
  std::string au = ".snd";
  for (std::uint32_t v : {24u, 16000u, 3u, 8000u, 1u}) {
    for (int i = 3; i >= 0; --i) au.push_back(static_cast<char>(v >> (8 * i)));
  }
  for (int i = 0; i < 8000; ++i) au += std::string{static_cast<char>(i >> 8), static_cast<char>(i)};
  return au;
}

// Ten frames of 4x4 grey at 5 fps, each filled with its number.
std::string counting_y4m() {
  std::string file = "YUV4MPEG2 W4 H4 F5:1 Ip A1:1 Cmono\n";
  for (int frame = 0; frame < 10; ++frame) file += "FRAME\n" + std::string(16, static_cast<char>(frame));
  return file;
}

class ReaderSeek : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static tlx::test::TempDir dir;
    const fs::path plugins = dir.path() / "plugins";
    fs::create_directories(plugins);
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXTYPEFIND, PROGRAM_TLXWAVDEMUX, PROGRAM_TLXAU,
                               PROGRAM_TLXY4MDEMUX}) {
      fs::create_symlink(module, plugins / fs::path(module).filename());
    }
    setenv("TLX_PLUGIN_PATH", plugins.c_str(), 1);
    setenv("TLX_REGISTRY", (dir.path() / "registry.bin").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  void TearDown() override {
    if (pipeline_) {
      tlx_element_set_state(pipeline_, TLX_STATE_NULL);
      // The messages left hold the elements, which hold the bus.
      TlxBus *bus = tlx_element_get_bus(pipeline_);
      while (TlxMessage *left = tlx_bus_pop(bus)) tlx_message_unref(left);
      tlx_object_unref(bus);
      tlx_object_unref(pipeline_);
    }
  }

  // source ! typefind ! reader ! sink, paused and prerolled.
  void build(const std::string &bytes, const char *reader, std::size_t block = kBlock) {
    auto *src = static_cast<TestByteSrc *>(g_object_new(test_byte_src_get_type(), nullptr));
    src->bytes = bytes;
    src->block = block;
    build_from(TLX_ELEMENT(src), reader);
  }

  // The same from the file source reading path in blocks of blocksize.
  void build_from_file(const fs::path &path, const char *reader, guint blocksize) {
    TlxElement *src = tlx_element_factory_make("filesrc", nullptr);
    ASSERT_NE(src, nullptr);
    g_object_set(src, "location", path.c_str(), "blocksize", blocksize, nullptr);
    build_from(src, reader);
  }

  void build_from(TlxElement *src, const char *reader) {
    pipeline_ = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("seeking")));
    sink_ = static_cast<TestRecordingSink *>(g_object_new(test_recording_sink_get_type(), nullptr));
    TlxElement *typefind = tlx_element_factory_make("typefind", nullptr);
    reader_ = tlx_element_factory_make(reader, nullptr);
    ASSERT_NE(typefind, nullptr);
    ASSERT_NE(reader_, nullptr);
    tlx_bin_add_many(TLX_BIN(pipeline_), src, typefind, reader_, TLX_ELEMENT(sink_), nullptr);
    ASSERT_TRUE(tlx_element_link_many(src, typefind, reader_, TLX_ELEMENT(sink_), nullptr));
    tlx_element_set_state(pipeline_, TLX_STATE_PAUSED);
    ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  }

  // Seeks (paused), waits for the preroll, then plays to the end.
  bool seek_and_play(double rate, guint flags, TlxClockTime position) {
    if (!tlx_element_seek(pipeline_, rate, TLX_FORMAT_TIME, flags, TLX_SEEK_TYPE_SET, static_cast<gint64>(position),
                          TLX_SEEK_TYPE_NONE, -1)) {
      return false;
    }
    EXPECT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
    play_to_end();
    return true;
  }

  void play_to_end() {
    TlxBus *bus = tlx_element_get_bus(pipeline_);
    tlx_element_set_state(pipeline_, TLX_STATE_PLAYING);
    TlxMessage *m = tlx_bus_timed_pop_filtered(bus, 10 * TLX_SECOND,
                                               static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(TLX_MESSAGE_TYPE(m), TLX_MESSAGE_EOS);
    tlx_message_unref(m);
    tlx_object_unref(bus);
  }

  std::vector<Received> received() {
    std::lock_guard<std::mutex> hold(sink_->lock);
    return sink_->buffers;
  }
  TlxSegment last_segment() {
    std::lock_guard<std::mutex> hold(sink_->lock);
    return sink_->segments.empty() ? TlxSegment{} : sink_->segments.back();
  }
  std::string all_bytes() {
    std::string all;
    for (const Received &r : received()) all += r.bytes;
    return all;
  }

  TlxElement *pipeline_ = nullptr;
  TlxElement *reader_ = nullptr;  // owned by the pipeline
  TestRecordingSink *sink_ = nullptr;
};

constexpr TlxClockTime kMs = 1000000;

TEST_F(ReaderSeek, KeyUnitAndAccurateSeeksInAWav) {
  const std::string wav = counting_wav();
  struct Case {
    guint flags;
    TlxClockTime to;
    TlxClockTime first_pts;  // of the first buffer after the seek
    std::size_t first_frame;
  };
  const Case cases[] = {
      {TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_KEY_UNIT, 500 * kMs, 500 * kMs, 4000},
      {TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE, 333700000, 333750000, 2670},  // frame 2669.6 -> 2670
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.to);
    build(wav, "wav-demux");
    ASSERT_TRUE(seek_and_play(1.0, c.flags, c.to));
    const std::vector<Received> got = received();
    ASSERT_FALSE(got.empty());
    EXPECT_LE(got.front().pts, c.first_pts);
    EXPECT_GE(got.front().pts + 125000, c.first_pts);
    // The samples from the seek's position to the end, nothing else.
    const std::string expected = wav.substr(44 + 2 * (got.front().pts * 8000 / 1000000000));
    EXPECT_EQ(all_bytes(), expected);
    EXPECT_EQ(last_segment().format, TLX_FORMAT_TIME);
    EXPECT_EQ(last_segment().start, c.flags & TLX_SEEK_FLAG_ACCURATE ? c.to : got.front().pts);
    TearDown();
    pipeline_ = nullptr;
  }
}

// A segment with a stop ends there: the reader asks upstream for the bytes
// up to the unit holding the stop, and plays nothing after it.
TEST_F(ReaderSeek, ASeekWithAStopEndsThere) {
  const std::string wav = counting_wav();
  build(wav, "wav-demux");
  ASSERT_TRUE(tlx_element_seek(pipeline_, 1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_KEY_UNIT,
                               TLX_SEEK_TYPE_SET, 250 * kMs, TLX_SEEK_TYPE_SET, 500 * kMs));
  ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  play_to_end();
  EXPECT_EQ(all_bytes(), wav.substr(44 + 2 * 2000, 2 * 2000));
  EXPECT_EQ(last_segment().stop, 500 * kMs);
}

TEST_F(ReaderSeek, AY4mSeekStartsAtTheFrameHoldingTheTime) {
  build(counting_y4m(), "y4m-demux");
  ASSERT_TRUE(seek_and_play(1.0, TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_KEY_UNIT, 1100 * kMs));
  const std::vector<Received> got = received();
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].pts, (5 + i) * 200 * kMs);
    EXPECT_EQ(got[i].bytes, std::string(16, static_cast<char>(5 + i)));
  }
  EXPECT_EQ(last_segment().start, 1000 * kMs);
  // Upstream knows the length in bytes: ten frames of 22 bytes.
  gint64 duration = -1;
  EXPECT_TRUE(tlx_element_query_duration(pipeline_, TLX_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, 2000 * static_cast<gint64>(kMs));
}

// "have-type" comes before the first buffer reaches the sink, with the
// certainty of the finder and the caps the reader then takes.
TEST_F(ReaderSeek, TheTypeIsAnnouncedBeforeTheData) {
  struct Seen {
    TestRecordingSink *sink = nullptr;
    guint probability = 0;
    std::string caps;
    std::size_t buffers_before = 99;
  } seen;
  pipeline_ = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("typing")));
  auto *src = static_cast<TestByteSrc *>(g_object_new(test_byte_src_get_type(), nullptr));
  src->bytes = counting_y4m();
  sink_ = static_cast<TestRecordingSink *>(g_object_new(test_recording_sink_get_type(), nullptr));
  seen.sink = sink_;
  TlxElement *typefind = tlx_element_factory_make("typefind", nullptr);
  ASSERT_NE(typefind, nullptr);
  g_signal_connect(typefind, "have-type", G_CALLBACK(+[](TlxElement *, guint probability, TlxCaps *caps, Seen *s) {
                     std::lock_guard<std::mutex> hold(s->sink->lock);
                     s->probability = probability;
                     g_autofree gchar *text = tlx_caps_to_string(caps);
                     s->caps = text;
                     s->buffers_before = s->sink->buffers.size();
                   }),
                   &seen);
  tlx_bin_add_many(TLX_BIN(pipeline_), TLX_ELEMENT(src), typefind, TLX_ELEMENT(sink_), nullptr);
  ASSERT_TRUE(tlx_element_link_many(TLX_ELEMENT(src), typefind, TLX_ELEMENT(sink_), nullptr));
  play_to_end();
  EXPECT_EQ(seen.probability, 100u);
  EXPECT_EQ(seen.caps, "application/x-yuv4mpeg, y4mversion=(int)2");
  EXPECT_EQ(seen.buffers_before, 0u);
  EXPECT_EQ(all_bytes(), counting_y4m());
}

// Backwards: the units come last first, each with its own time, and
// together they are the data; the segment plays at the negative rate.
TEST_F(ReaderSeek, NegativeRatesPlayTheUnitsLastFirst) {
  struct Case {
    const char *reader;
    std::string file;
    std::size_t data_start;
    std::size_t block = kBlock;
  };
  const std::string au = counting_au();
  const Case cases[] = {
      {"wav-demux", counting_wav(), 44},
      {"wav-demux", counting_wav(), 44, 1 << 20},  // one block: audio still comes in pieces
      {"au-demux", au, 24},
      {"y4m-demux", counting_y4m(), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " in blocks of " + std::to_string(c.block));
    build(c.file, c.reader, c.block);
    ASSERT_TRUE(seek_and_play(-1.0, TLX_SEEK_FLAG_FLUSH, 0));
    const std::vector<Received> got = received();
    ASSERT_GT(got.size(), 1u);
    for (const Received &r : got) EXPECT_LE(r.bytes.size(), 4096u);
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i].pts, got[i - 1].pts) << i;
    EXPECT_EQ(got.back().pts, 0u);
    EXPECT_LT(last_segment().rate, 0.0);
    std::string forward;
    for (auto r = got.rbegin(); r != got.rend(); ++r) forward += r->bytes;
    if (std::string(c.reader) == "y4m-demux") {
      std::string frames;
      for (int frame = 0; frame < 10; ++frame) frames += std::string(16, static_cast<char>(frame));
      EXPECT_EQ(got.size(), 10u);
      EXPECT_EQ(forward, frames);
    } else if (std::string(c.reader) == "au-demux") {
      EXPECT_EQ(all_bytes().size(), 16000u);
      EXPECT_EQ(forward, counting_wav().substr(44));  // the same counting samples, now little-endian
    } else {
      EXPECT_EQ(forward, c.file.substr(c.data_start));
    }
    TearDown();
    pipeline_ = nullptr;
  }
}

// A backwards segment with a start and a stop plays the units between
// them: the one holding the stop first, the one holding the start last.
TEST_F(ReaderSeek, NegativeRatesKeepToTheSegment) {
  build(counting_y4m(), "y4m-demux");
  ASSERT_TRUE(tlx_element_seek(pipeline_, -2.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 500 * kMs,
                               TLX_SEEK_TYPE_SET, 1100 * kMs));
  ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  play_to_end();
  std::vector<TlxClockTime> times;
  for (const Received &r : received()) times.push_back(r.pts);
  EXPECT_EQ(times, (std::vector<TlxClockTime>{1000 * kMs, 800 * kMs, 600 * kMs, 400 * kMs}));
  EXPECT_EQ(last_segment().rate, -2.0);
  EXPECT_EQ(last_segment().start, 400 * kMs);
  EXPECT_EQ(last_segment().stop, 1100 * kMs);
  TearDown();
  pipeline_ = nullptr;
  build(counting_wav(), "wav-demux");
  ASSERT_TRUE(tlx_element_seek(pipeline_, -1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 250 * kMs,
                               TLX_SEEK_TYPE_SET, 500 * kMs));
  ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  play_to_end();
  std::string forward;
  const std::vector<Received> got = received();
  for (auto r = got.rbegin(); r != got.rend(); ++r) forward += r->bytes;
  EXPECT_EQ(forward, counting_wav().substr(44 + 2 * 2000, 2 * 2000));
}

TEST_F(ReaderSeek, QueriesAndRefusedSeeks) {
  build(counting_wav(), "wav-demux");
  gint64 duration = -1;
  EXPECT_TRUE(tlx_element_query_duration(pipeline_, TLX_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, 1000 * static_cast<gint64>(kMs));
  g_autoptr(TlxQuery) seeking = tlx_query_new_seeking(TLX_FORMAT_TIME);
  ASSERT_TRUE(tlx_element_query(pipeline_, seeking));
  gboolean seekable = FALSE;
  gint64 end = 0;
  tlx_query_parse_seeking(seeking, nullptr, &seekable, nullptr, &end);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(end, duration);
  EXPECT_FALSE(tlx_element_seek(pipeline_, 1.0, TLX_FORMAT_BYTES, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 100,
                                TLX_SEEK_TYPE_NONE, -1));
  // An instant rate change keeps the direction.
  EXPECT_TRUE(tlx_element_seek(pipeline_, 2.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_INSTANT_RATE_CHANGE, TLX_SEEK_TYPE_NONE, 0,
                               TLX_SEEK_TYPE_NONE, -1));
  EXPECT_FALSE(tlx_element_seek(pipeline_, -1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_INSTANT_RATE_CHANGE,
                                TLX_SEEK_TYPE_NONE, 0, TLX_SEEK_TYPE_NONE, -1));
}

// A block that holds whole units only goes on as it came, without a copy
// (AU's samples are turned around in it), and the bytes are still right.
TEST_F(ReaderSeek, BlocksOfWholeUnitsGoOnWithoutACopy) {
  const struct {
    const char *reader;
    std::string file;
  } cases[] = {{"wav-demux", counting_wav()}, {"au-demux", counting_au()}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reader);
    build(c.file, c.reader, 4096);
    play_to_end();
    const std::vector<Received> got = received();
    ASSERT_GT(got.size(), 2u);
    std::size_t not_copied = 0;
    for (const Received &r : got) not_copied += r.pushed_memory;
    // The first block holds the header; each later one starts on a sample.
    EXPECT_EQ(not_copied, got.size() - 1);
    EXPECT_EQ(all_bytes(), counting_wav().substr(44));
    TearDown();
    pipeline_ = nullptr;
  }
}

// Through the file source a WAV seeks like any byte source: the samples
// from a time on are those ffmpeg decodes from there, and backwards the
// pieces, put back in order, are ffmpeg's samples up to the stop.
TEST_F(ReaderSeek, TheFileSourceSeeksAWavToTheSamplesFfmpegGives) {
  if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  tlx::test::TempDir dir;
  const fs::path wav = dir / "in.wav";
  const RunResult made = run_program("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                                         "sine=frequency=440:sample_rate=8000:duration=2", "-ac", "2",
                                                         "-c:a", "pcm_s16le", wav.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    double rate;
    TlxClockTime start, stop;        // the seek's range; stop TLX_CLOCK_TIME_NONE: to the end
    std::vector<std::string> ffmpeg;  // the range as ffmpeg options
    guint blocksize;
  };
  const Case cases[] = {
      {1.0, 750 * kMs, TLX_CLOCK_TIME_NONE, {"-ss", "0.75"}, 1000},
      {1.0, 1500 * kMs, TLX_CLOCK_TIME_NONE, {"-ss", "1.5"}, 64 * 1024},
      {-1.0, 0, 600 * kMs, {"-t", "0.6"}, 1000},
      {-1.0, 0, TLX_CLOCK_TIME_NONE, {}, 4096},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " from " << c.start << " to " << c.stop << " in blocks of "
                                    << c.blocksize);
    std::vector<std::string> args = {"-v", "error"};
    args.insert(args.end(), c.ffmpeg.begin(), c.ffmpeg.end());
    args.insert(args.end(), {"-i", wav.string(), "-f", "s16le", "-"});
    const RunResult expected = run_program("/usr/bin/ffmpeg", args);
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_FALSE(expected.out.empty());
    build_from_file(wav, "wav-demux", c.blocksize);
    g_autoptr(TlxQuery) seeking = tlx_query_new_seeking(TLX_FORMAT_TIME);
    ASSERT_TRUE(tlx_element_query(pipeline_, seeking));
    gboolean seekable = FALSE;
    tlx_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
    EXPECT_TRUE(seekable);
    const auto flags = static_cast<TlxSeekFlags>(TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE);
    ASSERT_TRUE(tlx_element_seek(pipeline_, c.rate, TLX_FORMAT_TIME, flags, TLX_SEEK_TYPE_SET,
                                 static_cast<gint64>(c.start), c.stop == TLX_CLOCK_TIME_NONE ? TLX_SEEK_TYPE_NONE
                                                                                             : TLX_SEEK_TYPE_SET,
                                 c.stop == TLX_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(c.stop)));
    ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
    play_to_end();
    const std::vector<Received> got = received();
    ASSERT_FALSE(got.empty());
    std::string samples;
    if (c.rate > 0) {
      EXPECT_EQ(got.front().pts, c.start);
      samples = all_bytes();
    } else {
      for (auto r = got.rbegin(); r != got.rend(); ++r) samples += r->bytes;
    }
    EXPECT_EQ(samples.size(), expected.out.size());
    EXPECT_TRUE(samples == expected.out) << "the samples differ from ffmpeg's";
    TearDown();
    pipeline_ = nullptr;
  }
}

// A FIFO is read as a stream: it plays through, and the reader says it
// cannot seek and refuses a seek.
TEST_F(ReaderSeek, OverAFifoTheStreamPlaysAndSeeksAreRefused) {
  tlx::test::TempDir dir;
  const fs::path fifo = dir / "in.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << g_strerror(errno);
  // The file fits in the pipe: once the reader has opened it, the writer
  // writes it all and closes, which ends the stream.
  const std::string wav = counting_wav();
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t done = 0; done < wav.size();) {
      const ssize_t n = write(fd, wav.data() + done, wav.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  build_from_file(fifo, "wav-demux", 4096);
  g_autoptr(TlxQuery) seeking = tlx_query_new_seeking(TLX_FORMAT_TIME);
  ASSERT_TRUE(tlx_element_query(pipeline_, seeking));
  gboolean seekable = TRUE;
  tlx_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
  EXPECT_FALSE(seekable);
  EXPECT_FALSE(tlx_element_seek_simple(pipeline_, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, 500 * kMs));
  gint64 duration = -1;
  EXPECT_TRUE(tlx_element_query_duration(pipeline_, TLX_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, 1000 * static_cast<gint64>(kMs));
  play_to_end();
  writer.join();
  EXPECT_TRUE(all_bytes() == wav.substr(44)) << "the samples differ from the file's";
}

}  // namespace
