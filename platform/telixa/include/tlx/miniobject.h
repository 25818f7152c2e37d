// TlxMiniObject: the counted record under messages, events, queries, caps,
// buffers, samples, tag lists, tables of contents and contexts. Each kind
// is a boxed GType whose copy is a new reference.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _TlxMiniObject TlxMiniObject;

typedef TlxMiniObject *(*TlxMiniObjectCopyFunction)(const TlxMiniObject *obj);
typedef void (*TlxMiniObjectFreeFunction)(TlxMiniObject *obj);

typedef enum {
  TLX_MINI_OBJECT_FLAG_LOCKABLE = 1 << 0,
  TLX_MINI_OBJECT_FLAG_LAST = 1 << 4,
} TlxMiniObjectFlags;

struct _TlxMiniObject {
  GType type;                      // the boxed type of the record
  gint refcount;                   // atomic
  guint flags;
  TlxMiniObjectCopyFunction copy;  // deep copy
  TlxMiniObjectFreeFunction free;  // releases the record itself
  gpointer _reserved[2];
};

#define TLX_MINI_OBJECT_CAST(o) ((TlxMiniObject *)(o))
#define TLX_MINI_OBJECT_TYPE(o) (TLX_MINI_OBJECT_CAST(o)->type)
#define TLX_MINI_OBJECT_REFCOUNT_VALUE(o) (g_atomic_int_get(&TLX_MINI_OBJECT_CAST(o)->refcount))
#define TLX_IS_MINI_OBJECT_TYPE(o, t) ((o) && TLX_MINI_OBJECT_TYPE(o) == (t))

// Sets up a record of the given type with one reference.
void tlx_mini_object_init(TlxMiniObject *obj, guint flags, GType type,
                          TlxMiniObjectCopyFunction copy, TlxMiniObjectFreeFunction free);

TlxMiniObject *tlx_mini_object_ref(TlxMiniObject *obj);
void tlx_mini_object_unref(TlxMiniObject *obj);
TlxMiniObject *tlx_mini_object_copy(const TlxMiniObject *obj);
gboolean tlx_mini_object_is_writable(const TlxMiniObject *obj);
// Returns obj when it holds the only reference, else a copy (dropping the
// caller's reference on obj).
TlxMiniObject *tlx_mini_object_make_writable(TlxMiniObject *obj);
// Replaces *olddata with newdata (adding a reference); TRUE when it changed.
gboolean tlx_mini_object_replace(TlxMiniObject **olddata, TlxMiniObject *newdata);
// Replaces *olddata with newdata, taking newdata's reference.
gboolean tlx_mini_object_take(TlxMiniObject **olddata, TlxMiniObject *newdata);
void tlx_clear_mini_object(TlxMiniObject **object_ptr);

// Defines the boxed GType get_type function for a mini-object kind.
#define TLX_DEFINE_MINI_OBJECT_TYPE(TypeName, type_name)                                  \
  G_DEFINE_BOXED_TYPE(TypeName, type_name, (TypeName * (*)(TypeName *)) tlx_mini_object_ref, \
                      (void (*)(TypeName *))tlx_mini_object_unref)

G_END_DECLS
