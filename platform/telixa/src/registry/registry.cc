// The default registry: plug-ins in registry order, each with its features,
// and a name index of the features.
#include <tlx/registry.h>

#include "plugin_internal.h"
#include "registry_internal.h"

// The lists own the objects, while by_name only points at them. An entry must therefore leave the
// index before its feature's reference is dropped, or the index would hold a dangling pointer.
struct _TlxRegistryPrivate {
  GList *plugins;          // references, in registry order
  GList *orphans;          // references to features registered without a plug-in
  GHashTable *by_name;     // feature name -> feature (borrowed from the lists above), the first registered
  // Raised on each change so that callers can notice one. It wraps around, so compare two values
  // for equality, not for order.
  guint32 cookie;
};

G_DEFINE_TYPE_WITH_PRIVATE(TlxRegistry, tlx_registry, TLX_TYPE_OBJECT)

namespace {

// Guards every list of every registry. Recursive, because a plug-in's
// initialisation registers features while its loader holds it.
GRecMutex registry_lock;

// Holds the lock for a scope, so that the early returns below release it too. Copying is disabled
// because a copy would unlock a second time.
class RegistryLock {
 public:
  RegistryLock() { _tlx_registry_lock(); }
  ~RegistryLock() { _tlx_registry_unlock(); }
  RegistryLock(const RegistryLock &) = delete;
  RegistryLock &operator=(const RegistryLock &) = delete;
};

void tlx_registry_finalize(GObject *object) {
  // Clearing empties the index and drops the references while priv is still valid; the parent's
  // finalize has to come last.
  _tlx_registry_clear(TLX_REGISTRY(object));
  g_hash_table_unref(TLX_REGISTRY(object)->priv->by_name);
  G_OBJECT_CLASS(tlx_registry_parent_class)->finalize(object);
}

// Calls visit on every feature in registry order until it returns FALSE.
template <typename Visit>
void for_each_feature(TlxRegistryPrivate *priv, Visit visit) {
  // The caller holds the lock. The next link is read after visit returns, so visit must not remove
  // the current feature or plug-in from its list.
  for (GList *p = priv->plugins; p != nullptr; p = p->next) {
    for (GList *f = TLX_PLUGIN_CAST(p->data)->features; f != nullptr; f = f->next) {
      if (!visit(TLX_PLUGIN_FEATURE_CAST(f->data))) {
        return;
      }
    }
  }
  for (GList *f = priv->orphans; f != nullptr; f = f->next) {
    if (!visit(TLX_PLUGIN_FEATURE_CAST(f->data))) {
      return;
    }
  }
}

// The key is a copy and is freed by the table. A name already present is left alone, which keeps
// the first registered feature in the index; a later one is still found by walking the lists.
void index_feature(TlxRegistryPrivate *priv, TlxPluginFeature *feature) {
  const gchar *name = TLX_OBJECT_NAME(feature);
  if (name != nullptr && !g_hash_table_contains(priv->by_name, name)) {
    g_hash_table_insert(priv->by_name, g_strdup(name), feature);
  }
}

void unindex_feature(TlxRegistryPrivate *priv, TlxPluginFeature *feature) {
  const gchar *name = TLX_OBJECT_NAME(feature);
  // Does nothing when the index points at another feature of that name. If plug-ins A and B both
  // have "x" and A came first, removing B's "x" changes nothing, while removing A's passes the
  // name to B's.
  if (name != nullptr && g_hash_table_lookup(priv->by_name, name) == feature) {
    g_hash_table_remove(priv->by_name, name);
    // Another feature of the same name takes over the name.
    for_each_feature(priv, [&](TlxPluginFeature *other) -> gboolean {
      if (other != feature && g_strcmp0(TLX_OBJECT_NAME(other), name) == 0) {
        g_hash_table_insert(priv->by_name, g_strdup(name), other);
        return FALSE;
      }
      return TRUE;
    });
  }
}

// Takes over the reference the caller hands in: a floating one is sunk, a
// full one is kept as it is (sinking a full reference would add a second
// one that nobody drops, and the object would outlive the registry).
template <typename T>
T *adopt(T *object) {
  if (g_object_is_floating(object)) {
    g_object_ref_sink(object);
  }
  return object;
}

// The result is borrowed and stays valid only while the lock is held, so callers take a reference
// before they return it.
TlxPlugin *find_plugin_locked(TlxRegistryPrivate *priv, const gchar *name) {
  for (GList *p = priv->plugins; p != nullptr; p = p->next) {
    if (g_strcmp0(tlx_plugin_get_name(TLX_PLUGIN_CAST(p->data)), name) == 0) {
      return TLX_PLUGIN_CAST(p->data);
    }
  }
  return nullptr;
}

}  // namespace

static void tlx_registry_class_init(TlxRegistryClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_registry_finalize;
}

static void tlx_registry_init(TlxRegistry *registry) {
  registry->priv = static_cast<TlxRegistryPrivate *>(tlx_registry_get_instance_private(registry));
  // The table frees its keys but has no destroy function for values, since it owns no reference to
  // the features.
  registry->priv->by_name = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
}

TlxRegistry *tlx_registry_get(void) {
  static TlxRegistry *default_registry = nullptr;
  if (g_once_init_enter(&default_registry)) {
    auto *registry = TLX_REGISTRY(tlx_object_ref_sink(g_object_new(TLX_TYPE_REGISTRY, nullptr)));
    // The name is set before the pointer is published, so no thread sees the registry half set up.
    // The static pointer keeps the reference, and callers get the registry borrowed.
    tlx_object_set_name(TLX_OBJECT(registry), "registry0");
    g_once_init_leave(&default_registry, registry);
  }
  return default_registry;
}

GList *tlx_registry_get_plugin_list(TlxRegistry *registry) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), nullptr);
  RegistryLock lock;
  // The copy holds a reference on each plug-in, so the caller can walk it without the lock while
  // the registry changes.
  return _tlx_object_list_copy(registry->priv->plugins);
}

GList *tlx_registry_feature_filter(TlxRegistry *registry, TlxPluginFeatureFilter filter, gboolean first,
                                   gpointer user_data) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), nullptr);
  RegistryLock lock;
  GList *result = nullptr;
  for_each_feature(registry->priv, [&](TlxPluginFeature *feature) -> gboolean {
    // A NULL filter accepts everything. The filter runs with the lock held; it may call the
    // registry again on this thread, but must not remove entries from the lists being walked.
    if (filter == nullptr || filter(feature, user_data)) {
      result = g_list_prepend(result, tlx_object_ref(feature));
      return !first;
    }
    return TRUE;
  });
  // Prepending and reversing once gives registry order without walking the result for each
  // addition.
  return g_list_reverse(result);
}

GList *tlx_registry_plugin_filter(TlxRegistry *registry, TlxPluginFilter filter, gboolean first,
                                  gpointer user_data) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), nullptr);
  RegistryLock lock;
  GList *result = nullptr;
  for (GList *p = registry->priv->plugins; p != nullptr; p = p->next) {
    if (filter == nullptr || filter(TLX_PLUGIN_CAST(p->data), user_data)) {
      result = g_list_prepend(result, tlx_object_ref(p->data));
      if (first) {
        break;
      }
    }
  }
  return g_list_reverse(result);
}

GList *tlx_registry_get_feature_list(TlxRegistry *registry, GType type) {
  auto is_of_type = [](TlxPluginFeature *feature, gpointer data) -> gboolean {
    // The wanted type travels through the user data pointer as an integer. Subtypes match too, so
    // a base type returns all the kinds derived from it.
    return g_type_is_a(G_OBJECT_TYPE(feature), static_cast<GType>(GPOINTER_TO_SIZE(data)));
  };
  return tlx_registry_feature_filter(registry, is_of_type, FALSE, GSIZE_TO_POINTER(type));
}

GList *tlx_registry_get_feature_list_by_plugin(TlxRegistry *registry, const gchar *name) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), nullptr);
  RegistryLock lock;
  TlxPlugin *plugin = find_plugin_locked(registry->priv, name);
  // NULL can mean an unknown plug-in or one without features.
  return plugin != nullptr ? tlx_plugin_feature_list_copy(plugin->features) : nullptr;
}

TlxPlugin *tlx_registry_find_plugin(TlxRegistry *registry, const gchar *name) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  RegistryLock lock;
  TlxPlugin *plugin = find_plugin_locked(registry->priv, name);
  // The reference is taken under the lock, so a removal on another thread can't free the plug-in
  // before the caller holds it.
  return plugin != nullptr ? TLX_PLUGIN(tlx_object_ref(plugin)) : nullptr;
}

TlxPlugin *tlx_registry_lookup(TlxRegistry *registry, const gchar *filename) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(filename != nullptr, nullptr);
  RegistryLock lock;
  for (GList *p = registry->priv->plugins; p != nullptr; p = p->next) {
    // Paths are compared as text, so two spellings of one path differ. A static plug-in has a NULL
    // filename and never matches.
    if (g_strcmp0(TLX_PLUGIN_CAST(p->data)->filename, filename) == 0) {
      return TLX_PLUGIN(tlx_object_ref(p->data));
    }
  }
  return nullptr;
}

TlxPluginFeature *tlx_registry_lookup_feature(TlxRegistry *registry, const gchar *name) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  RegistryLock lock;
  gpointer feature = g_hash_table_lookup(registry->priv->by_name, name);
  return feature != nullptr ? TLX_PLUGIN_FEATURE(tlx_object_ref(feature)) : nullptr;
}

TlxPluginFeature *tlx_registry_find_feature(TlxRegistry *registry, const gchar *name, GType type) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  RegistryLock lock;
  auto *indexed = static_cast<TlxPluginFeature *>(g_hash_table_lookup(registry->priv->by_name, name));
  // The index answers the usual case without a walk. If an element and a tracer share a name and
  // the element came first, asking for the tracer fails this test and goes on to the search below.
  if (indexed != nullptr && g_type_is_a(G_OBJECT_TYPE(indexed), type)) {
    return TLX_PLUGIN_FEATURE(tlx_object_ref(indexed));
  }
  // The name index holds the first feature of a name; another kind may share it.
  TlxPluginFeature *found = nullptr;
  for_each_feature(registry->priv, [&](TlxPluginFeature *feature) -> gboolean {
    if (g_type_is_a(G_OBJECT_TYPE(feature), type) && g_strcmp0(TLX_OBJECT_NAME(feature), name) == 0) {
      found = TLX_PLUGIN_FEATURE(tlx_object_ref(feature));
      return FALSE;
    }
    return TRUE;
  });
  return found;
}

gboolean tlx_registry_add_plugin(TlxRegistry *registry, TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), FALSE);
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), FALSE);
  // Takes over the caller's reference whether or not the plug-in is added: the list keeps it on
  // success, and it is dropped when the name is taken. The argument checks above return before
  // that.
  adopt(plugin);
  {
    RegistryLock lock;
    if (find_plugin_locked(registry->priv, tlx_plugin_get_name(plugin)) == nullptr) {
      registry->priv->plugins = g_list_append(registry->priv->plugins, plugin);
      // Features added to the plug-in earlier were not indexed, because it wasn't in the registry
      // yet.
      for (GList *f = plugin->features; f != nullptr; f = f->next) {
        index_feature(registry->priv, TLX_PLUGIN_FEATURE_CAST(f->data));
      }
      ++registry->priv->cookie;
      return TRUE;
    }
  }
  // The inner scope has ended, so if this was the last reference the plug-in is freed without this
  // call holding the lock.
  tlx_object_unref(plugin);
  return FALSE;
}

void tlx_registry_remove_plugin(TlxRegistry *registry, TlxPlugin *plugin) {
  g_return_if_fail(TLX_IS_REGISTRY(registry));
  g_return_if_fail(TLX_IS_PLUGIN(plugin));
  RegistryLock lock;
  GList *link = g_list_find(registry->priv->plugins, plugin);
  if (link == nullptr) {
    return;
  }
  // Unlinked before its features are unindexed, so the search for a feature to take over a name
  // can't pick another one of this same plug-in.
  registry->priv->plugins = g_list_delete_link(registry->priv->plugins, link);
  for (GList *f = plugin->features; f != nullptr; f = f->next) {
    unindex_feature(registry->priv, TLX_PLUGIN_FEATURE_CAST(f->data));
    // A caller may still hold the feature after the plug-in is gone. With the pointer cleared, a
    // version check gives FALSE and loading a feature that isn't loaded gives NULL.
    TLX_PLUGIN_FEATURE_CAST(f->data)->plugin = nullptr;
  }
  ++registry->priv->cookie;
  // Drops the list's reference last, because the loop above still reads the plug-in's features.
  tlx_object_unref(plugin);
}

gboolean tlx_registry_add_feature(TlxRegistry *registry, TlxPluginFeature *feature) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), FALSE);
  g_return_val_if_fail(TLX_IS_PLUGIN_FEATURE(feature), FALSE);
  g_autoptr(TlxPluginFeature) existing = tlx_registry_lookup_feature(registry, TLX_OBJECT_NAME(feature));
  if (existing != nullptr) {
    // Adopting first makes the reference ours, floating or not, so a refused feature is released
    // in both cases.
    tlx_object_unref(adopt(feature));
    return FALSE;
  }
  _tlx_registry_add_plugin_feature(registry, nullptr, feature);
  return TRUE;
}

void _tlx_registry_add_plugin_feature(TlxRegistry *registry, TlxPlugin *plugin, TlxPluginFeature *feature) {
  RegistryLock lock;
  adopt(feature);
  if (plugin != nullptr) {
    _tlx_plugin_add_feature(plugin, feature);  // the plug-in's own reference
    // The plug-in now holds its own reference, which keeps the feature alive for the lines below.
    tlx_object_unref(feature);
    if (g_list_find(registry->priv->plugins, plugin) == nullptr) {
      return;  // indexed when the plug-in is added
    }
  } else {
    registry->priv->orphans = g_list_append(registry->priv->orphans, feature);
  }
  index_feature(registry->priv, feature);
  ++registry->priv->cookie;
}

// The lock counts: a thread that takes it twice must release it twice before another can enter.
void _tlx_registry_lock(void) {
  g_rec_mutex_lock(&registry_lock);
}

void _tlx_registry_unlock(void) {
  g_rec_mutex_unlock(&registry_lock);
}

void _tlx_registry_changed(TlxRegistry *registry) {
  RegistryLock lock;
  ++registry->priv->cookie;
}

void _tlx_registry_clear(TlxRegistry *registry) {
  RegistryLock lock;
  TlxRegistryPrivate *priv = registry->priv;
  // The index goes first, as its borrowed pointers would dangle once the lists are freed. The
  // table itself stays, so the registry can be filled again.
  g_hash_table_remove_all(priv->by_name);
  for (GList *p = priv->plugins; p != nullptr; p = p->next) {
    for (GList *f = TLX_PLUGIN_CAST(p->data)->features; f != nullptr; f = f->next) {
      // Features that callers still hold outlive the plug-ins, so their pointers back are cleared
      // before the references are dropped.
      TLX_PLUGIN_FEATURE_CAST(f->data)->plugin = nullptr;
    }
  }
  g_list_free_full(priv->plugins, tlx_object_unref);
  priv->plugins = nullptr;
  g_list_free_full(priv->orphans, tlx_object_unref);
  priv->orphans = nullptr;
  ++priv->cookie;
}

guint32 tlx_registry_get_feature_list_cookie(TlxRegistry *registry) {
  g_return_val_if_fail(TLX_IS_REGISTRY(registry), 0);
  RegistryLock lock;
  return registry->priv->cookie;
}

gboolean tlx_registry_check_feature_version(TlxRegistry *registry, const gchar *feature_name, guint min_major,
                                            guint min_minor, guint min_micro) {
  g_autoptr(TlxPluginFeature) feature = tlx_registry_lookup_feature(registry, feature_name);
  // FALSE covers an unknown feature, one without a plug-in, an unreadable version and a version
  // that is too low.
  return feature != nullptr && tlx_plugin_feature_check_version(feature, min_major, min_minor, min_micro);
}
