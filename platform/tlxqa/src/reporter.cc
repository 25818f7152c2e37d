// The reporter interface: the state every reporter keeps (name, runner,
// reports) lives in object data, so implementers only add the interface.
#include <tlx/qa/reporter.h>

#include <tlx/qa/runner.h>

#include "qa_internal.h"

// Gives an object that implements the reporter interface a name, a weak link to a runner and a
// list of reports, all kept in a block of object data made on first use. A report passes through
// tlx_qa_report_valist, which finds its issue, drops it if the level is ignore, stores it under
// the reporter's lock and then hands it to the runner with that lock released. GLib warnings and
// criticals take the same path once tlx_qa_reporter_set_handle_g_logs has named a target. Name and
// runner are read at the moment of the report, so they need setting beforehand.
G_DEFINE_INTERFACE(TlxQaReporter, tlx_qa_reporter, G_TYPE_OBJECT)

static void tlx_qa_reporter_default_init(TlxQaReporterInterface *) {}

namespace {

struct ReporterData {
  GMutex lock;
  gchar *name = nullptr;
  // Weak, so a reporter does not keep its runner alive. GWeakRef does its own locking, which is
  // why it is read and set without the lock above.
  GWeakRef runner;
  GPtrArray *reports = nullptr;  // TlxQaReport*, oldest first
};

GQuark reporter_data_quark() {
  static GQuark quark = g_quark_from_static_string("tlx-qa-reporter-data");
  return quark;
}

void free_reporter_data(gpointer data) {
  auto *d = static_cast<ReporterData *>(data);
  g_free(d->name);
  g_weak_ref_clear(&d->runner);
  g_ptr_array_unref(d->reports);
  g_mutex_clear(&d->lock);
  delete d;
}

// Look-up and creation are one step under create_lock: otherwise two threads reporting first could
// each make a block, and setting the second would free the one the first still uses. The block
// dies with the reporter.
ReporterData *reporter_data(TlxQaReporter *reporter) {
  static GMutex create_lock;
  g_mutex_lock(&create_lock);
  auto *d = static_cast<ReporterData *>(g_object_get_qdata(G_OBJECT(reporter), reporter_data_quark()));
  if (d == nullptr) {
    d = new ReporterData;
    g_mutex_init(&d->lock);
    g_weak_ref_init(&d->runner, nullptr);
    d->reports = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(tlx_qa_report_unref));
    g_object_set_qdata_full(G_OBJECT(reporter), reporter_data_quark(), d, free_reporter_data);
  }
  g_mutex_unlock(&create_lock);
  return d;
}

// An id nobody registered is still a fault worth seeing: report it as critical.
const TlxQaIssue *issue_or_placeholder(GQuark id, TlxQaIssue **placeholder) {
  // A registered issue leaves placeholder NULL; a made-up one is handed over through it, so the
  // caller frees just that one.
  if (const TlxQaIssue *issue = tlx_qa_issue_from_id(id)) return issue;
  *placeholder = tlx_qa_issue_new(id, "unregistered issue", nullptr, TLX_QA_REPORT_LEVEL_CRITICAL);
  return *placeholder;
}

}  // namespace

void tlx_qa_reporter_set_name(TlxQaReporter *reporter, const gchar *name) {
  g_return_if_fail(TLX_QA_IS_REPORTER(reporter));
  ReporterData *d = reporter_data(reporter);
  g_mutex_lock(&d->lock);
  g_free(d->name);
  d->name = g_strdup(name);
  g_mutex_unlock(&d->lock);
}

const gchar *tlx_qa_reporter_get_name(TlxQaReporter *reporter) {
  g_return_val_if_fail(TLX_QA_IS_REPORTER(reporter), nullptr);
  ReporterData *d = reporter_data(reporter);
  g_mutex_lock(&d->lock);
  const gchar *name = d->name;
  g_mutex_unlock(&d->lock);
  if (name != nullptr) return name;
  // The implementer's getter is the fallback, called with the lock released; with no getter the
  // name is NULL.
  auto *iface = TLX_QA_REPORTER_GET_IFACE(reporter);
  return iface->get_reporting_name ? iface->get_reporting_name(reporter) : nullptr;
}

void tlx_qa_reporter_set_runner(TlxQaReporter *reporter, TlxQaRunner *runner) {
  g_return_if_fail(TLX_QA_IS_REPORTER(reporter));
  g_weak_ref_set(&reporter_data(reporter)->runner, runner);
}

// Returns a new reference that the caller must drop, or NULL once the runner is gone.
TlxQaRunner *tlx_qa_reporter_get_runner(TlxQaReporter *reporter) {
  g_return_val_if_fail(TLX_QA_IS_REPORTER(reporter), nullptr);
  return static_cast<TlxQaRunner *>(g_weak_ref_get(&reporter_data(reporter)->runner));
}

void tlx_qa_report_valist(TlxQaReporter *reporter, GQuark issue_id, const gchar *format, va_list args) {
  g_return_if_fail(TLX_QA_IS_REPORTER(reporter));
  g_autoptr(TlxQaIssue) placeholder = nullptr;
  const TlxQaIssue *issue = issue_or_placeholder(issue_id, &placeholder);
  if (issue->level == TLX_QA_REPORT_LEVEL_IGNORE) return;
  g_autofree gchar *message = g_strdup_vprintf(format, args);
  g_autoptr(TlxQaReport) report = tlx_qa_report_new(issue, tlx_qa_reporter_get_name(reporter), message);
  TLX_CAT_LEVEL_LOG(qa_debug_category(), TLX_LEVEL_WARNING, reporter, "<%s> %s: %s", g_quark_to_string(issue_id),
                    tlx_qa_report_level_get_name(report->level), message);
  ReporterData *d = reporter_data(reporter);
  g_mutex_lock(&d->lock);
  g_ptr_array_add(d->reports, tlx_qa_report_ref(report));
  g_mutex_unlock(&d->lock);
  // The lock must be released by now: the runner emits "report-added", and a handler that asks
  // this reporter for its reports would deadlock on the non-recursive mutex.
  if (g_autoptr(TlxQaRunner) runner = static_cast<TlxQaRunner *>(g_weak_ref_get(&d->runner)))
    tlx_qa_runner_add_report(runner, report);
}

void tlx_qa_report(TlxQaReporter *reporter, GQuark issue_id, const gchar *format, ...) {
  va_list args;
  va_start(args, format);
  tlx_qa_report_valist(reporter, issue_id, format, args);
  va_end(args);
}

GList *tlx_qa_reporter_get_reports(TlxQaReporter *reporter) {
  g_return_val_if_fail(TLX_QA_IS_REPORTER(reporter), nullptr);
  ReporterData *d = reporter_data(reporter);
  return qa_report_list(d->reports, &d->lock);
}

guint tlx_qa_reporter_get_reports_count(TlxQaReporter *reporter) {
  g_return_val_if_fail(TLX_QA_IS_REPORTER(reporter), 0);
  ReporterData *d = reporter_data(reporter);
  g_mutex_lock(&d->lock);
  guint n = d->reports->len;
  g_mutex_unlock(&d->lock);
  return n;
}

// Empties this reporter's list alone; the runner holds its own references, so its totals and exit
// code stay the same.
void tlx_qa_reporter_purge_reports(TlxQaReporter *reporter) {
  g_return_if_fail(TLX_QA_IS_REPORTER(reporter));
  ReporterData *d = reporter_data(reporter);
  g_mutex_lock(&d->lock);
  g_ptr_array_set_size(d->reports, 0);
  g_mutex_unlock(&d->lock);
}

// GLib log capture.

namespace {

GMutex log_lock;
GWeakRef log_target;  // the reporter that takes GLib warnings and criticals
bool log_handler_installed = false;
GLogFunc previous_handler = nullptr;
thread_local bool in_log_handler = false;  // a report that logs must not loop

void on_g_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  const bool captured = (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0;
  g_autoptr(GObject) target = captured && !in_log_handler ? static_cast<GObject *>(g_weak_ref_get(&log_target))
                                                          : nullptr;
  // Other log levels, messages logged while this thread is already reporting one, and a target
  // that is gone all go on to the earlier handler.
  if (target == nullptr) {
    g_mutex_lock(&log_lock);
    GLogFunc chain = previous_handler;
    g_mutex_unlock(&log_lock);
    (chain ? chain : g_log_default_handler)(domain, level, message, nullptr);
    return;
  }
  in_log_handler = true;
  const char *id = (level & G_LOG_LEVEL_CRITICAL) ? TLX_QA_ISSUE_G_LOG_CRITICAL : TLX_QA_ISSUE_G_LOG_WARNING;
  tlx_qa_report(TLX_QA_REPORTER(target), g_quark_from_static_string(id), "%s%s%s", domain ? domain : "",
                domain ? ": " : "", message);
  in_log_handler = false;
}

}  // namespace

void tlx_qa_reporter_set_handle_g_logs(TlxQaReporter *reporter) {
  g_return_if_fail(TLX_QA_IS_REPORTER(reporter));
  qa_ensure_init();
  g_mutex_lock(&log_lock);
  g_weak_ref_set(&log_target, reporter);
  // Installed once, later calls just change the target: a second installation would return
  // on_g_log itself as the previous handler, and passing a message on would recurse without end.
  if (!log_handler_installed) {
    previous_handler = g_log_set_default_handler(on_g_log, nullptr);
    log_handler_installed = true;
  }
  g_mutex_unlock(&log_lock);
}
