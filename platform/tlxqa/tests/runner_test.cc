// The runner's reports and verdict, and the pad checks on bare pads.
#include <gtest/gtest.h>
#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/qa/monitor.h>
#include <tlx/qa/qa.h>
#include <tlx/padtemplate.h>
#include <tlx/segment.h>

#include <string>
#include <thread>
#include <vector>

#include "test_reporter.h"

namespace {

// A GLib print handler gets only the text and no user data, so the output is gathered in a global.
std::string captured_out;
void capture_print(const gchar *text) { captured_out += text; }

GQuark q(const char *id) { return g_quark_from_string(id); }

// The ids in the order the runner holds them, copied into strings so that the reports can be
// released before returning.
std::vector<std::string> issue_ids(TlxQaRunner *runner) {
  std::vector<std::string> ids;
  GList *reports = tlx_qa_runner_get_reports(runner);
  for (GList *l = reports; l; l = l->next) ids.push_back(g_quark_to_string(static_cast<TlxQaReport *>(l->data)->issue_id));
  g_list_free_full(reports, reinterpret_cast<GDestroyNotify>(tlx_qa_report_unref));
  return ids;
}

TEST(QaRunner, CollectsReportsSignalsThemAndGivesTheVerdict) {
  // Warnings alone leave the exit code at 0; one critical among them changes it. In the last case
  // one of each gives "1 critical, 1 warnings", as the plural does not follow the count.
  struct {
    std::vector<const char *> ids;
    int code;
    const char *totals;
  } cases[] = {
      {{}, 0, "\nTotals: 0 critical, 0 warnings, 0 issues\n"},
      {{"g-log::warning", "runtime::warning-on-bus"}, 0, "Totals: 0 critical, 2 warnings, 0 issues\n"},
      {{"g-log::warning", "buffer::after-eos"}, TLX_QA_EXIT_CRITICAL, "Totals: 1 critical, 1 warnings, 0 issues\n"},
  };
  for (const auto &c : cases) {
    g_autoptr(TlxQaRunner) runner = tlx_qa_runner_new();
    g_autoptr(TestReporter) reporter = TEST_REPORTER(g_object_new(TEST_TYPE_REPORTER, nullptr));
    tlx_qa_reporter_set_runner(TLX_QA_REPORTER(reporter), runner);
    guint signalled = 0;
    // The unary plus turns the lambda into a function pointer, which the G_CALLBACK cast needs.
    g_signal_connect(runner, "report-added", G_CALLBACK(+[](TlxQaRunner *, TlxQaReport *, guint *n) { ++*n; }),
                     &signalled);
    for (const char *id : c.ids) tlx_qa_report(TLX_QA_REPORTER(reporter), q(id), "about %s", id);
    EXPECT_EQ(signalled, c.ids.size());
    EXPECT_EQ(issue_ids(runner).size(), c.ids.size());
    captured_out.clear();
    // The print handler belongs to the whole process, so the old one is put back as soon as the
    // summary is caught.
    GPrintFunc old = g_set_print_handler(capture_print);
    int code = tlx_qa_runner_exit(runner, TRUE);
    g_set_print_handler(old);
    EXPECT_EQ(code, c.code);
    EXPECT_NE(captured_out.find(c.totals), std::string::npos) << captured_out;
    for (const char *id : c.ids) EXPECT_NE(captured_out.find(std::string("about ") + id), std::string::npos) << id;
    // Asking again must give the same verdict: the first call does not use up the reports.
    EXPECT_EQ(tlx_qa_runner_exit(runner, FALSE), c.code);
  }
}

TEST(QaRunner, ReportersOutliveTheirRunner) {
  g_autoptr(TestReporter) reporter = TEST_REPORTER(g_object_new(TEST_TYPE_REPORTER, nullptr));
  // A plain pointer, since the test itself drops the runner's last reference while the reporter is
  // still in use. The reporter must therefore not keep the runner alive, and must see null
  // afterwards.
  TlxQaRunner *runner = tlx_qa_runner_new();
  tlx_qa_reporter_set_runner(TLX_QA_REPORTER(reporter), runner);
  g_object_unref(runner);
  tlx_qa_report(TLX_QA_REPORTER(reporter), q("buffer::after-eos"), "kept by the reporter only");
  EXPECT_EQ(tlx_qa_reporter_get_runner(TLX_QA_REPORTER(reporter)), nullptr);
  EXPECT_EQ(tlx_qa_reporter_get_reports_count(TLX_QA_REPORTER(reporter)), 1u);
}

// A source pad linked to a sink pad that takes every buffer, with a pad
// monitor on the source pad.
class PadChecks : public testing::Test {
 protected:
  void SetUp() override {
    runner_ = tlx_qa_runner_new();
    // A template with caps: only such pads are expected to announce caps before data.
    static TlxStaticPadTemplate src_template =
        TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("audio/x-raw; video/x-h264"));
    src_ = TLX_PAD(tlx_object_ref_sink(tlx_pad_new_from_static_template(&src_template, "src")));
    sink_ = TLX_PAD(tlx_object_ref_sink(tlx_pad_new("sink", TLX_PAD_SINK)));
    // The chain function owns the buffer it is given, so it has to release it; the event function
    // below does the same with its event.
    tlx_pad_set_chain_function(sink_, [](TlxPad *, TlxObject *, TlxBuffer *buffer) {
      tlx_buffer_unref(buffer);
      return TLX_FLOW_OK;
    });
    tlx_pad_set_event_function(sink_, [](TlxPad *, TlxObject *, TlxEvent *event) -> gboolean {
      tlx_event_unref(event);
      return TRUE;
    });
    // These pads belong to no element whose state change would activate them, so it is done by
    // hand before data flows.
    tlx_pad_set_active(src_, TRUE);
    tlx_pad_set_active(sink_, TRUE);
    ASSERT_EQ(tlx_pad_link(src_, sink_), TLX_PAD_LINK_OK);
    // Made before any event is pushed, so that the monitor sees the stream start, the caps and the
    // segment from the beginning.
    monitor_ = tlx_qa_monitor_factory_create(TLX_OBJECT(src_), runner_, nullptr);
    ASSERT_TRUE(TLX_QA_IS_PAD_MONITOR(monitor_));
  }
  void TearDown() override {
    g_object_unref(monitor_);
    tlx_object_unref(src_);
    tlx_object_unref(sink_);
    g_object_unref(runner_);
  }
  // Sends what must come before data, in its required order: stream start, caps, segment. Null
  // caps_text leaves the caps out.
  void start(const char *caps_text, double rate = 1.0) {
    tlx_pad_push_event(src_, tlx_event_new_stream_start("s"));
    if (caps_text != nullptr) {
      TlxCaps *caps = tlx_caps_from_string(caps_text);
      tlx_pad_push_event(src_, tlx_event_new_caps(caps));
      tlx_caps_unref(caps);
    }
    TlxSegment segment;
    tlx_segment_init(&segment, TLX_FORMAT_TIME);
    segment.rate = rate;
    // A backward segment runs from its stop towards its start, so it needs a stop; 10 seconds lies
    // beyond the times the tests push.
    if (rate < 0) segment.stop = 10 * TLX_SECOND;
    tlx_pad_push_event(src_, tlx_event_new_segment(&segment));
  }
  // The push takes the buffer. Its flow result is ignored because the tests judge by the reports
  // alone.
  void push(TlxClockTime pts) {
    TlxBuffer *buffer = tlx_buffer_new();
    TLX_BUFFER_PTS(buffer) = pts;
    tlx_pad_push(src_, buffer);
  }
  TlxQaRunner *runner_ = nullptr;
  TlxPad *src_ = nullptr;
  TlxPad *sink_ = nullptr;
  TlxQaMonitor *monitor_ = nullptr;
};

TEST_F(PadChecks, InOrderRawBuffersGiveNoReport) {
  start("audio/x-raw, rate=8000");
  for (int i = 0; i < 4; ++i) push(i * TLX_SECOND);
  EXPECT_TRUE(issue_ids(runner_).empty());
  EXPECT_EQ(tlx_qa_monitor_of(src_), monitor_);
}

TEST_F(PadChecks, TimestampsGoingBackwardsAreReportedOncePerSegment) {
  start("audio/x-raw, rate=8000");
  // The times 2, 1, 0 go back twice, yet only one report is expected.
  push(2 * TLX_SECOND);
  push(1 * TLX_SECOND);
  push(0);
  EXPECT_EQ(issue_ids(runner_), std::vector<std::string>{"buffer::timestamp-backwards"});
  start("audio/x-raw, rate=8000");  // a new segment starts the order again
  push(0);
  // Still the one report from before: 0 is not held against the 2 seconds seen in the earlier
  // segment.
  EXPECT_EQ(issue_ids(runner_).size(), 1u);
}

TEST_F(PadChecks, BackwardSegmentsAndEncodedStreamsMayGoBackwards) {
  start("audio/x-raw, rate=8000", -1.0);
  push(2 * TLX_SECOND);
  push(1 * TLX_SECOND);
  // Forward this time, but encoded: such buffers travel in decoding order, so their presentation
  // times may step back.
  start("video/x-h264");
  push(2 * TLX_SECOND);
  push(1 * TLX_SECOND);
  EXPECT_TRUE(issue_ids(runner_).empty());
}

TEST_F(PadChecks, ABufferAfterEndOfStreamIsCriticalAndNoCapsIsAWarning) {
  // With no caps sent, the first push gives "buffer::before-caps". The second, after the end, adds
  // only "buffer::after-eos", so the caps warning is not repeated.
  start(nullptr);
  push(0);
  tlx_pad_push_event(src_, tlx_event_new_eos());
  push(TLX_SECOND);
  EXPECT_EQ(issue_ids(runner_), (std::vector<std::string>{"buffer::before-caps", "buffer::after-eos"}));
  EXPECT_EQ(tlx_qa_runner_exit(runner_, FALSE), TLX_QA_EXIT_CRITICAL);
  GList *reports = tlx_qa_runner_get_reports(runner_);
  EXPECT_STREQ(static_cast<TlxQaReport *>(reports->data)->reporter_name, "src");
  g_list_free_full(reports, reinterpret_cast<GDestroyNotify>(tlx_qa_report_unref));
}

TEST_F(PadChecks, CapsChangingWithinASegmentChangeWhichTimesKeepTheirOrder) {
  start("video/x-h264");
  push(2 * TLX_SECOND);
  push(1 * TLX_SECOND);
  TlxCaps *raw = tlx_caps_from_string("audio/x-raw, rate=8000");
  // Only the caps change here, with no new segment. Going from 2 to 1 as H.264 was allowed; going
  // from 3 to 2 as raw audio gives the single report.
  tlx_pad_push_event(src_, tlx_event_new_caps(raw));
  tlx_caps_unref(raw);
  push(3 * TLX_SECOND);
  push(2 * TLX_SECOND);
  EXPECT_EQ(issue_ids(runner_), std::vector<std::string>{"buffer::timestamp-backwards"});
}

// An element with several inputs pushes on one source pad from the threads
// of each: the pad's checks keep one state and report once.
TEST_F(PadChecks, PushesFromSeveralThreadsShareOneStateAndReportOnce) {
  start("audio/x-raw, rate=8000");
  // The end is sent before the threads start, so all 800 buffers (4 threads of 200) come too late
  // and must still make one report.
  tlx_pad_push_event(src_, tlx_event_new_eos());
  std::vector<std::thread> pushers;
  for (int t = 0; t < 4; ++t)
    pushers.emplace_back([this] {
      // Buffers without a time cannot go backwards, which keeps the timestamp check out of the
      // result.
      for (int i = 0; i < 200; ++i) push(TLX_CLOCK_TIME_NONE);
    });
  for (auto &pusher : pushers) pusher.join();
  EXPECT_EQ(issue_ids(runner_), std::vector<std::string>{"buffer::after-eos"});
}

}  // namespace
