// urifilesrc on each kind of file it reads: a regular file has a size and
// seeks in bytes; a FIFO or a character device is a stream with neither,
// and a FIFO whose writer never comes does not hold up leaving PAUSED.
#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <sys/stat.h>

#include <string>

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

}  // namespace
