// Helpers for the validation tools.
#pragma once

#include <tlx/structure.h>

G_BEGIN_DECLS

// The field as a new NULL-terminated vector: a list or array of strings,
// or one string. NULL when the field holds neither.
gchar **tlx_qa_utils_get_strv(const TlxStructure *structure, const gchar *fieldname);

// Prints that the test is skipped, with the reason, and returns.
void tlx_qa_skip_test(const gchar *format, ...) G_GNUC_PRINTF(1, 2);
// Whether a missing plug-in fails the run (ours: no, the test is skipped).
gboolean tlx_qa_fail_on_missing_plugin(void);
// Leaves the default handling of fault signals in place: a crash ends the
// process, so that no script or CI job waits on a spinning process.
void tlx_qa_spin_on_fault_signals(void);

// Lists the scenarios named (all found when n_names is 0) with their
// summaries, on standard output and, when output_file is given, into it.
// 0 on success.
gint tlx_qa_list_scenarios(gchar **names, gint n_names, const gchar *output_file);

G_END_DECLS

G_BEGIN_DECLS
// Loads a test file and returns its "meta" structure (borrowed, kept for
// the process); sets the default globals (the sinks, fake ones with
// use_fakesinks) unless some are set. An unreadable or broken file ends
// the process with "Could not load test file %s: %s".
const TlxStructure *tlx_qa_setup_test_file(const gchar *path, gboolean use_fakesinks);
// Takes the structure: the values "$(name)" stands for in test files.
void tlx_qa_set_globals(TlxStructure *structure);
G_END_DECLS
