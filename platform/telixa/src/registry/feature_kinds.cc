// Type finders, tracer factories, device-provider factories and dynamic
// types: registering them and their recorded description.
#include "feature_kinds_internal.h"

#include <tlx/registry.h>

#include "plugin_internal.h"
#include "registry_internal.h"

// Sends the four register functions through one path: register_kind finds or creates the feature,
// lets a lambda write the kind's own fields under the registry lock, then marks it loaded.
// Extensions, caps and metadata are replaced only when they differ, and the old ones go to a
// retired array, because getters hand out pointers to them without a lock. Functions that need the
// module's code or type load the feature first. The metadata, string-array and retire helpers also
// serve element factories.
G_DEFINE_TYPE(TlxTypeFindFactory, tlx_type_find_factory, TLX_TYPE_PLUGIN_FEATURE)
G_DEFINE_TYPE(TlxTracerFactory, tlx_tracer_factory, TLX_TYPE_PLUGIN_FEATURE)
G_DEFINE_TYPE(TlxDeviceProviderFactory, tlx_device_provider_factory, TLX_TYPE_PLUGIN_FEATURE)
G_DEFINE_TYPE(TlxDynamicTypeFactory, tlx_dynamic_type_factory, TLX_TYPE_PLUGIN_FEATURE)

namespace {

// Pairs a part with its own free function, since one retired array mixes kinds, such as the
// extensions and caps of a type finder.
struct RetiredPart {
  gpointer data;
  GDestroyNotify free;
};

void free_retired_part(gpointer data) {
  auto *part = static_cast<RetiredPart *>(data);
  part->free(part->data);
  g_free(part);
}

void free_metadata(gpointer metadata) {
  g_ptr_array_unref(static_cast<GPtrArray *>(metadata));
}

void free_strv(gpointer strv) {
  g_strfreev(static_cast<gchar **>(strv));
}

void free_caps(gpointer caps) {
  tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(caps));
}

void tlx_type_find_factory_finalize(GObject *object) {
  auto *factory = TLX_TYPE_FIND_FACTORY(object);
  g_clear_pointer(&factory->retired, g_ptr_array_unref);
  g_strfreev(factory->extensions);
  if (factory->caps != nullptr) {
    tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(factory->caps));
  }
  // Releases the data of the last registration; earlier data was released when the feature was
  // registered again.
  if (factory->user_data_notify != nullptr) {
    factory->user_data_notify(factory->user_data);
  }
  G_OBJECT_CLASS(tlx_type_find_factory_parent_class)->finalize(object);
}

void tlx_device_provider_factory_finalize(GObject *object) {
  g_clear_pointer(&TLX_DEVICE_PROVIDER_FACTORY(object)->retired, g_ptr_array_unref);
  g_ptr_array_unref(TLX_DEVICE_PROVIDER_FACTORY(object)->metadata);
  G_OBJECT_CLASS(tlx_device_provider_factory_parent_class)->finalize(object);
}

// A loaded feature of plugin whose module no longer provides it is left
// unloaded, so loading it again fails cleanly. fill writes what the module
// says of the feature under the registry lock, which filters hold while
// they read descriptions; the feature is marked loaded only afterwards, so
// a thread that sees it loaded also sees its type or function.
template <typename Factory, typename Fill>
gboolean register_kind(TlxPlugin *plugin, GType kind, const gchar *name, guint rank, Fill fill) {
  TlxPluginFeature *feature = _tlx_feature_register(plugin, kind, name, rank);
  if (feature == nullptr) {
    return FALSE;
  }
  _tlx_registry_lock();
  // The cast relies on a GObject instance struct starting with its parent's. Factory and kind have
  // to name the same type, which nothing here checks.
  fill(reinterpret_cast<Factory *>(feature));
  _tlx_registry_unlock();
  _tlx_plugin_feature_set_loaded(feature);
  return TRUE;
}

GList *features_by_rank(GType kind) {
  GList *list = tlx_registry_get_feature_list(tlx_registry_get(), kind);
  return g_list_sort(list, tlx_plugin_feature_rank_compare_func);
}

}  // namespace

static void tlx_type_find_factory_class_init(TlxTypeFindFactoryClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_type_find_factory_finalize;
}
static void tlx_type_find_factory_init(TlxTypeFindFactory * /*factory*/) {}
static void tlx_tracer_factory_class_init(TlxTracerFactoryClass * /*klass*/) {}
static void tlx_tracer_factory_init(TlxTracerFactory * /*factory*/) {}
static void tlx_device_provider_factory_class_init(TlxDeviceProviderFactoryClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_device_provider_factory_finalize;
}
static void tlx_device_provider_factory_init(TlxDeviceProviderFactory *factory) {
  factory->metadata = g_ptr_array_new_with_free_func(g_free);
}
static void tlx_dynamic_type_factory_class_init(TlxDynamicTypeFactoryClass * /*klass*/) {}
static void tlx_dynamic_type_factory_init(TlxDynamicTypeFactory * /*factory*/) {}

// Adding key and value together keeps the length even: after two calls the keys sit at 0 and 2,
// the values at 1 and 3. A null value is stored as an empty text, so a lookup that returns null
// means the key is absent.
void _tlx_metadata_add(GPtrArray *metadata, const gchar *key, const gchar *value) {
  g_ptr_array_add(metadata, g_strdup(key));
  g_ptr_array_add(metadata, g_strdup(value != nullptr ? value : ""));
}

const gchar *_tlx_metadata_get(GPtrArray *metadata, const gchar *key) {
  // Testing i + 1 < len also covers an empty array, where len - 1 would wrap around in unsigned
  // arithmetic. The first match wins, so a key added twice yields its earlier value.
  for (guint i = 0; i + 1 < metadata->len; i += 2) {
    if (g_strcmp0(static_cast<const gchar *>(g_ptr_array_index(metadata, i)), key) == 0) {
      return static_cast<const gchar *>(g_ptr_array_index(metadata, i + 1));
    }
  }
  return nullptr;
}

// Position matters: the same pairs in another order compare as different.
bool _tlx_metadata_equal(GPtrArray *a, GPtrArray *b) {
  if (a->len != b->len) {
    return false;
  }
  for (guint i = 0; i < a->len; ++i) {
    if (g_strcmp0(static_cast<const gchar *>(g_ptr_array_index(a, i)),
                  static_cast<const gchar *>(g_ptr_array_index(b, i))) != 0) {
      return false;
    }
  }
  return true;
}

bool _tlx_strv_equal(const gchar *const *a, const gchar *const *b) {
  // g_strv_equal does not take null. Two nulls are equal, while null and an empty array are not.
  if (a == nullptr || b == nullptr) {
    return a == b;
  }
  return g_strv_equal(a, b);
}

// Takes ownership of part and keeps it until the array is destroyed, which the factories do in
// finalize. The array has no locking of its own, so callers hold the registry lock while the
// factory is shared.
void _tlx_retire(GPtrArray **retired, gpointer part, GDestroyNotify free_part) {
  if (part == nullptr) {
    return;
  }
  if (*retired == nullptr) {
    *retired = g_ptr_array_new_with_free_func(free_retired_part);
  }
  auto *entry = g_new(RetiredPart, 1);
  *entry = {part, free_part};
  g_ptr_array_add(*retired, entry);
}

gchar **_tlx_metadata_keys(GPtrArray *metadata) {
  // Four entries give two keys, taken from 0 and 2. The caller owns the array and its texts, so
  // they stay usable after the metadata is replaced.
  guint count = metadata->len / 2;
  auto **keys = g_new0(gchar *, count + 1);
  for (guint i = 0; i < count; ++i) {
    keys[i] = g_strdup(static_cast<const gchar *>(g_ptr_array_index(metadata, 2 * i)));
  }
  return keys;
}

TlxPluginFeature *_tlx_feature_new_described(GType kind, const gchar *name, guint rank) {
  auto *feature = TLX_PLUGIN_FEATURE(g_object_new(kind, nullptr));
  tlx_object_set_name(TLX_OBJECT(feature), name);
  tlx_plugin_feature_set_rank(feature, rank);
  return feature;
}

// Finds the feature by name and kind or creates it, so registering a name twice within a plug-in
// yields the same object with the latest rank. Callers do not release the pointer returned.
TlxPluginFeature *_tlx_feature_register(TlxPlugin *plugin, GType kind, const gchar *name, guint rank) {
  g_return_val_if_fail(name != nullptr, nullptr);
  TlxRegistry *registry = tlx_registry_get();
  TlxPluginFeature *feature = nullptr;
  if (plugin != nullptr) {
    feature = _tlx_plugin_find_feature(plugin, name, kind);
  } else {
    g_autoptr(TlxPluginFeature) found = tlx_registry_find_feature(registry, name, kind);
    feature = found;  // kept alive by the registry
  }
  if (feature == nullptr) {
    feature = _tlx_feature_new_described(kind, name, rank);
    _tlx_registry_add_plugin_feature(registry, plugin, feature);
  } else {
    _tlx_registry_changed(registry);
  }
  tlx_plugin_feature_set_rank(feature, rank);
  return feature;
}

gboolean tlx_type_find_register(TlxPlugin *plugin, const gchar *name, guint rank, TlxTypeFindFunction func,
                                const gchar *extensions, TlxCaps *possible_caps, gpointer data,
                                GDestroyNotify data_notify) {
  g_return_val_if_fail(func != nullptr, FALSE);
  // Captures by reference, which holds because register_kind calls it before returning.
  auto fill = [&](TlxTypeFindFactory *factory) {
    // The data of the previous registration has to be released before its pointer is overwritten
    // below.
    if (factory->user_data_notify != nullptr) {
      factory->user_data_notify(factory->user_data);
    }
    factory->function = func;
    factory->user_data = data;
    factory->user_data_notify = data_notify;
    // "ogg,oga" becomes the entries "ogg" and "oga". Blanks are not trimmed, so "ogg, oga" gives "
    // oga". A null or empty text gives null and not an empty array.
    g_auto(GStrv) fresh = extensions != nullptr && extensions[0] != '\0' ? g_strsplit(extensions, ",", -1) : nullptr;
    if (!_tlx_strv_equal(factory->extensions, fresh)) {
      // Retiring frees nothing yet, so a reader may still fetch the old array until the next line
      // replaces it. g_steal_pointer keeps the automatic cleanup from freeing the published array;
      // one that was equal is freed at the end of the scope.
      _tlx_retire(&factory->retired, factory->extensions, free_strv);
      g_atomic_pointer_set(&factory->extensions, g_steal_pointer(&fresh));
    }
    // tlx_caps_is_equal is called only with two real caps; if either is null, they match only when
    // both are.
    bool same_caps = factory->caps == nullptr || possible_caps == nullptr
                         ? factory->caps == possible_caps
                         : tlx_caps_is_equal(factory->caps, possible_caps);
    if (!same_caps) {
      // The factory takes its own reference on the new caps, so the caller keeps the one it passed
      // in.
      _tlx_retire(&factory->retired, factory->caps, free_caps);
      g_atomic_pointer_set(&factory->caps, possible_caps != nullptr ? reinterpret_cast<TlxCaps *>(tlx_mini_object_ref(
                                                                          TLX_MINI_OBJECT_CAST(possible_caps)))
                                                                    : nullptr);
    }
  };
  return register_kind<TlxTypeFindFactory>(plugin, TLX_TYPE_TYPE_FIND_FACTORY, name, rank, fill);
}

const guint8 *tlx_type_find_peek(TlxTypeFind *find, gint64 offset, guint size) {
  g_return_val_if_fail(find != nullptr && find->peek != nullptr, nullptr);
  return find->peek(find->data, offset, size);
}

void tlx_type_find_suggest(TlxTypeFind *find, guint probability, TlxCaps *caps) {
  g_return_if_fail(find != nullptr && find->suggest != nullptr);
  find->suggest(find->data, probability, caps);
}

guint64 tlx_type_find_get_length(TlxTypeFind *find) {
  g_return_val_if_fail(find != nullptr, 0);
  // The length callback is optional, so 0 can also mean that the length is not known.
  return find->get_length != nullptr ? find->get_length(find->data) : 0;
}

GList *tlx_type_find_factory_get_list(void) {
  return features_by_rank(TLX_TYPE_TYPE_FIND_FACTORY);
}

// Answers from the record without loading the plug-in. The array belongs to the factory and lasts
// as long as it does, even if a load replaces it.
const gchar *const *tlx_type_find_factory_get_extensions(TlxTypeFindFactory *factory) {
  g_return_val_if_fail(TLX_IS_TYPE_FIND_FACTORY(factory), nullptr);
  return static_cast<const gchar *const *>(g_atomic_pointer_get(&factory->extensions));
}

TlxCaps *tlx_type_find_factory_get_caps(TlxTypeFindFactory *factory) {
  g_return_val_if_fail(TLX_IS_TYPE_FIND_FACTORY(factory), nullptr);
  return static_cast<TlxCaps *>(g_atomic_pointer_get(&factory->caps));
}

gboolean tlx_type_find_factory_has_function(TlxTypeFindFactory *factory) {
  g_return_val_if_fail(TLX_IS_TYPE_FIND_FACTORY(factory), FALSE);
  // A feature not loaded yet counts as having a function, because that is learned only by loading
  // it, which this query avoids.
  return factory->function != nullptr || !g_atomic_int_get(&TLX_PLUGIN_FEATURE_CAST(factory)->loaded);
}

void tlx_type_find_factory_call_function(TlxTypeFindFactory *factory, TlxTypeFind *find) {
  g_return_if_fail(TLX_IS_TYPE_FIND_FACTORY(factory));
  // The function pointer is set when the module registers, so the feature is loaded first. A
  // failed load ends quietly, with no suggestion made to find.
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(TLX_PLUGIN_FEATURE_CAST(factory));
  if (loaded != nullptr && factory->function != nullptr) {
    factory->function(find, factory->user_data);
  }
}

gboolean tlx_tracer_register(TlxPlugin *plugin, const gchar *name, GType type) {
  g_return_val_if_fail(g_type_is_a(type, TLX_TYPE_TRACER), FALSE);
  return register_kind<TlxTracerFactory>(plugin, TLX_TYPE_TRACER_FACTORY, name, TLX_RANK_NONE,
                                         [&](TlxTracerFactory *factory) { factory->type = type; });
}

GList *tlx_tracer_factory_get_list(void) {
  // Tracers are all registered with the same rank, so this list is not sorted by it.
  return tlx_registry_get_feature_list(tlx_registry_get(), TLX_TYPE_TRACER_FACTORY);
}

GType tlx_tracer_factory_get_tracer_type(TlxTracerFactory *factory) {
  g_return_val_if_fail(TLX_IS_TRACER_FACTORY(factory), 0);
  return factory->type;
}

void tlx_device_provider_class_set_static_metadata(TlxDeviceProviderClass *klass, const gchar *longname,
                                                   const gchar *classification, const gchar *description,
                                                   const gchar *author) {
  // Drops the keys set before, so extra ones have to be added with
  // tlx_device_provider_class_add_metadata after this call.
  g_ptr_array_set_size(klass->metadata, 0);
  _tlx_metadata_add(klass->metadata, "long-name", longname);
  _tlx_metadata_add(klass->metadata, "klass", classification);
  _tlx_metadata_add(klass->metadata, "description", description);
  _tlx_metadata_add(klass->metadata, "author", author);
}

void tlx_device_provider_class_add_metadata(TlxDeviceProviderClass *klass, const gchar *key, const gchar *value) {
  // Appends without looking for the key, so repeating one set above leaves the earlier value as
  // the one that lookups return.
  _tlx_metadata_add(klass->metadata, key, value);
}

gboolean tlx_device_provider_register(TlxPlugin *plugin, const gchar *name, guint rank, GType type) {
  g_return_val_if_fail(g_type_is_a(type, TLX_TYPE_DEVICE_PROVIDER), FALSE);
  // Referencing the class also runs its initializer if that has not happened yet, so metadata set
  // there is present when the lambda copies it.
  auto *klass = TLX_DEVICE_PROVIDER_CLASS(g_type_class_ref(type));  // kept: the type stays loaded
  return register_kind<TlxDeviceProviderFactory>(
      plugin, TLX_TYPE_DEVICE_PROVIDER_FACTORY, name, rank, [&](TlxDeviceProviderFactory *factory) {
        factory->type = type;
        // The factory gets its own copy, since the class's array can still be emptied or extended
        // by the two functions above.
        GPtrArray *fresh = g_ptr_array_new_with_free_func(g_free);
        for (guint i = 0; i + 1 < klass->metadata->len; i += 2) {
          _tlx_metadata_add(fresh, static_cast<const gchar *>(g_ptr_array_index(klass->metadata, i)),
                            static_cast<const gchar *>(g_ptr_array_index(klass->metadata, i + 1)));
        }
        if (_tlx_metadata_equal(factory->metadata, fresh)) {
          g_ptr_array_unref(fresh);
          return;
        }
        _tlx_retire(&factory->retired, factory->metadata, free_metadata);
        g_atomic_pointer_set(&factory->metadata, fresh);
      });
}

GType tlx_device_provider_factory_get_device_provider_type(TlxDeviceProviderFactory *factory) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER_FACTORY(factory), 0);
  return factory->type;
}

const gchar *tlx_device_provider_factory_get_metadata(TlxDeviceProviderFactory *factory, const gchar *key) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER_FACTORY(factory), nullptr);
  return _tlx_metadata_get(static_cast<GPtrArray *>(g_atomic_pointer_get(&factory->metadata)), key);
}

gchar **tlx_device_provider_factory_get_metadata_keys(TlxDeviceProviderFactory *factory) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER_FACTORY(factory), nullptr);
  return _tlx_metadata_keys(static_cast<GPtrArray *>(g_atomic_pointer_get(&factory->metadata)));
}

TlxDeviceProvider *tlx_device_provider_factory_get(TlxDeviceProviderFactory *factory) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER_FACTORY(factory), nullptr);
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(TLX_PLUGIN_FEATURE_CAST(factory));
  if (loaded == nullptr || factory->type == 0) {
    return nullptr;
  }
  // Each call makes a new provider. Sinking turns its floating reference into one that the caller
  // owns and has to release.
  auto *provider = TLX_DEVICE_PROVIDER(g_object_new(factory->type, nullptr));
  tlx_object_ref_sink(provider);
  tlx_object_set_name(TLX_OBJECT(provider), TLX_OBJECT_NAME(factory));
  return provider;
}

TlxDeviceProvider *tlx_device_provider_factory_get_by_name(const gchar *factoryname) {
  g_return_val_if_fail(factoryname != nullptr, nullptr);
  g_autoptr(TlxPluginFeature) feature =
      tlx_registry_find_feature(tlx_registry_get(), factoryname, TLX_TYPE_DEVICE_PROVIDER_FACTORY);
  return feature != nullptr ? tlx_device_provider_factory_get(TLX_DEVICE_PROVIDER_FACTORY(feature)) : nullptr;
}

GList *tlx_device_provider_factory_list_get_device_providers(guint min_rank) {
  GList *list = features_by_rank(TLX_TYPE_DEVICE_PROVIDER_FACTORY);
  for (GList *l = list; l != nullptr;) {
    // Saved first, because deleting the link frees it. The list holds a reference on each feature,
    // so a removed one is released too. With min_rank 64, ranks 256 and 64 stay and 0 goes, as the
    // limit is inclusive.
    GList *next = l->next;
    if (tlx_plugin_feature_get_rank(TLX_PLUGIN_FEATURE_CAST(l->data)) < min_rank) {
      tlx_object_unref(l->data);
      list = g_list_delete_link(list, l);
    }
    l = next;
  }
  return list;
}

gboolean tlx_dynamic_type_register(TlxPlugin *plugin, GType type) {
  g_return_val_if_fail(type != 0, FALSE);
  // The type's own name doubles as the feature name, so tlx_dynamic_type_factory_load has to be
  // given that name.
  return register_kind<TlxDynamicTypeFactory>(plugin, TLX_TYPE_DYNAMIC_TYPE_FACTORY, g_type_name(type),
                                              TLX_RANK_NONE, [&](TlxDynamicTypeFactory *factory) { factory->type = type; });
}

GType tlx_dynamic_type_factory_load(const gchar *factoryname) {
  g_autoptr(TlxPluginFeature) feature =
      tlx_registry_find_feature(tlx_registry_get(), factoryname, TLX_TYPE_DYNAMIC_TYPE_FACTORY);
  if (feature == nullptr) {
    return 0;
  }
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  // The type is read only after the load, as registration is what sets it. The result 0 stands for
  // an unknown name and a failed load alike.
  return loaded != nullptr ? TLX_DYNAMIC_TYPE_FACTORY(loaded)->type : 0;
}
