// tlxqa-1.0: the validation library. Monitors watch a pipeline, scenarios
// drive it, and a runner gathers what they report.
#pragma once

#include <glib.h>
#include <tlx/qa/issue.h>
#include <tlx/qa/reporter.h>
#include <tlx/qa/runner.h>
#include <tlx/qa/media_descriptor.h>
#include <tlx/qa/monitor.h>
#include <tlx/qa/scenario.h>
#include <tlx/qa/utils.h>

G_BEGIN_DECLS

// The exit code that tlx_qa_runner_exit gives when a critical report was
// made, and that tlx_qa_abort ends the process with.
#define TLX_QA_EXIT_CRITICAL 3

// Sets the library up: the built-in issues and the "validate" debug
// category. Every entry point does it on first use, so calling it is only
// needed to register issues before anything else runs; calling it again
// does nothing.
void tlx_qa_init(void);
// Only the debug category (the rest comes lazily).
void tlx_qa_init_debug(void);
// Releases the registry; safe without tlx_qa_init and twice.
void tlx_qa_deinit(void);
gboolean tlx_qa_is_initialized(void);

// Prints to standard output; a source (a reporter, an action or a
// scenario) puts its name in front.
void tlx_qa_printf(gpointer source, const gchar *format, ...) G_GNUC_PRINTF(2, 3);
// Prints the text to standard error and ends the process with
// TLX_QA_EXIT_CRITICAL.
void tlx_qa_abort(const gchar *format, ...) G_GNUC_PRINTF(1, 2) G_GNUC_NORETURN;

G_END_DECLS
