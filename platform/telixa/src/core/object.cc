// TlxObject: names, parents, path strings, floating references and the
// "deep-notify" signal.
#include <tlx/object.h>

#include <cctype>
#include <string>

namespace {

// Implements the abstract base class for named objects that form a tree. A parent owns each child
// through the reference sunk in tlx_object_set_parent, while the child only points back, which
// avoids a reference cycle; tlx_object_unparent undoes both. Walks up the tree go through
// tlx_object_get_parent, which returns a new reference, and hold no lock between steps. The name
// can change only while an object has no parent, and a null name is replaced by a generated one.
enum { kSignalDeepNotify, kSignalCount };
enum { kPropZero, kPropName, kPropParent };

guint object_signals[kSignalCount];
GParamSpec *name_pspec;

// Per-stem counters for default names, e.g. "pipeline" -> 1 after "pipeline0".
GMutex name_counter_lock;
GHashTable *name_counters;

// "TlxFooBar" becomes "foobar". A type called just "Tlx" keeps its prefix, since the stem would
// otherwise be empty.
std::string default_stem_for_type(GType type) {
  std::string stem = g_type_name(type);
  if (stem.rfind("Tlx", 0) == 0 && stem.size() > 3) stem.erase(0, 3);
  for (char &c : stem) c = static_cast<char>(g_ascii_tolower(c));
  return stem;
}

// Numbers run per stem across the process and are not reused: "queue" gives "queue0", then
// "queue1", while "sink2" gives "sink2-0".
gchar *make_default_name(const std::string &stem_in) {
  std::string stem = stem_in;
  // "sink2" + counter would read as another number: keep them apart.
  if (!stem.empty() && g_ascii_isdigit(stem.back())) stem += '-';
  g_mutex_lock(&name_counter_lock);
  if (!name_counters) name_counters = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  // A stem not seen before looks up as null, which reads as zero.
  guint count = GPOINTER_TO_UINT(g_hash_table_lookup(name_counters, stem.c_str()));
  // For a stem already present, the table keeps its old key and frees this duplicate.
  g_hash_table_insert(name_counters, g_strdup(stem.c_str()), GUINT_TO_POINTER(count + 1));
  g_mutex_unlock(&name_counter_lock);
  return g_strdup_printf("%s%u", stem.c_str(), count);
}

}  // namespace

// Instances start with a floating reference, which the first parent takes over.
G_DEFINE_ABSTRACT_TYPE(TlxObject, tlx_object, G_TYPE_INITIALLY_UNOWNED)

static void tlx_object_set_property(GObject *gobject, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxObject *object = TLX_OBJECT(gobject);
  switch (prop_id) {
    case kPropName:
      tlx_object_set_name(object, g_value_get_string(value));
      break;
    case kPropParent:
      tlx_object_set_parent(object, static_cast<TlxObject *>(g_value_get_object(value)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(gobject, prop_id, pspec);
  }
}

static void tlx_object_get_property(GObject *gobject, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxObject *object = TLX_OBJECT(gobject);
  switch (prop_id) {
    case kPropName:
      // The getter returns a fresh copy, so the value takes it over instead of copying again; the
      // parent reference below is handled the same way.
      g_value_take_string(value, tlx_object_get_name(object));
      break;
    case kPropParent:
      g_value_take_object(value, tlx_object_get_parent(object));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(gobject, prop_id, pspec);
  }
}

// Property changes go up the tree as "deep-notify", emitted on the object
// itself and on each ancestor, on the thread that made the change.
static void tlx_object_dispatch_properties_changed(GObject *gobject, guint n_pspecs, GParamSpec **pspecs) {
  // The ordinary "notify" handlers run first, then "deep-notify" from the object upwards.
  G_OBJECT_CLASS(tlx_object_parent_class)->dispatch_properties_changed(gobject, n_pspecs, pspecs);
  TlxObject *orig = TLX_OBJECT(gobject);
  TlxObject *current = TLX_OBJECT(tlx_object_ref(orig));
  while (current) {
    for (guint i = 0; i < n_pspecs; ++i) {
      // The property name is the signal detail, so a handler can listen for "deep-notify::name"
      // alone. The first argument is the object that changed, not the ancestor emitting.
      g_signal_emit(current, object_signals[kSignalDeepNotify], g_param_spec_get_name_quark(pspecs[i]), orig,
                    pspecs[i]);
    }
    // The parent is referenced before the current object is let go, so the walk always stands on a
    // live object.
    TlxObject *parent = tlx_object_get_parent(current);
    tlx_object_unref(current);
    current = parent;
  }
}

static void tlx_object_finalize(GObject *gobject) {
  TlxObject *object = TLX_OBJECT(gobject);
  g_free(object->name);
  g_mutex_clear(&object->lock);
  G_OBJECT_CLASS(tlx_object_parent_class)->finalize(gobject);
}

static void tlx_object_constructed(GObject *gobject) {
  TlxObject *object = TLX_OBJECT(gobject);
  // A null name makes tlx_object_set_name generate one.
  if (!object->name) tlx_object_set_name(object, nullptr);
  G_OBJECT_CLASS(tlx_object_parent_class)->constructed(gobject);
}

static void tlx_object_class_init(TlxObjectClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_object_set_property;
  gobject_class->get_property = tlx_object_get_property;
  gobject_class->dispatch_properties_changed = tlx_object_dispatch_properties_changed;
  gobject_class->finalize = tlx_object_finalize;
  gobject_class->constructed = tlx_object_constructed;
  // A subclass may set its own separator; tlx_object_get_path_string reads it for each component.
  klass->path_string_separator = "/";

  // As a construct property it is set on every new object, and its null default leads to a
  // generated name.
  name_pspec = g_param_spec_string("name", "Name", "The name of the object", nullptr,
                                   static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property(gobject_class, kPropName, name_pspec);
  g_object_class_install_property(
      gobject_class, kPropParent,
      g_param_spec_object("parent", "Parent", "The parent of the object", TLX_TYPE_OBJECT,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  object_signals[kSignalDeepNotify] = g_signal_new(
      "deep-notify", G_TYPE_FROM_CLASS(klass),
      static_cast<GSignalFlags>(G_SIGNAL_RUN_FIRST | G_SIGNAL_NO_RECURSE | G_SIGNAL_DETAILED | G_SIGNAL_NO_HOOKS),
      G_STRUCT_OFFSET(TlxObjectClass, deep_notify), nullptr, nullptr, nullptr, G_TYPE_NONE, 2, TLX_TYPE_OBJECT,
      G_TYPE_PARAM);
}

static void tlx_object_init(TlxObject *object) {
  // Instance init runs before construct properties are set, and setting the name already takes
  // this lock.
  g_mutex_init(&object->lock);
}

gpointer tlx_object_ref(gpointer object) {
  g_return_val_if_fail(object != nullptr, nullptr);
  return g_object_ref(object);
}

void tlx_object_unref(gpointer object) {
  g_return_if_fail(object != nullptr);
  // Dropping the last reference of a floating object drops the floating
  // one: sink it first so that GLib does not see a floating object
  // finalised. While others hold references it stays floating.
  if (g_atomic_int_get(&G_OBJECT(object)->ref_count) == 1 && g_object_is_floating(object)) g_object_ref_sink(object);
  g_object_unref(object);
}

gpointer tlx_object_ref_sink(gpointer object) {
  g_return_val_if_fail(object != nullptr, nullptr);
  return g_object_ref_sink(object);
}

gboolean tlx_object_replace(TlxObject **oldobj, TlxObject *newobj) {
  g_return_val_if_fail(oldobj != nullptr, FALSE);
  if (*oldobj == newobj) return FALSE;
  // The new object is referenced before the old one is released, in case the old one was keeping
  // it alive.
  if (newobj) g_object_ref(newobj);
  TlxObject *old = *oldobj;
  *oldobj = newobj;
  if (old) g_object_unref(old);
  return TRUE;
}

// Returns FALSE and changes nothing while the object has a parent. Null asks for a generated name.
gboolean tlx_object_set_name(TlxObject *object, const gchar *name) {
  g_return_val_if_fail(TLX_IS_OBJECT(object), FALSE);
  TLX_OBJECT_LOCK(object);
  if (object->parent) {
    TLX_OBJECT_UNLOCK(object);
    return FALSE;
  }
  TLX_OBJECT_UNLOCK(object);
  gchar *new_name = name ? g_strdup(name) : nullptr;
  if (!new_name) {
    auto *stem = static_cast<const gchar *>(g_object_get_data(G_OBJECT(object), "tlx-default-name-stem"));
    // A stem stored on the object takes precedence over the one derived from its type.
    new_name = make_default_name(stem ? std::string(stem) : default_stem_for_type(G_OBJECT_TYPE(object)));
  }
  TLX_OBJECT_LOCK(object);
  g_free(object->name);
  object->name = new_name;
  TLX_OBJECT_UNLOCK(object);
  return TRUE;
}

// Affects only names generated after this call; the current name stays.
void _tlx_object_set_default_name_stem(TlxObject *object, const gchar *stem) {
  g_object_set_data_full(G_OBJECT(object), "tlx-default-name-stem", g_strdup(stem), g_free);
}

gchar *tlx_object_get_name(TlxObject *object) {
  g_return_val_if_fail(TLX_IS_OBJECT(object), nullptr);
  TLX_OBJECT_LOCK(object);
  // Copied under the lock, because another thread may free the stored string as soon as it is
  // released. The caller frees the copy.
  gchar *name = g_strdup(object->name);
  TLX_OBJECT_UNLOCK(object);
  return name;
}

// Fails if the object already has a parent, leaving its references untouched. On success a
// floating reference passes to the parent with the count unchanged; an object already sunk gains
// one reference.
gboolean tlx_object_set_parent(TlxObject *object, TlxObject *parent) {
  g_return_val_if_fail(TLX_IS_OBJECT(object), FALSE);
  g_return_val_if_fail(TLX_IS_OBJECT(parent), FALSE);
  g_return_val_if_fail(object != parent, FALSE);
  TLX_OBJECT_LOCK(object);
  if (object->parent) {
    TLX_OBJECT_UNLOCK(object);
    return FALSE;
  }
  object->parent = parent;
  // The parent owns the child from now on.
  g_object_ref_sink(object);
  TLX_OBJECT_UNLOCK(object);
  return TRUE;
}

TlxObject *tlx_object_get_parent(TlxObject *object) {
  g_return_val_if_fail(TLX_IS_OBJECT(object), nullptr);
  TLX_OBJECT_LOCK(object);
  // Referenced while the child's lock is held: after unlocking, another thread could unparent the
  // child and release the parent.
  TlxObject *parent = object->parent ? TLX_OBJECT(g_object_ref(object->parent)) : nullptr;
  TLX_OBJECT_UNLOCK(object);
  return parent;
}

void tlx_object_unparent(TlxObject *object) {
  g_return_if_fail(TLX_IS_OBJECT(object));
  TLX_OBJECT_LOCK(object);
  TlxObject *parent = object->parent;
  object->parent = nullptr;
  TLX_OBJECT_UNLOCK(object);
  // Drops the reference taken by tlx_object_set_parent, and only if there was a parent, so a
  // second call is harmless. It comes after the unlock because finalising the object clears that
  // lock.
  if (parent) g_object_unref(object);
}

// The walk starts at the object itself, so an object counts as its own ancestor.
gboolean tlx_object_has_as_ancestor(TlxObject *object, TlxObject *ancestor) {
  g_return_val_if_fail(TLX_IS_OBJECT(object), FALSE);
  TlxObject *current = TLX_OBJECT(g_object_ref(object));
  gboolean found = FALSE;
  while (current && !found) {
    found = current == ancestor;
    TlxObject *parent = tlx_object_get_parent(current);
    g_object_unref(current);
    current = parent;
  }
  // On a match the loop has already stepped to the parent, whose reference is still held.
  if (current) g_object_unref(current);
  return found;
}

// Walks from the object to the root, putting each component in front of the path so far. Each name
// is preceded by its own class's separator: "queue0" under "pipeline0" gives "/pipeline0/queue0"
// when both use "/". The caller frees the result.
gchar *tlx_object_get_path_string(TlxObject *object) {
  g_return_val_if_fail(TLX_IS_OBJECT(object), nullptr);
  std::string path;
  TlxObject *current = TLX_OBJECT(g_object_ref(object));
  while (current) {
    gchar *name = tlx_object_get_name(current);
    std::string component = TLX_OBJECT_GET_CLASS(current)->path_string_separator;
    component += name ? name : "";
    g_free(name);
    path.insert(0, component);
    TlxObject *parent = tlx_object_get_parent(current);
    g_object_unref(current);
    current = parent;
  }
  return g_strdup(path.c_str());
}
