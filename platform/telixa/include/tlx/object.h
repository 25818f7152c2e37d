// TlxObject: the base of every framework object (elements, pads, buses,
// clocks, factories, plug-ins). A named node in a parent tree, with a lock,
// flags and floating references.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define TLX_TYPE_OBJECT (tlx_object_get_type())
#define TLX_OBJECT(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_OBJECT, TlxObject))
#define TLX_IS_OBJECT(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_OBJECT))
#define TLX_OBJECT_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_OBJECT, TlxObjectClass))
#define TLX_OBJECT_GET_CLASS(o) (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_OBJECT, TlxObjectClass))

// Object flags; subclasses use bits from TLX_OBJECT_FLAG_LAST up.
typedef enum {
  TLX_OBJECT_FLAG_MAY_BE_LEAKED = 1 << 0,
  TLX_OBJECT_FLAG_LAST = 1 << 4,
} TlxObjectFlags;

typedef struct _TlxObject TlxObject;
typedef struct _TlxObjectClass TlxObjectClass;

struct _TlxObject {
  GInitiallyUnowned object;
  GMutex lock;         // guards name, parent, flags and subclass state
  gchar *name;         // may be NULL only while the object is being built
  TlxObject *parent;   // borrowed; NULL when unparented
  guint32 flags;       // TlxObjectFlags and subclass flags
  gpointer _reserved[4];
};

struct _TlxObjectClass {
  GInitiallyUnownedClass parent_class;
  const gchar *path_string_separator;  // "/" for most objects, ":" for pads
  // Emitted on an object and all its ancestors, detailed by property name,
  // when a property of the object or of any descendant changes.
  void (*deep_notify)(TlxObject *object, TlxObject *orig, GParamSpec *pspec);
  gpointer _reserved[4];
};

#define TLX_OBJECT_NAME(o) (TLX_OBJECT_CAST(o)->name)
#define TLX_OBJECT_PARENT(o) (TLX_OBJECT_CAST(o)->parent)
#define TLX_OBJECT_FLAGS(o) (TLX_OBJECT_CAST(o)->flags)
#define TLX_OBJECT_FLAG_IS_SET(o, f) ((TLX_OBJECT_FLAGS(o) & (f)) == (f))
#define TLX_OBJECT_FLAG_SET(o, f) (TLX_OBJECT_FLAGS(o) |= (f))
#define TLX_OBJECT_FLAG_UNSET(o, f) (TLX_OBJECT_FLAGS(o) &= ~(f))
#define TLX_OBJECT_CAST(o) ((TlxObject *)(o))
#define TLX_OBJECT_GET_LOCK(o) (&TLX_OBJECT_CAST(o)->lock)
#define TLX_OBJECT_LOCK(o) g_mutex_lock(TLX_OBJECT_GET_LOCK(o))
#define TLX_OBJECT_UNLOCK(o) g_mutex_unlock(TLX_OBJECT_GET_LOCK(o))

GType tlx_object_get_type(void);

// A new reference; floating state is kept.
gpointer tlx_object_ref(gpointer object);
// Drops a reference. A floating object is accepted: the floating reference
// is the one dropped.
void tlx_object_unref(gpointer object);
// Takes ownership of a floating reference, or adds one.
gpointer tlx_object_ref_sink(gpointer object);
// Replaces *oldobj with newobj (taking a new reference); TRUE when it changed.
gboolean tlx_object_replace(TlxObject **oldobj, TlxObject *newobj);

// Sets the name; NULL picks a unique default "<typename-lowercase><n>".
// FALSE when the object has a parent (names change only while unparented).
gboolean tlx_object_set_name(TlxObject *object, const gchar *name);
gchar *tlx_object_get_name(TlxObject *object);  // new text
// FALSE when the object already has a parent.
gboolean tlx_object_set_parent(TlxObject *object, TlxObject *parent);
TlxObject *tlx_object_get_parent(TlxObject *object);  // new reference or NULL
void tlx_object_unparent(TlxObject *object);
gboolean tlx_object_has_as_ancestor(TlxObject *object, TlxObject *ancestor);

// "/pipeline0/src0" for elements, "/pipeline0/src0:src" for pads (new text).
gchar *tlx_object_get_path_string(TlxObject *object);

// Sets the default name stem used by subclasses that want a name different
// from their type name (for example elements name themselves after their
// factory).
void _tlx_object_set_default_name_stem(TlxObject *object, const gchar *stem);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxObject, tlx_object_unref)

G_END_DECLS
