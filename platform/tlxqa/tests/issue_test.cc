// The issue registry, reports, printing and aborting.
#include <gtest/gtest.h>
#include <tlx/qa/qa.h>

#include <string>

namespace {

std::string captured_out;
void capture_print(const gchar *text) { captured_out += text; }

// Collects what g_print writes while it lives.
struct PrintCapture {
  GPrintFunc old = g_set_print_handler(capture_print);
  PrintCapture() { captured_out.clear(); }
  ~PrintCapture() { g_set_print_handler(old); }
};

TEST(QaIssues, BuiltinsAreThereWithoutInitAndComeBackAfterDeinit) {
  tlx_qa_deinit();
  tlx_qa_deinit();  // twice, and without init: nothing happens
  EXPECT_FALSE(tlx_qa_is_initialized());
  struct {
    const char *id;
    TlxQaReportLevel level;
  } cases[] = {
      {"scenario::execution-error", TLX_QA_REPORT_LEVEL_CRITICAL},
      {"scenario::not-ended", TLX_QA_REPORT_LEVEL_CRITICAL},
      {"runtime::error-on-bus", TLX_QA_REPORT_LEVEL_CRITICAL},
      {"runtime::warning-on-bus", TLX_QA_REPORT_LEVEL_WARNING},
      {"buffer::after-eos", TLX_QA_REPORT_LEVEL_CRITICAL},
      {"buffer::timestamp-backwards", TLX_QA_REPORT_LEVEL_WARNING},
      {"g-log::critical", TLX_QA_REPORT_LEVEL_CRITICAL},
      {"g-log::warning", TLX_QA_REPORT_LEVEL_WARNING},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto &c : cases) {
      const TlxQaIssue *issue = tlx_qa_issue_from_id(g_quark_from_string(c.id));
      ASSERT_NE(issue, nullptr) << c.id;
      EXPECT_EQ(issue->level, c.level) << c.id;
      EXPECT_STRNE(issue->summary, "") << c.id;
    }
    EXPECT_TRUE(tlx_qa_is_initialized());
    tlx_qa_deinit();
  }
}

TEST(QaIssues, RegisteringReplacesAndTheAreaIsBeforeTheSeparator) {
  GQuark id = g_quark_from_static_string("mine::odd-thing");
  EXPECT_EQ(tlx_qa_issue_from_id(id), nullptr);
  tlx_qa_issue_register(tlx_qa_issue_new(id, "first", nullptr, TLX_QA_REPORT_LEVEL_ISSUE));
  TlxQaIssue *first = tlx_qa_issue_from_id(id);
  tlx_qa_issue_register(tlx_qa_issue_new(id, "second", "why", TLX_QA_REPORT_LEVEL_WARNING));
  TlxQaIssue *second = tlx_qa_issue_from_id(id);
  EXPECT_STREQ(first->summary, "first");  // still readable: borrowed until deinit
  EXPECT_STREQ(second->summary, "second");
  EXPECT_EQ(second->level, TLX_QA_REPORT_LEVEL_WARNING);
  g_autofree gchar *area = tlx_qa_issue_get_area(second);
  EXPECT_STREQ(area, "mine");
  tlx_qa_deinit();
  EXPECT_EQ(tlx_qa_issue_from_id(id), nullptr);
}

TEST(QaIssues, PrintListsEveryIssueSortedWithLevelAndTexts) {
  tlx_qa_issue_register(tlx_qa_issue_new(g_quark_from_static_string("aaa::first"), "comes first", "described",
                                         TLX_QA_REPORT_LEVEL_ISSUE));
  PrintCapture capture;
  tlx_qa_print_issues();
  EXPECT_EQ(captured_out.rfind("Issue types:\n", 0), 0u);
  EXPECT_NE(captured_out.find("\n  aaa::first (issue)\n    comes first\n    described\n"), std::string::npos);
  auto first = captured_out.find("aaa::first");
  auto scenario = captured_out.find("scenario::execution-error (critical)");
  auto buffer = captured_out.find("buffer::after-eos (critical)");
  ASSERT_NE(scenario, std::string::npos);
  ASSERT_NE(buffer, std::string::npos);
  EXPECT_LT(first, buffer);
  EXPECT_LT(buffer, scenario);
  tlx_qa_deinit();
}

TEST(QaReports, TextCarriesLevelIdNameDetailsAndDescription) {
  g_autoptr(TlxQaIssue) issue = tlx_qa_issue_new(g_quark_from_static_string("pad::thing"), "a summary",
                                                 "a description", TLX_QA_REPORT_LEVEL_WARNING);
  g_autoptr(TlxQaReport) report = tlx_qa_report_new(issue, "sink:sink", "the details");
  g_autofree gchar *text = tlx_qa_report_to_string(report);
  EXPECT_STREQ(text,
               "warning (pad::thing): a summary\n  Detected on: sink:sink\n  Details: the details\n"
               "  Description: a description\n");
  g_autoptr(TlxQaReport) anonymous = tlx_qa_report_new(issue, nullptr, "");
  g_autofree gchar *short_text = tlx_qa_report_to_string(anonymous);
  EXPECT_NE(std::string(short_text).find("Detected on: (NULL)\n"), std::string::npos);
  EXPECT_EQ(std::string(short_text).find("Details"), std::string::npos);
}

TEST(QaPrint, PrintfWithoutSourceWritesTheTextAsIs) {
  PrintCapture capture;
  tlx_qa_printf(nullptr, "%s and %d\n", "words", 7);
  EXPECT_EQ(captured_out, "words and 7\n");
}

TEST(QaPrintDeathTest, AbortPrintsToStandardErrorAndEndsWithTheCriticalCode) {
  EXPECT_EXIT(tlx_qa_abort("Can not do %s", "that"), testing::ExitedWithCode(TLX_QA_EXIT_CRITICAL),
              "^Can not do that\n$");
}

}  // namespace
