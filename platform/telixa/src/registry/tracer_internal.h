// Starting and stopping the tracers of the environment.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Creates the tracers TLX_TRACERS names (after the registry is up); an entry
// that names no tracer is reported and skipped.
void _tlx_tracing_start_from_environment(void);
// Drops the active tracers (framework shut-down).
void _tlx_tracing_stop(void);

G_END_DECLS
