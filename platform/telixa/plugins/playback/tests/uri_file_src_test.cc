// urifilesrc on each kind of file it reads: a regular file has a size and
// seeks in bytes; a FIFO or a character device is a stream with neither,
// and a FIFO whose writer never comes does not hold up leaving PAUSED.
// A file is read whole, in order, in blocks of "blocksize", or growing to
// "max-blocksize".
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

class UriFileSrcTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", TLX_BINARY_DIR "/plugins", 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }
  tlx::test::TempDir temp_;
};

struct Answers {
  gboolean seekable = TRUE;
  gint64 end = 0;
  bool has_duration = false;
  bool seek_taken = false;
};

// Opens location (READY to PAUSED opens it, whatever the preroll does),
// asks the source, and goes back down to NULL.
Answers ask_source(const std::string &location) {
  Answers answers;
  TlxElement *pipeline = tlx_pipeline_new(nullptr);
  TlxElement *src = tlx_element_factory_make("urifilesrc", nullptr);
  TlxElement *sink = tlx_element_factory_make("fakesink", nullptr);
  EXPECT_TRUE(src && sink);
  if (!src || !sink) return answers;
  g_object_set(src, "location", location.c_str(), nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  tlx_bin_add_many(TLX_BIN(pipeline), src, sink, nullptr);
  EXPECT_TRUE(tlx_element_link(src, sink));
  EXPECT_NE(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  g_autoptr(TlxPad) pad = tlx_element_get_static_pad(src, "src");
  g_autoptr(TlxQuery) seeking = tlx_query_new_seeking(TLX_FORMAT_BYTES);
  EXPECT_TRUE(tlx_pad_query(pad, seeking));
  tlx_query_parse_seeking(seeking, nullptr, &answers.seekable, nullptr, &answers.end);
  g_autoptr(TlxQuery) duration = tlx_query_new_duration(TLX_FORMAT_BYTES);
  answers.has_duration = tlx_pad_query(pad, duration);
  answers.seek_taken = tlx_pad_send_event(pad, tlx_event_new_seek(1.0, TLX_FORMAT_BYTES, TLX_SEEK_FLAG_NONE,
                                                                   TLX_SEEK_TYPE_SET, 2, TLX_SEEK_TYPE_NONE, -1));
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
  return answers;
}

TEST_F(UriFileSrcTest, OnlyARegularFileHasASizeAndSeeks) {
  const std::string file = (temp_.path() / "bytes").string(), fifo = (temp_.path() / "fifo").string();
  tlx::test::write_file(file, std::string(1000, 'x'));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string location;
    bool seekable;
  };
  // The FIFO has no writer: its reader waits until the state change ends it.
  for (const Case &c : {Case{file, true}, Case{fifo, false}, Case{"/dev/zero", false}}) {
    SCOPED_TRACE(c.location);
    const Answers answers = ask_source(c.location);
    EXPECT_EQ(answers.seekable, c.seekable);
    EXPECT_EQ(answers.end, c.seekable ? 1000 : -1);
    EXPECT_EQ(answers.has_duration, c.seekable);
    EXPECT_EQ(answers.seek_taken, c.seekable);
  }
}

// What a sink pad linked to the source received, up to end of stream.
struct Received {
  GMutex lock;
  GCond ended_changed;
  bool ended = false;
  std::string bytes;
  std::vector<gsize> sizes;
  bool offsets_follow = true;  // each buffer's offsets are the bytes before it and its end

  Received() {
    g_mutex_init(&lock);
    g_cond_init(&ended_changed);
  }
  ~Received() {
    g_mutex_clear(&lock);
    g_cond_clear(&ended_changed);
  }
};

TlxFlowReturn receive(TlxPad *pad, TlxObject *, TlxBuffer *buffer) {
  auto *r = static_cast<Received *>(pad->chaindata);
  TlxMapInfo map;
  if (tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    g_mutex_lock(&r->lock);
    r->offsets_follow = r->offsets_follow && buffer->offset == r->bytes.size() &&
                        buffer->offset_end == r->bytes.size() + map.size;
    r->bytes.append(reinterpret_cast<const char *>(map.data), map.size);
    r->sizes.push_back(map.size);
    g_mutex_unlock(&r->lock);
    tlx_buffer_unmap(buffer, &map);
  }
  tlx_buffer_unref(buffer);
  return TLX_FLOW_OK;
}

gboolean receive_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  auto *r = static_cast<Received *>(pad->eventdata);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) {
    g_mutex_lock(&r->lock);
    r->ended = true;
    g_cond_broadcast(&r->ended_changed);
    g_mutex_unlock(&r->lock);
  }
  tlx_event_unref(event);
  return TRUE;
}

// Plays location through urifilesrc with the properties given (0: left
// alone) into a bare sink pad until end of stream.
void read_through(const std::string &location, guint blocksize, guint max_blocksize, Received *r) {
  TlxElement *src = tlx_element_factory_make("urifilesrc", nullptr);
  ASSERT_NE(src, nullptr);
  tlx_object_ref_sink(src);
  g_object_set(src, "location", location.c_str(), nullptr);
  if (blocksize) g_object_set(src, "blocksize", blocksize, nullptr);
  if (max_blocksize) g_object_set(src, "max-blocksize", max_blocksize, nullptr);
  TlxPad *sinkpad = tlx_pad_new("sink", TLX_PAD_SINK);
  tlx_object_ref_sink(sinkpad);
  tlx_pad_set_chain_function_full(sinkpad, receive, r, nullptr);
  tlx_pad_set_event_function_full(sinkpad, receive_event, r, nullptr);
  tlx_pad_set_active(sinkpad, TRUE);
  g_autoptr(TlxPad) srcpad = tlx_element_get_static_pad(src, "src");
  EXPECT_EQ(tlx_pad_link(srcpad, sinkpad), TLX_PAD_LINK_OK);
  EXPECT_NE(tlx_element_set_state(src, TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  const gint64 deadline = g_get_monotonic_time() + 60 * G_TIME_SPAN_SECOND;
  g_mutex_lock(&r->lock);
  while (!r->ended && g_cond_wait_until(&r->ended_changed, &r->lock, deadline)) {
  }
  EXPECT_TRUE(r->ended);
  g_mutex_unlock(&r->lock);
  EXPECT_EQ(tlx_element_set_state(src, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(sinkpad);
  tlx_object_unref(src);
}

TEST_F(UriFileSrcTest, AFileIsReadWholeInBlocksOfTheSizeAsked) {
  // Bytes that differ from block to block, so that a block out of place shows.
  std::string content(6 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 9);
  const std::string file = (temp_.path() / "bytes").string();
  tlx::test::write_file(file, content);
  constexpr gsize kK = 1024;
  // Blocks all of one size but the last.
  auto even = [&](gsize size) {
    std::vector<gsize> sizes(content.size() / size, size);
    sizes.push_back(content.size() % size);
    return sizes;
  };
  struct Case {
    guint blocksize, max_blocksize;
    std::vector<gsize> sizes;
  };
  const Case cases[] = {
      {0, 0, even(64 * kK)},
      {300000, 0, even(300000)},
      {300000, 200000, even(300000)},  // a largest size below blocksize: no growth
      // Doubling from the default to the largest size, then the rest.
      {0, 2048 * kK, {64 * kK, 128 * kK, 256 * kK, 512 * kK, 1024 * kK, 2048 * kK, 2048 * kK, 64 * kK + 7}},
      // The largest size need not be a doubling of blocksize.
      {0, 1000 * kK, {64 * kK, 128 * kK, 256 * kK, 512 * kK, 1000 * kK, 1000 * kK, 1000 * kK, 1000 * kK,
                      1000 * kK, 184 * kK + 7}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.blocksize) + " " + std::to_string(c.max_blocksize));
    Received r;
    read_through(file, c.blocksize, c.max_blocksize, &r);
    EXPECT_TRUE(r.bytes == content) << r.bytes.size() << " bytes";
    EXPECT_TRUE(r.offsets_follow);
    EXPECT_EQ(r.sizes, c.sizes);
  }
}

}  // namespace
