// What the library's units share and do not export.
#pragma once

#include <tlx/debug.h>
#include <tlx/qa/qa.h>

// The "validate" debug category (created on first use).
TlxDebugCategory *qa_debug_category();
// Sets the library up on first use; every public entry calls it.
void qa_ensure_init();
// Microseconds since the library was set up.
guint64 qa_elapsed_us();

// The issue registry's built-ins (issue.cc); called with the library lock held.
void qa_register_builtin_issues();
void qa_clear_issues();

// The reports of an array guarded by lock, as a new list of new references.
GList *qa_report_list(GPtrArray *reports, GMutex *lock);
