// TlxQaReporter: the interface of everything that finds faults (monitors,
// scenarios, media descriptors). A reporter keeps the reports it made and
// hands each one to its runner, when it has one.
#pragma once

#include <glib-object.h>
#include <tlx/qa/issue.h>

G_BEGIN_DECLS

#define TLX_QA_TYPE_REPORTER (tlx_qa_reporter_get_type())
G_DECLARE_INTERFACE(TlxQaReporter, tlx_qa_reporter, TLX_QA, REPORTER, GObject)

typedef struct _TlxQaRunner TlxQaRunner;

struct _TlxQaReporterInterface {
  GTypeInterface parent;
  // The name reports carry when none was set; may be NULL.
  const gchar *(*get_reporting_name)(TlxQaReporter *reporter);
  gpointer _reserved[4];
};

// Creates a report of the issue id with the message and hands it on. An id
// that is not registered gives a critical report of that id.
void tlx_qa_report(TlxQaReporter *reporter, GQuark issue_id, const gchar *format, ...) G_GNUC_PRINTF(3, 4);
void tlx_qa_report_valist(TlxQaReporter *reporter, GQuark issue_id, const gchar *format, va_list args)
    G_GNUC_PRINTF(3, 0);

void tlx_qa_reporter_set_name(TlxQaReporter *reporter, const gchar *name);
const gchar *tlx_qa_reporter_get_name(TlxQaReporter *reporter);  // borrowed, may be NULL
// The runner is held weakly: a reporter may outlive it.
void tlx_qa_reporter_set_runner(TlxQaReporter *reporter, TlxQaRunner *runner);
TlxQaRunner *tlx_qa_reporter_get_runner(TlxQaReporter *reporter);  // new reference or NULL

// The reports made so far (a new list of new references, oldest first).
GList *tlx_qa_reporter_get_reports(TlxQaReporter *reporter);
guint tlx_qa_reporter_get_reports_count(TlxQaReporter *reporter);
void tlx_qa_reporter_purge_reports(TlxQaReporter *reporter);

// From now on GLib warnings and criticals logged by any thread become reports
// of this reporter (the last one that asked), until it goes away.
void tlx_qa_reporter_set_handle_g_logs(TlxQaReporter *reporter);

G_END_DECLS
