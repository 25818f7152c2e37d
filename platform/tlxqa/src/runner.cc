// The runner: the reports of a run, the verdict, and the framework hooks
// that reach the monitors.
#include <tlx/qa/runner.h>

#include <tlx/element.h>
#include <tlx/pad.h>

#include "monitor_internal.h"
#include "qa_internal.h"

struct _TlxQaRunner {
  TlxTracer parent;
  GMutex lock;
  GPtrArray *reports;  // TlxQaReport*, oldest first
};

G_DEFINE_TYPE(TlxQaRunner, tlx_qa_runner, TLX_TYPE_TRACER)

namespace {

enum { kSignalReportAdded, kSignalCount };
guint runner_signals[kSignalCount];

// Elements' monitors are found through the object data their target
// carries, pads' in the pad's monitor slot; a monitor of another runner is
// left to that runner's own hook. The key as a quark, found once.
GQuark monitor_quark() {
  static GQuark quark = g_quark_from_static_string(TLX_QA_MONITOR_DATA_KEY);
  return quark;
}

TlxQaMonitor *monitor_of(gpointer object, TlxTracer *runner) {
  auto *monitor = static_cast<TlxQaMonitor *>(g_object_get_qdata(G_OBJECT(object), monitor_quark()));
  return monitor != nullptr && qa_monitor_belongs_to(monitor, TLX_QA_RUNNER(runner)) ? monitor : nullptr;
}

// Every push comes through here: the pad's monitor slot holds only pad
// monitors, and the runner is this hook's own tracer, so neither is checked.
void on_pad_push(TlxTracer *runner, guint64, TlxPad *pad, TlxBuffer *buffer) {
  auto *monitor = reinterpret_cast<TlxQaMonitor *>(tlx_pad_peek_monitor(pad));
  if (monitor != nullptr && qa_monitor_belongs_to(monitor, reinterpret_cast<TlxQaRunner *>(runner)))
    qa_pad_monitor_check_push(reinterpret_cast<TlxQaPadMonitor *>(monitor), pad, buffer);
}

void on_state_changed(TlxTracer *runner, guint64, TlxElement *element, TlxStateChange transition,
                      TlxStateChangeReturn result) {
  if (TlxQaMonitor *monitor = monitor_of(element, runner)) qa_element_monitor_state_changed(monitor, transition, result);
}

void on_message(TlxTracer *runner, guint64, TlxElement *element, TlxMessage *message) {
  // Bins post their children's messages again on their way up: only the
  // post on a monitored top-level pipeline is the message on the bus.
  if (TLX_OBJECT_PARENT(element) != nullptr) return;
  if (TlxQaMonitor *monitor = monitor_of(element, runner)) qa_pipeline_monitor_handle_message(monitor, message);
}

void count_levels(GPtrArray *reports, guint counts[TLX_QA_REPORT_LEVEL_IGNORE + 1]) {
  for (guint i = 0; i < reports->len; ++i) {
    auto *report = static_cast<TlxQaReport *>(reports->pdata[i]);
    if (report->level <= TLX_QA_REPORT_LEVEL_IGNORE) ++counts[report->level];
  }
}

void print_reports(GPtrArray *reports, const guint counts[]) {
  GString *out = g_string_new(nullptr);
  if (reports->len > 0) g_string_append_printf(out, "\n==== %u reports ====\n", reports->len);
  for (guint i = 0; i < reports->len; ++i) {
    g_autofree gchar *text = tlx_qa_report_to_string(static_cast<TlxQaReport *>(reports->pdata[i]));
    g_string_append_printf(out, "\n%s", text);
  }
  g_string_append_printf(out, "\nTotals: %u critical, %u warnings, %u issues\n", counts[TLX_QA_REPORT_LEVEL_CRITICAL],
                         counts[TLX_QA_REPORT_LEVEL_WARNING], counts[TLX_QA_REPORT_LEVEL_ISSUE]);
  g_print("%s", out->str);
  g_string_free(out, TRUE);
}

}  // namespace

static void tlx_qa_runner_finalize(GObject *object) {
  auto *runner = TLX_QA_RUNNER(object);
  g_ptr_array_unref(runner->reports);
  g_mutex_clear(&runner->lock);
  G_OBJECT_CLASS(tlx_qa_runner_parent_class)->finalize(object);
}

static void tlx_qa_runner_class_init(TlxQaRunnerClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_qa_runner_finalize;
  runner_signals[kSignalReportAdded] = g_signal_new("report-added", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                                    nullptr, nullptr, nullptr, G_TYPE_NONE, 1, TLX_QA_TYPE_REPORT);
}

static void tlx_qa_runner_init(TlxQaRunner *runner) {
  g_mutex_init(&runner->lock);
  runner->reports = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(tlx_qa_report_unref));
}

TlxQaRunner *tlx_qa_runner_new(void) {
  qa_ensure_init();
  auto *runner = TLX_QA_RUNNER(g_object_new(TLX_QA_TYPE_RUNNER, "name", "qa-runner", nullptr));
  g_object_ref_sink(runner);
  auto *tracer = TLX_TRACER(runner);
  // The monitors keep their own times: the hooks need no time stamp.
  auto untimed = TLX_TRACER_HOOK_FLAG_NO_TIMESTAMP;
  tlx_tracing_register_hook_full(tracer, "pad-push-pre", G_CALLBACK(on_pad_push), untimed);
  tlx_tracing_register_hook_full(tracer, "element-change-state-post", G_CALLBACK(on_state_changed), untimed);
  tlx_tracing_register_hook_full(tracer, "message-post-pre", G_CALLBACK(on_message), untimed);
  return runner;
}

void tlx_qa_runner_add_report(TlxQaRunner *runner, TlxQaReport *report) {
  g_return_if_fail(TLX_QA_IS_RUNNER(runner) && report != nullptr);
  g_mutex_lock(&runner->lock);
  g_ptr_array_add(runner->reports, tlx_qa_report_ref(report));
  g_mutex_unlock(&runner->lock);
  g_signal_emit(runner, runner_signals[kSignalReportAdded], 0, report);
}

GList *tlx_qa_runner_get_reports(TlxQaRunner *runner) {
  g_return_val_if_fail(TLX_QA_IS_RUNNER(runner), nullptr);
  return qa_report_list(runner->reports, &runner->lock);
}

guint tlx_qa_runner_get_reports_count(TlxQaRunner *runner) {
  g_return_val_if_fail(TLX_QA_IS_RUNNER(runner), 0);
  g_mutex_lock(&runner->lock);
  guint n = runner->reports->len;
  g_mutex_unlock(&runner->lock);
  return n;
}

int tlx_qa_runner_exit(TlxQaRunner *runner, gboolean print_results) {
  g_return_val_if_fail(TLX_QA_IS_RUNNER(runner), TLX_QA_EXIT_CRITICAL);
  guint counts[TLX_QA_REPORT_LEVEL_IGNORE + 1] = {};
  g_mutex_lock(&runner->lock);
  g_autoptr(GPtrArray) reports = g_ptr_array_copy(
      runner->reports, [](gconstpointer r, gpointer) -> gpointer { return tlx_qa_report_ref((TlxQaReport *)r); },
      nullptr);
  g_mutex_unlock(&runner->lock);
  count_levels(reports, counts);
  if (print_results) print_reports(reports, counts);
  return counts[TLX_QA_REPORT_LEVEL_CRITICAL] > 0 ? TLX_QA_EXIT_CRITICAL : 0;
}
