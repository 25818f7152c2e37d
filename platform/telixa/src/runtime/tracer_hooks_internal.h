// The table of tracer hooks and of the active tracers, kept by the runtime
// that dispatches to them; the registry's tracer unit makes the tracers and
// hands them over here.
#pragma once

#include <tlx/tracer.h>

G_BEGIN_DECLS

// Takes over the reference on tracer as one of the process's active tracers.
void _tlx_tracing_add_active(TlxTracer *tracer);
// Empties the list of active tracers and returns it (references included).
GList *_tlx_tracing_take_active(void);
// Drops every hook tracer registered (the tracer is going).
void _tlx_tracing_drop_hooks(TlxTracer *tracer);

G_END_DECLS
