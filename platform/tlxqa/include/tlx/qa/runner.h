// TlxQaRunner: gathers the reports of every reporter attached to it and
// gives the run's verdict. It is a tracer: it hooks the framework's pad
// pushes, state changes and message posts to drive the monitors' checks.
#pragma once

#include <tlx/qa/issue.h>
#include <tlx/tracer.h>

G_BEGIN_DECLS

#define TLX_QA_TYPE_RUNNER (tlx_qa_runner_get_type())
G_DECLARE_FINAL_TYPE(TlxQaRunner, tlx_qa_runner, TLX_QA, RUNNER, TlxTracer)

// A new runner with its hooks registered (a full reference).
TlxQaRunner *tlx_qa_runner_new(void);
// Keeps the report and emits "report-added" (runner, report) on the
// calling thread, which may be a streaming thread.
void tlx_qa_runner_add_report(TlxQaRunner *runner, TlxQaReport *report);
// New list of new references, oldest first.
GList *tlx_qa_runner_get_reports(TlxQaRunner *runner);
guint tlx_qa_runner_get_reports_count(TlxQaRunner *runner);
// Prints every report and the totals when asked; 0 when no report is
// critical, else TLX_QA_EXIT_CRITICAL.
int tlx_qa_runner_exit(TlxQaRunner *runner, gboolean print_results);

G_END_DECLS
