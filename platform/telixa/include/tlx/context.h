// TlxContext: a typed structure that elements share through the pipeline.
#pragma once

#include <tlx/miniobject.h>
#include <tlx/structure.h>
#include <tlx/types.h>

// Declares a reference-counted context that pairs a type name and a persistent flag with a
// structure, which is reached through a read-only or a writable accessor.
G_BEGIN_DECLS

#define TLX_TYPE_CONTEXT (tlx_context_get_type())

GType tlx_context_get_type(void);

TlxContext *tlx_context_new(const gchar *context_type, gboolean persistent);
// The cast relies on the context starting with its mini object; the same pointer type comes back,
// so calls can be nested.
static inline TlxContext *tlx_context_ref(TlxContext *c) { return (TlxContext *)tlx_mini_object_ref((TlxMiniObject *)c); }
static inline void tlx_context_unref(TlxContext *c) { tlx_mini_object_unref((TlxMiniObject *)c); }
const gchar *tlx_context_get_context_type(const TlxContext *context);
gboolean tlx_context_has_context_type(const TlxContext *context, const gchar *context_type);
const TlxStructure *tlx_context_get_structure(const TlxContext *context);  // borrowed
TlxStructure *tlx_context_writable_structure(TlxContext *context);        // borrowed; context must be writable
gboolean tlx_context_is_persistent(const TlxContext *context);

G_END_DECLS
