// Contexts.
#include <tlx/context.h>

// Implements a reference-counted context: a type string, a persistent flag and a structure of
// named values. Creation ties the structure to the context's own reference count, and the copy and
// free functions given to the mini object set up and undo that tie. Fields are added through the
// writable structure, which is handed out only while the context itself is writable; otherwise the
// caller gets nullptr.
struct _TlxContext {
  TlxMiniObject mini_object;
  gchar *context_type;
  TlxStructure *structure;
  gboolean persistent;
};

namespace {

// The new context starts with an empty structure, so the fields are set on it one by one. The
// callback returns TRUE to keep the walk going to the last field.
TlxContext *context_copy(const TlxContext *src) {
  TlxContext *copy = tlx_context_new(src->context_type, src->persistent);
  TlxStructure *s = tlx_context_writable_structure(copy);
  tlx_structure_foreach_id_str(
      src->structure,
      [](const TlxIdStr *id, const GValue *value, gpointer data) -> gboolean {
        tlx_structure_set_value(static_cast<TlxStructure *>(data), tlx_id_str_as_str(id), value);
        return TRUE;
      },
      s);
  return copy;
}

void context_free(TlxMiniObject *obj) {
  auto *c = reinterpret_cast<TlxContext *>(obj);
  // Detach first: the structure points at a count inside the block released below.
  tlx_structure_set_parent_refcount(c->structure, nullptr);
  tlx_structure_free(c->structure);
  g_free(c->context_type);
  g_free(c);
}

}  // namespace

TLX_DEFINE_MINI_OBJECT_TYPE(TlxContext, tlx_context)

TlxContext *tlx_context_new(const gchar *context_type, gboolean persistent) {
  g_return_val_if_fail(context_type != nullptr, nullptr);
  auto *c = g_new0(TlxContext, 1);
  tlx_mini_object_init(&c->mini_object, 0, tlx_context_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(context_copy), context_free);
  c->context_type = g_strdup(context_type);
  c->structure = tlx_structure_new_empty("TlxContext");
  tlx_structure_set_parent_refcount(c->structure, &c->mini_object.refcount);
  c->persistent = persistent;
  return c;
}

const gchar *tlx_context_get_context_type(const TlxContext *context) { return context->context_type; }
gboolean tlx_context_has_context_type(const TlxContext *context, const gchar *context_type) {
  return g_strcmp0(context->context_type, context_type) == 0;
}
const TlxStructure *tlx_context_get_structure(const TlxContext *context) { return context->structure; }
TlxStructure *tlx_context_writable_structure(TlxContext *context) {
  g_return_val_if_fail(tlx_mini_object_is_writable(&context->mini_object), nullptr);
  return context->structure;
}
gboolean tlx_context_is_persistent(const TlxContext *context) { return context->persistent; }
