// Issues and reports of the validation library. An issue is a kind of fault
// ("area::name", a summary, a description and a default level); a report is
// one occurrence of an issue, found by a reporter, with its own message.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  TLX_QA_REPORT_LEVEL_CRITICAL = 0,  // the run fails
  TLX_QA_REPORT_LEVEL_WARNING = 1,
  TLX_QA_REPORT_LEVEL_ISSUE = 2,
  TLX_QA_REPORT_LEVEL_IGNORE = 3,  // neither printed nor counted
} TlxQaReportLevel;

// "critical", "warning", "issue", "ignore" (or "unknown").
const gchar *tlx_qa_report_level_get_name(TlxQaReportLevel level);

typedef struct _TlxQaIssue TlxQaIssue;
struct _TlxQaIssue {
  GQuark id;  // "area::name"
  gchar *summary;
  gchar *description;  // may be NULL
  TlxQaReportLevel level;
};

// A new issue (free it with tlx_qa_issue_free unless it is registered).
TlxQaIssue *tlx_qa_issue_new(GQuark id, const gchar *summary, const gchar *description,
                             TlxQaReportLevel level);
void tlx_qa_issue_free(TlxQaIssue *issue);
// Takes the issue; one registered before with the same id is replaced.
void tlx_qa_issue_register(TlxQaIssue *issue);
// The registered issue of that id (borrowed, valid until tlx_qa_deinit), or NULL.
TlxQaIssue *tlx_qa_issue_from_id(GQuark id);
// The part of the id before "::" (new text).
gchar *tlx_qa_issue_get_area(const TlxQaIssue *issue);
// Prints every registered issue, sorted by id, to standard output.
void tlx_qa_print_issues(void);

// A report: counted, shared between its reporter and the runner.
typedef struct _TlxQaReport TlxQaReport;
struct _TlxQaReport {
  TlxQaReportLevel level;
  GQuark issue_id;
  gchar *summary;      // the issue's
  gchar *description;  // the issue's, may be NULL
  gchar *message;
  gchar *reporter_name;  // may be NULL
  guint64 timestamp;     // monotonic microseconds since tlx_qa_init
};

TlxQaReport *tlx_qa_report_new(const TlxQaIssue *issue, const gchar *reporter_name, const gchar *message);
TlxQaReport *tlx_qa_report_ref(TlxQaReport *report);
void tlx_qa_report_unref(TlxQaReport *report);
// The report as the lines the runner prints (new text).
gchar *tlx_qa_report_to_string(const TlxQaReport *report);
GType tlx_qa_report_get_type(void);
#define TLX_QA_TYPE_REPORT (tlx_qa_report_get_type())

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxQaReport, tlx_qa_report_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxQaIssue, tlx_qa_issue_free)

// Ids of the built-in issues.
#define TLX_QA_ISSUE_ERROR_ON_BUS "runtime::error-on-bus"
#define TLX_QA_ISSUE_WARNING_ON_BUS "runtime::warning-on-bus"
#define TLX_QA_ISSUE_BUFFER_AFTER_EOS "buffer::after-eos"
#define TLX_QA_ISSUE_TIMESTAMP_BACKWARDS "buffer::timestamp-backwards"
#define TLX_QA_ISSUE_BUFFER_BEFORE_CAPS "buffer::before-caps"
#define TLX_QA_ISSUE_G_LOG_CRITICAL "g-log::critical"
#define TLX_QA_ISSUE_G_LOG_WARNING "g-log::warning"
#define TLX_QA_ISSUE_SCENARIO_EXECUTION_ERROR "scenario::execution-error"
#define TLX_QA_ISSUE_SCENARIO_NOT_ENDED "scenario::not-ended"
#define TLX_QA_ISSUE_STATE_CHANGE_FAILURE "state::change-failure"

G_END_DECLS
