// Reporters: keeping reports, names, and GLib log capture.
#include <gtest/gtest.h>
#include <tlx/qa/qa.h>

#include "test_reporter.h"

namespace {

// Equal strings give the same quark, so issue ids can be compared as plain numbers.
GQuark q(const char *id) { return g_quark_from_string(id); }

TEST(QaReporter, KeepsReportsInOrderWithTheIssueLevelAndItsName) {
  // No runner is set, so what is checked here is the reporter's own store.
  g_autoptr(TestReporter) reporter = TEST_REPORTER(g_object_new(TEST_TYPE_REPORTER, nullptr));
  auto *r = TLX_QA_REPORTER(reporter);
  EXPECT_STREQ(tlx_qa_reporter_get_name(r), "test-reporter");  // the interface's default
  tlx_qa_report(r, q("buffer::after-eos"), "buffer %d", 1);
  // Renamed between two reports: the first must keep "test-reporter" while the second carries
  // "src:pad", so a report holds the name its reporter had when it was made.
  tlx_qa_reporter_set_name(r, "src:pad");
  tlx_qa_report(r, q("runtime::warning-on-bus"), "second");
  tlx_qa_report(r, q("nobody::registered-this"), "third");
  GList *reports = tlx_qa_reporter_get_reports(r);
  // An assertion, not an expectation: with fewer than three reports the lookups below would give
  // null pointers.
  ASSERT_EQ(g_list_length(reports), 3u);
  auto *first = static_cast<TlxQaReport *>(g_list_nth_data(reports, 0));
  auto *second = static_cast<TlxQaReport *>(g_list_nth_data(reports, 1));
  auto *third = static_cast<TlxQaReport *>(g_list_nth_data(reports, 2));
  EXPECT_EQ(first->level, TLX_QA_REPORT_LEVEL_CRITICAL);
  EXPECT_STREQ(first->message, "buffer 1");
  EXPECT_STREQ(first->reporter_name, "test-reporter");
  EXPECT_EQ(second->level, TLX_QA_REPORT_LEVEL_WARNING);
  EXPECT_STREQ(second->reporter_name, "src:pad");
  EXPECT_EQ(third->level, TLX_QA_REPORT_LEVEL_CRITICAL);  // unknown ids are not lost
  EXPECT_EQ(third->issue_id, q("nobody::registered-this"));
  // The caller owns both the list and a reference to each report in it.
  g_list_free_full(reports, reinterpret_cast<GDestroyNotify>(tlx_qa_report_unref));
  tlx_qa_reporter_purge_reports(r);
  EXPECT_EQ(tlx_qa_reporter_get_reports_count(r), 0u);
}

TEST(QaReporter, IgnoredIssuesMakeNoReport) {
  g_autoptr(TestReporter) reporter = TEST_REPORTER(g_object_new(TEST_TYPE_REPORTER, nullptr));
  // Registration names no reporter, so the issue is known to the whole process; its id is one that
  // no other test here uses.
  tlx_qa_issue_register(tlx_qa_issue_new(q("quiet::thing"), "quiet", nullptr, TLX_QA_REPORT_LEVEL_IGNORE));
  tlx_qa_report(TLX_QA_REPORTER(reporter), q("quiet::thing"), "nothing");
  EXPECT_EQ(tlx_qa_reporter_get_reports_count(TLX_QA_REPORTER(reporter)), 0u);
}

TEST(QaReporter, GLibWarningsAndCriticalsFromAnyThreadBecomeReports) {
  g_autoptr(TestReporter) reporter = TEST_REPORTER(g_object_new(TEST_TYPE_REPORTER, nullptr));
  auto *r = TLX_QA_REPORTER(reporter);
  tlx_qa_reporter_set_handle_g_logs(r);
  g_log("somedomain", G_LOG_LEVEL_WARNING, "careful %d", 1);
  // The lambda captures nothing, which lets it convert to the plain function pointer GThread
  // wants.
  GThread *thread = g_thread_new("logger", [](gpointer) -> gpointer {
    g_log("other", G_LOG_LEVEL_CRITICAL, "broken");
    return nullptr;
  }, nullptr);
  // Joining before the list is read makes sure the critical is in, and that it comes second, after
  // the warning.
  g_thread_join(thread);
  // A debug message must add nothing, so the count below is 2 and not 3.
  g_log("somedomain", G_LOG_LEVEL_DEBUG, "not captured");
  GList *reports = tlx_qa_reporter_get_reports(r);
  ASSERT_EQ(g_list_length(reports), 2u);
  auto *warning = static_cast<TlxQaReport *>(g_list_nth_data(reports, 0));
  auto *critical = static_cast<TlxQaReport *>(g_list_nth_data(reports, 1));
  EXPECT_EQ(warning->issue_id, q("g-log::warning"));
  EXPECT_EQ(warning->level, TLX_QA_REPORT_LEVEL_WARNING);
  // The log domain is put in front of the formatted text: "somedomain" and "careful 1" give
  // "somedomain: careful 1".
  EXPECT_STREQ(warning->message, "somedomain: careful 1");
  EXPECT_EQ(critical->issue_id, q("g-log::critical"));
  EXPECT_EQ(critical->level, TLX_QA_REPORT_LEVEL_CRITICAL);
  EXPECT_STREQ(critical->message, "other: broken");
  g_list_free_full(reports, reinterpret_cast<GDestroyNotify>(tlx_qa_report_unref));
}

TEST(QaReporter, TheLastReporterToAskTakesTheLogs) {
  g_autoptr(TestReporter) first = TEST_REPORTER(g_object_new(TEST_TYPE_REPORTER, nullptr));
  g_autoptr(TestReporter) second = TEST_REPORTER(g_object_new(TEST_TYPE_REPORTER, nullptr));
  tlx_qa_reporter_set_handle_g_logs(TLX_QA_REPORTER(first));
  // The second call takes over from the first instead of adding to it, so the one warning is
  // counted by one reporter only.
  tlx_qa_reporter_set_handle_g_logs(TLX_QA_REPORTER(second));
  g_log("somedomain", G_LOG_LEVEL_WARNING, "to the second");
  EXPECT_EQ(tlx_qa_reporter_get_reports_count(TLX_QA_REPORTER(first)), 0u);
  EXPECT_EQ(tlx_qa_reporter_get_reports_count(TLX_QA_REPORTER(second)), 1u);
}

}  // namespace
