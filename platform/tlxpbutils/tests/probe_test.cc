// The discoverer as a library: its argument checks, the result for a text
// that is not a URI, and the asynchronous form, whose signals come on the
// main context it was started from, "discovered" in queue order and then
// "finished".
#include <gtest/gtest.h>
#include <tlx/pbutils/pbutils.h>  // the one include users need
#include <tlx/tlx.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class ProbeLibraryTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", TLX_BINARY_DIR "/plugins", 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }
  tlx::test::TempDir temp_;
};

TEST_F(ProbeLibraryTest, TimeOutMustBeAboveZero) {
  for (gint64 timeout : {G_GINT64_CONSTANT(0), G_GINT64_CONSTANT(-1), G_MININT64}) {
    GError *error = nullptr;
    EXPECT_EQ(tlx_probe_new(timeout, &error), nullptr);
    ASSERT_NE(error, nullptr);
    g_clear_error(&error);
  }
  GError *error = nullptr;
  TlxProbe *probe = tlx_probe_new(G_MAXINT64, &error);
  ASSERT_NE(probe, nullptr);
  guint64 timeout = 0;
  g_object_get(probe, "timeout", &timeout, nullptr);
  EXPECT_EQ(timeout, static_cast<guint64>(G_MAXINT64));
  g_object_unref(probe);
}

TEST_F(ProbeLibraryTest, TextThatIsNotAUriIsResultOne) {
  TlxProbe *probe = tlx_probe_new(TLX_SECOND, nullptr);
  GError *error = nullptr;
  TlxProbeInfo *info = tlx_probe_discover_uri(probe, "not a uri", &error);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(tlx_probe_info_get_result(info), TLX_PROBE_URI_INVALID);
  EXPECT_NE(error, nullptr);
  EXPECT_STREQ(tlx_probe_info_get_uri(info), "not a uri");
  EXPECT_EQ(tlx_probe_info_get_stream_info(info), nullptr);
  EXPECT_EQ(tlx_probe_info_get_duration(info), TLX_CLOCK_TIME_NONE);
  EXPECT_EQ(tlx_probe_info_get_missing_elements_installer_details(info)[0], nullptr);
  g_clear_error(&error);
  g_object_unref(info);
  EXPECT_FALSE(tlx_probe_discover_uri_async(probe, "file:///x"));  // not started
  tlx_probe_stop(probe);                                            // stopping unstarted is harmless
  g_object_unref(probe);
}

TlxProbeResult discover_result(TlxProbe *probe, const std::string &uri) {
  GError *error = nullptr;
  TlxProbeInfo *info = tlx_probe_discover_uri(probe, uri.c_str(), &error);
  const TlxProbeResult result = tlx_probe_info_get_result(info);
  EXPECT_STREQ(tlx_probe_info_get_uri(info), uri.c_str());
  EXPECT_EQ(error != nullptr, result != TLX_PROBE_OK);
  g_clear_error(&error);
  g_object_unref(info);
  return result;
}

// One discovery at a time: a synchronous one asked for while the worker
// runs, or while another thread discovers, is "busy" at once; afterwards
// the discoverer takes work again.
TEST_F(ProbeLibraryTest, BusyWhileStartedOrWhileAnotherThreadDiscovers) {
  TlxProbe *probe = tlx_probe_new(60 * TLX_SECOND, nullptr);
  tlx_probe_start(probe);
  EXPECT_EQ(discover_result(probe, "file:///x"), TLX_PROBE_BUSY);
  tlx_probe_stop(probe);

  // The other thread discovers a FIFO, which waits for its writer.
  const std::string fifo = (temp_.path() / "fifo").string(), fifo_uri = "file://" + fifo;
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TlxProbeResult other_result = TLX_PROBE_OK;
  std::thread other([&] { other_result = discover_result(probe, fifo_uri); });
  // Under way once its source holds the FIFO open for reading.
  const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  int writer = -1;
  while ((writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         g_get_monotonic_time() < deadline)
    g_usleep(1000);
  EXPECT_GE(writer, 0);
  EXPECT_EQ(discover_result(probe, "not a uri"), TLX_PROBE_BUSY);
  if (writer >= 0) close(writer);  // the FIFO ends before any byte
  other.join();
  EXPECT_EQ(other_result, TLX_PROBE_ERROR);
  EXPECT_EQ(discover_result(probe, "not a uri"), TLX_PROBE_URI_INVALID);
  g_object_unref(probe);
}

struct Heard {
  std::vector<std::string> events;
  std::thread::id thread;
  bool other_thread = false;
  GMainLoop *loop;
};

void on_discovered(TlxProbe *, TlxProbeInfo *info, GError *, gpointer data) {
  auto *heard = static_cast<Heard *>(data);
  heard->other_thread |= std::this_thread::get_id() != heard->thread;
  heard->events.push_back(std::string(tlx_probe_info_get_uri(info)) + " " +
                          std::to_string(tlx_probe_info_get_result(info)));
}

void on_finished(TlxProbe *, gpointer data) {
  auto *heard = static_cast<Heard *>(data);
  heard->other_thread |= std::this_thread::get_id() != heard->thread;
  heard->events.push_back("finished");
  // The queue may run empty between the two URIs: the end is after both.
  const auto finished = std::count(heard->events.begin(), heard->events.end(), "finished");
  if (heard->events.size() - static_cast<size_t>(finished) == 2) g_main_loop_quit(heard->loop);
}

TEST_F(ProbeLibraryTest, AsynchronousResultsComeOnTheStartingContextInOrder) {
  g_autofree gchar *ffmpeg = g_find_program_in_path("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string wav = (temp_.path() / "t.wav").string();
  ASSERT_EQ(tlx::test::run_program(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "sine=r=8000:d=0.2", wav})
                .status,
            0);
  GMainContext *context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Heard heard{{}, std::this_thread::get_id(), false, g_main_loop_new(context, FALSE)};
  TlxProbe *probe = tlx_probe_new(5 * TLX_SECOND, nullptr);
  g_signal_connect(probe, "discovered", G_CALLBACK(on_discovered), &heard);
  g_signal_connect(probe, "finished", G_CALLBACK(on_finished), &heard);
  tlx_probe_start(probe);
  const std::string uri = "file://" + wav;
  EXPECT_TRUE(tlx_probe_discover_uri_async(probe, uri.c_str()));
  EXPECT_TRUE(tlx_probe_discover_uri_async(probe, "no uri"));
  g_main_loop_run(heard.loop);
  tlx_probe_stop(probe);
  EXPECT_FALSE(heard.other_thread);
  // "finished" after each time the queue ran empty: after the second URI,
  // and maybe after the first too.
  std::vector<std::string> discovered;
  for (const std::string &e : heard.events)
    if (e != "finished") discovered.push_back(e);
  EXPECT_EQ(discovered, (std::vector<std::string>{uri + " 0", "no uri 1"}));
  EXPECT_EQ(heard.events.back(), "finished");
  g_object_unref(probe);
  g_main_loop_unref(heard.loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
