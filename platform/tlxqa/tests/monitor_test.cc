// Monitors on real pipelines: every element and pad gets one, elements
// added later have theirs before "bin-add-post", and a clean run reports
// nothing while an error on the bus is critical.
#include <gtest/gtest.h>
#include <tlx/qa/monitor.h>
#include <tlx/qa/qa.h>
#include <tlx/tlx.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The fixture owns the runner, the pipeline and the top monitor. A test either calls build() or
// fills pipeline_ and monitor_ itself, and TearDown releases whatever was set.
class QaMonitors : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because the environment variables set below go on naming this directory after the
    // function returns; a plain local would be destroyed by then.
    static tlx::test::TempDir plugins;
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXRAWAUDIO, PROGRAM_TLXPLAYBACK})
      fs::create_symlink(module, plugins / fs::path(module).filename().string());
    // These variables must be in place before tlx_init, and TRUE makes them replace values
    // inherited from the caller's environment.
    g_setenv("TLX_PLUGIN_PATH", plugins.path().c_str(), TRUE);
    g_setenv("TLX_REGISTRY", (plugins / "registry.bin").c_str(), TRUE);
    g_setenv("TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
    tlx_init(nullptr, nullptr);
  }
  void SetUp() override { runner_ = tlx_qa_runner_new(); }
  void TearDown() override {
    // Still null when the description did not parse. The pipeline is stopped before its reference
    // goes, and the runner is released last because the monitor reports to it.
    if (pipeline_ != nullptr) {
      tlx_element_set_state(pipeline_, TLX_STATE_NULL);
      tlx_object_unref(pipeline_);
    }
    if (monitor_ != nullptr) g_object_unref(monitor_);
    g_object_unref(runner_);
  }
  void build(const char *description) {
    GError *error = nullptr;
    pipeline_ = tlx_parse_launch(description, &error);
    ASSERT_NE(pipeline_, nullptr) << (error ? error->message : "");
    // Turns the floating reference into one the fixture owns, which TearDown gives back.
    tlx_object_ref_sink(pipeline_);
    monitor_ = tlx_qa_monitor_factory_create(TLX_OBJECT(pipeline_), runner_, nullptr);
  }
  // Plays to the end of the stream or an error; the message type.
  TlxMessageType play() {
    // The result is not checked here: a start that fails shows as an error message or as a timeout
    // below.
    tlx_element_set_state(pipeline_, TLX_STATE_PLAYING);
    g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
    // Waits at most 20 seconds. A timeout gives null, returned as TLX_MESSAGE_UNKNOWN, so a
    // stalled pipeline fails the test instead of hanging it.
    TlxMessage *message = tlx_bus_timed_pop_filtered(
        bus, 20 * TLX_SECOND, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    if (message == nullptr) return TLX_MESSAGE_UNKNOWN;
    // The type is read before the unref, which may free the message.
    TlxMessageType type = TLX_MESSAGE_TYPE(message);
    tlx_message_unref(message);
    return type;
  }
  TlxQaRunner *runner_ = nullptr;
  TlxElement *pipeline_ = nullptr;
  TlxQaMonitor *monitor_ = nullptr;
};

TEST_F(QaMonitors, EveryElementAndPadHasItsMonitorAndACleanRunReportsNothing) {
  // Five buffers make the stream end by itself, so play() can return TLX_MESSAGE_EOS.
  build("tonesrc num-buffers=5 ! fakesink name=out");
  ASSERT_TRUE(TLX_QA_IS_PIPELINE_MONITOR(monitor_));
  EXPECT_EQ(tlx_qa_monitor_of(pipeline_), monitor_);
  for (GList *l = TLX_BIN_CHILDREN(pipeline_); l; l = l->next) {
    TlxQaMonitor *child = tlx_qa_monitor_of(l->data);
    ASSERT_TRUE(child != nullptr && TLX_QA_IS_ELEMENT_MONITOR(child)) << TLX_OBJECT_NAME(l->data);
    EXPECT_EQ(tlx_qa_monitor_get_parent(child), monitor_);
    EXPECT_FALSE(tlx_qa_element_monitor_is_decoder(TLX_QA_ELEMENT_MONITOR(child)));
    for (GList *p = TLX_ELEMENT_PADS(l->data); p; p = p->next)
      EXPECT_TRUE(TLX_QA_IS_PAD_MONITOR(tlx_qa_monitor_of(p->data))) << TLX_OBJECT_NAME(p->data);
  }
  EXPECT_EQ(play(), TLX_MESSAGE_EOS);
  EXPECT_EQ(tlx_qa_runner_get_reports_count(runner_), 0u);
  EXPECT_EQ(tlx_qa_runner_exit(runner_, FALSE), 0);
}

// A tracer that records whether the element had its monitor when the
// "bin-add-post" hook ran.
struct AddWatcher {
  // The hook's callback has no user-data argument, so its results are kept in statics.
  static inline bool all_had_monitor = true;
  static inline int calls = 0;
  static void on_add(TlxTracer *, guint64, TlxBin *, TlxElement *element, gboolean) {
    ++calls;
    // Once one element comes without a monitor this stays false, whatever later elements have.
    all_had_monitor = all_had_monitor && tlx_qa_monitor_of(element) != nullptr;
  }
};

TEST_F(QaMonitors, ElementsAddedLaterHaveTheirMonitorBeforeBinAddPost) {
  // The pipeline is empty when its monitor is made, so both elements below can only get theirs
  // through being added.
  pipeline_ = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("p")));
  monitor_ = tlx_qa_monitor_factory_create(TLX_OBJECT(pipeline_), runner_, nullptr);
  g_autoptr(TlxQaRunner) watcher = tlx_qa_runner_new();  // any tracer will do
  tlx_tracing_register_hook(TLX_TRACER(watcher), "bin-add-post", G_CALLBACK(AddWatcher::on_add));
  TlxElement *bin = tlx_bin_new("inner");
  tlx_bin_add(TLX_BIN(pipeline_), bin);
  TlxElement *source = tlx_element_factory_make("tonesrc", "late");
  tlx_bin_add(TLX_BIN(bin), source);
  // One call for the bin going into the pipeline and one for the source going into the bin.
  EXPECT_EQ(AddWatcher::calls, 2);
  EXPECT_TRUE(AddWatcher::all_had_monitor);
  EXPECT_TRUE(TLX_QA_IS_BIN_MONITOR(tlx_qa_monitor_of(bin)));
  // The parent is the monitor of the bin that directly holds the element, not that of the pipeline
  // at the top.
  EXPECT_EQ(tlx_qa_monitor_get_parent(tlx_qa_monitor_of(source)), tlx_qa_monitor_of(bin));
}

TEST_F(QaMonitors, DecodersAreKnownByTheirClass) {
  // The pipeline is never started, so no URI is needed: the answer has to come from the element
  // itself, not from data.
  build("uridecoder name=dec ! fakesink name=out");
  g_autoptr(TlxElement) decoder = tlx_bin_get_by_name(TLX_BIN(pipeline_), "dec");
  g_autoptr(TlxElement) sink = tlx_bin_get_by_name(TLX_BIN(pipeline_), "out");
  EXPECT_TRUE(tlx_qa_element_monitor_is_decoder(TLX_QA_ELEMENT_MONITOR(tlx_qa_monitor_of(decoder))));
  EXPECT_FALSE(tlx_qa_element_monitor_is_decoder(TLX_QA_ELEMENT_MONITOR(tlx_qa_monitor_of(sink))));
}

TEST_F(QaMonitors, AnErrorOnTheBusIsACriticalReportOfThePipeline) {
  build("tonesrc name=src ! fakesink");
  g_autoptr(TlxElement) source = tlx_bin_get_by_name(TLX_BIN(pipeline_), "src");
  g_autoptr(GError) error = g_error_new_literal(g_quark_from_static_string("test"), 1, "it broke");
  // Posted by hand on a pipeline that is not playing. The reports are read right afterwards
  // without running a main loop, so they have to be made while the posting call runs.
  tlx_element_post_message(source, tlx_message_new_error(TLX_OBJECT(source), error, "more"));
  tlx_element_post_message(source, tlx_message_new_warning(TLX_OBJECT(source), error, nullptr));
  GList *reports = tlx_qa_runner_get_reports(runner_);
  ASSERT_EQ(g_list_length(reports), 2u);  // once each, not once per bin on the way up
  auto *first = static_cast<TlxQaReport *>(reports->data);
  auto *second = static_cast<TlxQaReport *>(reports->next->data);
  EXPECT_STREQ(g_quark_to_string(first->issue_id), "runtime::error-on-bus");
  EXPECT_EQ(first->level, TLX_QA_REPORT_LEVEL_CRITICAL);
  // The report joins the error's text and its debug text with " -- ", and also carries a path that
  // names the posting element.
  EXPECT_NE(std::string(first->message).find("it broke -- more"), std::string::npos) << first->message;
  EXPECT_NE(std::string(first->message).find("/src"), std::string::npos) << first->message;
  EXPECT_STREQ(g_quark_to_string(second->issue_id), "runtime::warning-on-bus");
  g_list_free_full(reports, reinterpret_cast<GDestroyNotify>(tlx_qa_report_unref));
  EXPECT_EQ(tlx_qa_runner_exit(runner_, FALSE), TLX_QA_EXIT_CRITICAL);
}

}  // namespace
