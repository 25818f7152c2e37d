// The issue registry and reports.
#include <tlx/qa/issue.h>
#include <tlx/qa/media_descriptor.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "qa_internal.h"

namespace {

// Keeps the known issue types by id and builds the reports that refer to them. Initialization
// fills the registry from the built-in table, callers may add or replace entries, and lookups
// return borrowed pointers that last until the registry is cleared. registry_lock guards both
// containers; public functions run qa_ensure_init before taking it, because initialization takes
// the same lock to register the built-ins. Reports are reference counted and copy what they need
// from their issue, so they stay valid after the registry is gone.
GMutex registry_lock;
GHashTable *registry = nullptr;  // GQuark id -> TlxQaIssue*
// Replaced issues stay until deinit: callers may still hold them borrowed.
GPtrArray *retired = nullptr;

// The ids must be string literals or otherwise last for the whole process, because
// g_quark_from_static_string keeps the pointer and makes no copy. A null description is allowed
// and leaves its line out of the printed text.
struct BuiltinIssue {
  const char *id;
  const char *summary;
  const char *description;
  TlxQaReportLevel level;
};

constexpr BuiltinIssue kBuiltinIssues[] = {
    {TLX_QA_ISSUE_ERROR_ON_BUS, "an element posted an error on the bus",
     "An error message reached the pipeline's bus; the run can not be trusted.", TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_WARNING_ON_BUS, "an element posted a warning on the bus", nullptr,
     TLX_QA_REPORT_LEVEL_WARNING},
    {TLX_QA_ISSUE_BUFFER_AFTER_EOS, "a buffer came after the end of the stream",
     "A pad pushed or received a buffer after an end-of-stream event without a flush in between.",
     TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_TIMESTAMP_BACKWARDS, "buffer timestamps went backwards",
     "A buffer's timestamp is lower than the one before it on the same pad, with no segment or flush between.",
     TLX_QA_REPORT_LEVEL_WARNING},
    {TLX_QA_ISSUE_BUFFER_BEFORE_CAPS, "a buffer came before caps were set on the pad", nullptr,
     TLX_QA_REPORT_LEVEL_WARNING},
    {TLX_QA_ISSUE_G_LOG_CRITICAL, "a GLib critical was logged", nullptr, TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_G_LOG_WARNING, "a GLib warning was logged", nullptr, TLX_QA_REPORT_LEVEL_WARNING},
    {TLX_QA_ISSUE_SCENARIO_EXECUTION_ERROR, "an error occurred while executing a scenario action", nullptr,
     TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_SCENARIO_NOT_ENDED, "the scenario had actions left when the pipeline stopped",
     "The pipeline went to the NULL state before every action of its scenario was done.",
     TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_STATE_CHANGE_FAILURE, "a state change failed", nullptr, TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_FILE_DURATION_MISMATCH, "the duration differs from the expected one", nullptr,
     TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_FILE_SEEKABLE_MISMATCH, "the file's seekability differs from the expected one", nullptr,
     TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_FILE_STREAMS_MISMATCH, "the streams differ from the expected ones",
     "The file has more or fewer streams than its media descriptor, or a stream of another type.",
     TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_FILE_CAPS_MISMATCH, "caps differ from the expected ones", nullptr, TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_FILE_TAGS_MISMATCH, "tags differ from the expected ones", nullptr, TLX_QA_REPORT_LEVEL_CRITICAL},
    {TLX_QA_ISSUE_FILE_FRAMES_MISMATCH, "frames differ from the expected ones",
     "A decoded frame's bytes, size or times differ from the media descriptor's, or the frame count does.",
     TLX_QA_REPORT_LEVEL_CRITICAL},
};

void free_issue(gpointer issue) { tlx_qa_issue_free(static_cast<TlxQaIssue *>(issue)); }

// With registry_lock held.
void insert_issue(TlxQaIssue *issue) {
  // The key is the quark itself stored in a pointer, so it has no free function; the table owns
  // the issues and frees them when it is destroyed.
  if (registry == nullptr) registry = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, free_issue);
  if (retired == nullptr) retired = g_ptr_array_new_with_free_func(free_issue);
  gpointer key = GUINT_TO_POINTER(issue->id);
  if (gpointer old = g_hash_table_lookup(registry, key)) {
    // Inserting over the old entry would free it through the table's value destructor. Stealing
    // takes it out without freeing, and the retired array then becomes its owner.
    g_hash_table_steal(registry, key);
    g_ptr_array_add(retired, old);
  }
  g_hash_table_insert(registry, key, issue);
}

}  // namespace

const gchar *tlx_qa_report_level_get_name(TlxQaReportLevel level) {
  switch (level) {
    case TLX_QA_REPORT_LEVEL_CRITICAL: return "critical";
    case TLX_QA_REPORT_LEVEL_WARNING: return "warning";
    case TLX_QA_REPORT_LEVEL_ISSUE: return "issue";
    case TLX_QA_REPORT_LEVEL_IGNORE: return "ignore";
  }
  // Reached for a value outside the enum, such as a number cast to the level type.
  return "unknown";
}

// Takes copies of both strings. Zero is refused because GLib uses it for "no quark", and a null
// summary becomes "" because it is later printed with %s, while a null description stays null.
TlxQaIssue *tlx_qa_issue_new(GQuark id, const gchar *summary, const gchar *description, TlxQaReportLevel level) {
  g_return_val_if_fail(id != 0, nullptr);
  auto *issue = g_new0(TlxQaIssue, 1);
  issue->id = id;
  issue->summary = g_strdup(summary != nullptr ? summary : "");
  issue->description = g_strdup(description);
  issue->level = level;
  return issue;
}

void tlx_qa_issue_free(TlxQaIssue *issue) {
  if (issue == nullptr) return;
  g_free(issue->summary);
  g_free(issue->description);
  g_free(issue);
}

// Runs inside qa_ensure_init while init_lock is held and the library is not yet marked as
// initialized. It must therefore insert directly: going through tlx_qa_issue_register would enter
// qa_ensure_init again and block on init_lock.
void qa_register_builtin_issues() {
  g_mutex_lock(&registry_lock);
  for (const auto &b : kBuiltinIssues)
    insert_issue(tlx_qa_issue_new(g_quark_from_static_string(b.id), b.summary, b.description, b.level));
  g_mutex_unlock(&registry_lock);
}

// Ends the life of all issues, retired ones included, so pointers from tlx_qa_issue_from_id must
// not be used after it. Clearing the pointers lets insert_issue create new containers after a
// later initialization, which brings back the built-ins but not issues added by callers.
void qa_clear_issues() {
  g_mutex_lock(&registry_lock);
  g_clear_pointer(&registry, g_hash_table_unref);
  g_clear_pointer(&retired, g_ptr_array_unref);
  g_mutex_unlock(&registry_lock);
}

// Takes ownership of the issue. One with the same id is replaced for later lookups, while reports
// already made keep their copied level and texts.
void tlx_qa_issue_register(TlxQaIssue *issue) {
  g_return_if_fail(issue != nullptr);
  qa_ensure_init();
  g_mutex_lock(&registry_lock);
  insert_issue(issue);
  g_mutex_unlock(&registry_lock);
}

TlxQaIssue *tlx_qa_issue_from_id(GQuark id) {
  qa_ensure_init();
  g_mutex_lock(&registry_lock);
  // The registry can be missing even after qa_ensure_init, when another thread shuts the library
  // down in between. An unknown id gives null.
  auto *issue = registry ? static_cast<TlxQaIssue *>(g_hash_table_lookup(registry, GUINT_TO_POINTER(id))) : nullptr;
  g_mutex_unlock(&registry_lock);
  return issue;
}

gchar *tlx_qa_issue_get_area(const TlxQaIssue *issue) {
  g_return_val_if_fail(issue != nullptr, nullptr);
  const gchar *id = g_quark_to_string(issue->id);
  const gchar *sep = strstr(id, "::");
  // Cuts at the first separator: an id "a::b::c" gives "a", and an id without "::" gives "". The
  // caller frees the result in both cases.
  return sep ? g_strndup(id, sep - id) : g_strdup("");
}

void tlx_qa_print_issues(void) {
  qa_ensure_init();
  g_mutex_lock(&registry_lock);
  std::vector<const TlxQaIssue *> issues;
  if (registry != nullptr) {
    GHashTableIter iter;
    gpointer value;
    g_hash_table_iter_init(&iter, registry);
    while (g_hash_table_iter_next(&iter, nullptr, &value)) issues.push_back(static_cast<TlxQaIssue *>(value));
  }
  // The hash table has no useful order, so sorting by id text keeps the listing the same from run
  // to run.
  std::sort(issues.begin(), issues.end(), [](const TlxQaIssue *a, const TlxQaIssue *b) {
    return strcmp(g_quark_to_string(a->id), g_quark_to_string(b->id)) < 0;
  });
  GString *out = g_string_new("Issue types:\n");
  for (const auto *issue : issues) {
    g_string_append_printf(out, "\n  %s (%s)\n    %s\n", g_quark_to_string(issue->id),
                           tlx_qa_report_level_get_name(issue->level), issue->summary);
    if (issue->description != nullptr) g_string_append_printf(out, "    %s\n", issue->description);
  }
  g_mutex_unlock(&registry_lock);
  // Printed after the unlock, because g_print may call a handler installed by the application,
  // which could come back into the registry.
  g_print("%s", out->str);
  g_string_free(out, TRUE);
}

// Reports.

namespace {

// Frees the fields but not the report, whose memory belongs to the reference-counted box that is
// released right after this runs.
void clear_report(gpointer data) {
  auto *report = static_cast<TlxQaReport *>(data);
  g_free(report->summary);
  g_free(report->description);
  g_free(report->message);
  g_free(report->reporter_name);
}

}  // namespace

G_DEFINE_BOXED_TYPE(TlxQaReport, tlx_qa_report, tlx_qa_report_ref, tlx_qa_report_unref)

TlxQaReport *tlx_qa_report_new(const TlxQaIssue *issue, const gchar *reporter_name, const gchar *message) {
  g_return_val_if_fail(issue != nullptr, nullptr);
  auto *report = g_atomic_rc_box_new0(TlxQaReport);
  report->level = issue->level;
  report->issue_id = issue->id;
  report->summary = g_strdup(issue->summary);
  report->description = g_strdup(issue->description);
  // Never null, so tlx_qa_report_to_string can look at the first character to decide whether to
  // write a details line.
  report->message = g_strdup(message != nullptr ? message : "");
  report->reporter_name = g_strdup(reporter_name);
  report->timestamp = qa_elapsed_us();
  return report;
}

TlxQaReport *tlx_qa_report_ref(TlxQaReport *report) { return g_atomic_rc_box_acquire(report); }

void tlx_qa_report_unref(TlxQaReport *report) {
  if (report != nullptr) g_atomic_rc_box_release_full(report, clear_report);
}

gchar *tlx_qa_report_to_string(const TlxQaReport *report) {
  g_return_val_if_fail(report != nullptr, nullptr);
  GString *out = g_string_new(nullptr);
  g_string_append_printf(out, "%s (%s): %s\n", tlx_qa_report_level_get_name(report->level),
                         g_quark_to_string(report->issue_id), report->summary);
  g_string_append_printf(out, "  Detected on: %s\n", report->reporter_name ? report->reporter_name : "(NULL)");
  if (report->message[0] != '\0') g_string_append_printf(out, "  Details: %s\n", report->message);
  if (report->description != nullptr) g_string_append_printf(out, "  Description: %s\n", report->description);
  return g_string_free(out, FALSE);
}

GList *qa_report_list(GPtrArray *reports, GMutex *lock) {
  GList *list = nullptr;
  g_mutex_lock(lock);
  // Walking backwards and prepending keeps the array's order without searching for the list's
  // tail: for A, B, C the list grows as C, then B C, then A B C. The index runs from len down to 1
  // because an unsigned counter can not go below zero. References are taken under the lock, and
  // the caller releases them with the list.
  for (guint i = reports->len; i > 0; --i)
    list = g_list_prepend(list, tlx_qa_report_ref(static_cast<TlxQaReport *>(reports->pdata[i - 1])));
  g_mutex_unlock(lock);
  return list;
}
