// Scenarios in the library: loading, the meta line, and asynchronous
// actions that outlive their scenario.
#include <gtest/gtest.h>
#include <tlx/qa/qa.h>
#include <tlx/tlx.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

// Runs the default main context for ms milliseconds. FALSE keeps each iteration from blocking, so
// the loop ends on time even when no source is ready.
void spin_for(guint ms) {
  gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

TEST(QaScenario, TheMetaLineDescribesAndContinuedLinesAreOneAction) {
  tlx_init(nullptr, nullptr);
  tlx::test::TempDir dir;
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // it is loaded. The trailing backslash joins the summary to the meta line.
  std::ofstream(dir / "s.scenario") << "# first a comment\nmeta, handles-states=true, \\\n  summary=\"x\"\n"
                                       "wait, duration=0.05\n";
  g_autoptr(TlxQaRunner) runner = tlx_qa_runner_new();
  g_autoptr(TlxElement) pipeline = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("p")));
  g_autoptr(GError) error = nullptr;
  TlxQaScenario *scenario =
      tlx_qa_scenario_new_from_file(runner, pipeline, (dir / "s.scenario").c_str(), &error);
  ASSERT_NE(scenario, nullptr) << error->message;
  EXPECT_TRUE(tlx_qa_scenario_handles_states(scenario));
  EXPECT_STREQ(tlx_structure_get_string(tlx_qa_scenario_get_description(scenario), "summary"), "x");
  g_autoptr(TlxElement) same = tlx_qa_scenario_get_pipeline(scenario);
  EXPECT_EQ(same, pipeline);
  // 30 of the wait's 50 milliseconds pass here, so its timer is still pending when the scenario is
  // released; the next 100 take it past its end.
  spin_for(30);  // the wait has started
  g_object_unref(scenario);
  spin_for(100);  // its timer fires with the scenario gone
  EXPECT_EQ(tlx_qa_runner_exit(runner, FALSE), 0);
}

TEST(QaScenario, AFileThatCanNotBeReadIsAnError) {
  g_autoptr(GError) error = nullptr;
  EXPECT_EQ(tlx_qa_scenario_new_from_file(nullptr, nullptr, "/nonexistent/x.scenario", &error), nullptr);
  EXPECT_NE(error, nullptr);
}

}  // namespace
