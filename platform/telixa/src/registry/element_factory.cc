// Element factories: registering element types, their recorded description,
// and creating elements.
#include "element_factory_internal.h"

#include <tlx/debug.h>
#include <tlx/registry.h>
#include <tlx/tracer.h>

#include <atomic>
#include <cstring>

#include "feature_kinds_internal.h"
#include "plugin_internal.h"
#include "registry_internal.h"

// Keeps a description of an element type that can be queried while its plug-in is not loaded, and
// creates elements from it. Registration builds a Description from the element class and adopts it
// part by part into a factory, either one found in the registry or a new one. Getters of the
// description take no lock, so a changed part is published atomically and the old one is retired
// until the factory is finalized. Creation loads the plug-in first, because the element type is 0
// until then.
G_DEFINE_TYPE(TlxElementFactory, tlx_element_factory, TLX_TYPE_PLUGIN_FEATURE)

namespace {

GQuark skip_documentation_quark() {
  return g_quark_from_static_string("tlx-skip-documentation");
}

void free_static_pad_template(gpointer data) {
  auto *templ = static_cast<TlxStaticPadTemplate *>(data);
  g_free(const_cast<gchar *>(templ->name_template));
  g_free(const_cast<char *>(templ->static_caps.string));
  if (templ->static_caps.caps != nullptr) {
    tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(templ->static_caps.caps));
  }
  g_free(templ);
}

void free_static_pad_templates(gpointer list) {
  g_list_free_full(static_cast<GList *>(list), free_static_pad_template);
}

void free_metadata(gpointer metadata) {
  g_ptr_array_unref(static_cast<GPtrArray *>(metadata));
}

void free_strv(gpointer strv) {
  g_strfreev(static_cast<gchar **>(strv));
}

// A part the load replaced: retired for readers that may hold it, or freed
// at once while the factory is in no registry yet.
void retire(TlxElementFactory *factory, gpointer data, GDestroyNotify free) {
  // No reader can hold a part of an unshared factory, so it is freed on the spot. The null check
  // is needed because free_metadata passes its argument straight to g_ptr_array_unref.
  if (factory->unshared) {
    if (data != nullptr) free(data);
    return;
  }
  _tlx_retire(&factory->retired, data, free);
}

// Runs from finalize, when no reference to the factory is left, so the parts are freed directly.
// Dropping the retired array runs the free function stored with each replaced part.
void clear_description(TlxElementFactory *factory) {
  g_clear_pointer(&factory->metadata, g_ptr_array_unref);
  g_list_free_full(factory->staticpadtemplates, free_static_pad_template);
  factory->staticpadtemplates = nullptr;
  factory->numpadtemplates = 0;
  g_clear_pointer(&factory->uri_protocols, g_strfreev);
  g_clear_pointer(&factory->interfaces, g_strfreev);
  g_clear_pointer(&factory->retired, g_ptr_array_unref);
}

void tlx_element_factory_finalize(GObject *object) {
  clear_description(TLX_ELEMENT_FACTORY(object));
  G_OBJECT_CLASS(tlx_element_factory_parent_class)->finalize(object);
}

// A factory's description as the loaded element class gives it; the parts
// not handed over to a factory are freed with it.
struct Description {
  GPtrArray *metadata = g_ptr_array_new_with_free_func(g_free);
  GList *templates = nullptr;
  guint num_templates = 0;
  TlxURIType uri_type = TLX_URI_UNKNOWN;
  gchar **uri_protocols = nullptr;
  gchar **interfaces = nullptr;
  gboolean skip_documentation = FALSE;

  Description() = default;
  Description(const Description &) = delete;
  Description &operator=(const Description &) = delete;
  // adopt nulls the pointers it hands over, so this frees only what the factory did not take.
  ~Description() {
    if (metadata != nullptr) free_metadata(metadata);
    free_static_pad_templates(templates);
    g_strfreev(uri_protocols);
    g_strfreev(interfaces);
  }
};

// Keeps the order in which the class lists its keys, since _tlx_metadata_equal compares by
// position.
void describe_metadata(Description &description, TlxElementClass *klass) {
  g_auto(GStrv) keys = _tlx_element_class_get_metadata_keys(klass);
  for (gchar **key = keys; key != nullptr && *key != nullptr; ++key) {
    _tlx_metadata_add(description.metadata, *key, tlx_element_class_get_metadata(klass, *key));
  }
}

TlxStaticPadTemplate *new_static_pad_template(const gchar *name_template, TlxPadDirection direction,
                                              TlxPadPresence presence, const gchar *caps) {
  auto *templ = g_new0(TlxStaticPadTemplate, 1);
  templ->name_template = g_strdup(name_template);
  templ->direction = direction;
  templ->presence = presence;
  templ->static_caps.string = g_strdup(caps);
  return templ;
}

void describe_pad_templates(Description &description, TlxElementClass *klass) {
  for (GList *l = tlx_element_class_get_pad_template_list(klass); l != nullptr; l = l->next) {
    auto *templ = static_cast<TlxPadTemplate *>(l->data);
    g_autofree gchar *caps = templ->caps != nullptr ? tlx_caps_to_string(templ->caps) : g_strdup("ANY");
    description.templates = g_list_append(
        description.templates, new_static_pad_template(templ->name_template, templ->direction, templ->presence, caps));
    ++description.num_templates;
  }
}

void describe_interfaces(Description &description, GType type) {
  guint count = 0;
  g_autofree GType *interfaces = g_type_interfaces(type, &count);
  // The extra zeroed slot ends the array. A type with no interfaces gets an empty array and not
  // null, and _tlx_strv_equal treats those two as different.
  description.interfaces = g_new0(gchar *, count + 1);
  for (guint i = 0; i < count; ++i) {
    description.interfaces[i] = g_strdup(g_type_name(interfaces[i]));
  }
  // g_type_class_peek finds a class only if it is already referenced, which record_type has seen
  // to. Other types keep TLX_URI_UNKNOWN and null protocols.
  if (g_type_is_a(type, TLX_TYPE_URI_HANDLER)) {
    auto *iface = static_cast<TlxURIHandlerInterface *>(
        g_type_interface_peek(g_type_class_peek(type), TLX_TYPE_URI_HANDLER));
    if (iface != nullptr && iface->get_type != nullptr && iface->get_protocols != nullptr) {
      description.uri_type = iface->get_type(type);
      description.uri_protocols = g_strdupv(const_cast<gchar **>(iface->get_protocols(type)));
    }
  }
}

void describe(Description &description, TlxElementClass *klass, GType type) {
  describe_metadata(description, klass);
  describe_pad_templates(description, klass);
  describe_interfaces(description, type);
  // Missing type data reads as FALSE. The flag is sampled here, so
  // tlx_element_type_set_skip_documentation has to run before the type is registered for the
  // factory to show it.
  description.skip_documentation = GPOINTER_TO_INT(g_type_get_qdata(type, skip_documentation_quark()));
}

// Compares by position, so the same templates in another order count as different. Caps are
// compared as text; two spellings of equal caps merely cause a swap.
bool same_templates(const GList *a, const GList *b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    auto *x = static_cast<const TlxStaticPadTemplate *>(a->data);
    auto *y = static_cast<const TlxStaticPadTemplate *>(b->data);
    if (g_strcmp0(x->name_template, y->name_template) != 0 || x->direction != y->direction ||
        x->presence != y->presence || g_strcmp0(x->static_caps.string, y->static_caps.string) != 0) {
      return false;
    }
  }
  // With two templates against three, the loop stops with a null and b on its third entry, so the
  // result is false.
  return a == b;  // both ended
}

// Swaps the factory's part for the new one only when they differ, so that
// loading a plug-in its record describes rightly (the usual case) keeps the
// objects readers hold.
template <typename T>
void adopt(TlxElementFactory *factory, T **part, T *&fresh, bool same, GDestroyNotify free) {
  if (same) {
    return;
  }
  // Publishing comes before retiring, so a reader that fetches the pointer afterwards gets the new
  // part, while one that fetched it earlier still holds valid memory. Clearing fresh moves
  // ownership to the factory and keeps the Description from freeing the part too.
  T *old = *part;
  g_atomic_pointer_set(part, fresh);
  fresh = nullptr;
  retire(factory, old, free);
}

void adopt_description(TlxElementFactory *factory, Description &fresh) {
  adopt(factory, &factory->metadata, fresh.metadata, _tlx_metadata_equal(factory->metadata, fresh.metadata),
        free_metadata);
  // The count changes only along with the list. The comparison is already done here, hence the
  // false passed as same.
  if (!same_templates(factory->staticpadtemplates, fresh.templates)) {
    g_atomic_int_set(&factory->numpadtemplates, fresh.num_templates);
    adopt(factory, &factory->staticpadtemplates, fresh.templates, false, free_static_pad_templates);
  }
  adopt(factory, &factory->uri_protocols, fresh.uri_protocols,
        _tlx_strv_equal(factory->uri_protocols, fresh.uri_protocols), free_strv);
  adopt(factory, &factory->interfaces, fresh.interfaces, _tlx_strv_equal(factory->interfaces, fresh.interfaces),
        free_strv);
  // Plain values are overwritten in place, as readers copy them and hold no pointer. The release
  // store pairs with the acquire load in tlx_element_factory_get_uri_type.
  std::atomic_ref<TlxURIType>(factory->uri_type).store(fresh.uri_type, std::memory_order_release);
  g_atomic_int_set(&factory->skip_documentation, fresh.skip_documentation);
}

// Brings the factory up to date with the loaded element class.
void record_type(TlxElementFactory *factory, GType type) {
  auto *klass = TLX_ELEMENT_CLASS(g_type_class_ref(type));  // kept: the type stays loaded
  Description fresh;
  describe(fresh, klass, type);
  adopt_description(factory, fresh);
  factory->type = type;
  klass->elementfactory = factory;
  // Comes last, once type and description are in place, so that a factory marked loaded does not
  // still have type 0.
  _tlx_plugin_feature_set_loaded(TLX_PLUGIN_FEATURE_CAST(factory));
}

// TRUE when name is stem followed by a number: the element already has the
// default name a factory gives ("<factory-name><n>").
bool is_default_name(const gchar *name, const gchar *stem) {
  if (name == nullptr || !g_str_has_prefix(name, stem)) {
    return false;
  }
  // For the stem "queue", "queue12" leaves "12" and is accepted; "queue" leaves nothing and
  // "queuemux0" leaves "mux0", so both are refused.
  const gchar *rest = name + strlen(stem);
  if (*rest == '\0') {
    return false;
  }
  for (; *rest != '\0'; ++rest) {
    if (!g_ascii_isdigit(*rest)) {
      return false;
    }
  }
  return true;
}

}  // namespace

static void tlx_element_factory_class_init(TlxElementFactoryClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_element_factory_finalize;
}

static void tlx_element_factory_init(TlxElementFactory *factory) {
  factory->metadata = g_ptr_array_new_with_free_func(g_free);
}

// The type stays 0 and the description empty. The two add functions below fill it from a record,
// while tlx_element_register lets record_type do it.
TlxElementFactory *_tlx_element_factory_new_described(const gchar *name, guint rank) {
  auto *factory = TLX_ELEMENT_FACTORY(g_object_new(TLX_TYPE_ELEMENT_FACTORY, nullptr));
  tlx_object_set_name(TLX_OBJECT(factory), name);
  tlx_plugin_feature_set_rank(TLX_PLUGIN_FEATURE_CAST(factory), rank);
  return factory;
}

void _tlx_element_factory_add_metadata(TlxElementFactory *factory, const gchar *key, const gchar *value) {
  _tlx_metadata_add(factory->metadata, key, value);
}

// Extends list and count in place, with neither lock nor atomic store, so it needs a factory that
// other threads do not read yet.
void _tlx_element_factory_add_static_pad_template(TlxElementFactory *factory, const gchar *name_template,
                                                  TlxPadDirection direction, TlxPadPresence presence,
                                                  const gchar *caps) {
  factory->staticpadtemplates = g_list_append(factory->staticpadtemplates,
                                              new_static_pad_template(name_template, direction, presence, caps));
  ++factory->numpadtemplates;
}

// A known name keeps its factory object, so references held elsewhere stay good, and only the
// contents are refreshed. A new factory is filled completely before it is added to the registry,
// so that path does not take the lock around record_type.
gboolean tlx_element_register(TlxPlugin *plugin, const gchar *name, guint rank, GType type) {
  g_return_val_if_fail(name != nullptr, FALSE);
  g_return_val_if_fail(g_type_is_a(type, TLX_TYPE_ELEMENT), FALSE);
  TlxRegistry *registry = tlx_registry_get();
  TlxPluginFeature *known = nullptr;
  if (plugin != nullptr) {
    known = _tlx_plugin_find_feature(plugin, name, TLX_TYPE_ELEMENT_FACTORY);
  } else {
    g_autoptr(TlxPluginFeature) found = tlx_registry_find_feature(registry, name, TLX_TYPE_ELEMENT_FACTORY);
    known = found;  // kept alive by the registry
  }
  if (known != nullptr) {
    auto *factory = TLX_ELEMENT_FACTORY(known);
    // Type 0 means described but not loaded here, so the new type may fill it in. Registering the
    // same type again refreshes the record and the rank; a different type is refused and changes
    // nothing.
    if (factory->type != 0 && factory->type != type) {
      TLX_WARNING("element %s is registered already with type %s", name, g_type_name(factory->type));
      return FALSE;
    }
    // Other threads read this description in registry filters while the
    // plug-in loads: bring it up to date under the lock they hold.
    _tlx_registry_lock();
    record_type(factory, type);
    tlx_plugin_feature_set_rank(known, rank);
    _tlx_registry_unlock();
    _tlx_registry_changed(registry);
    return TRUE;
  }
  TlxElementFactory *factory = _tlx_element_factory_new_described(name, rank);
  // record_type replaces the array made in init. With the flag set, that array is freed at once
  // and does not linger in retired.
  factory->unshared = TRUE;
  record_type(factory, type);
  // Has to be cleared before the factory is added: from then on readers may hold parts, and a
  // later load must retire them.
  factory->unshared = FALSE;
  _tlx_registry_add_plugin_feature(registry, plugin, TLX_PLUGIN_FEATURE_CAST(factory));
  return TRUE;
}

void tlx_element_type_set_skip_documentation(GType type) {
  g_type_set_qdata(type, skip_documentation_quark(), GINT_TO_POINTER(TRUE));
}

TlxElementFactory *tlx_element_factory_find(const gchar *name) {
  g_return_val_if_fail(name != nullptr, nullptr);
  TlxPluginFeature *feature = tlx_registry_find_feature(tlx_registry_get(), name, TLX_TYPE_ELEMENT_FACTORY);
  return feature != nullptr ? TLX_ELEMENT_FACTORY(feature) : nullptr;
}

GType tlx_element_factory_get_element_type(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), 0);
  return factory->type;
}

// The text belongs to the factory. It survives a load that replaces the metadata, because the old
// array is retired, but not the factory itself. Null means the key is absent.
const gchar *tlx_element_factory_get_metadata(TlxElementFactory *factory, const gchar *key) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  return _tlx_metadata_get(static_cast<GPtrArray *>(g_atomic_pointer_get(&factory->metadata)), key);
}

gchar **tlx_element_factory_get_metadata_keys(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  return _tlx_metadata_keys(static_cast<GPtrArray *>(g_atomic_pointer_get(&factory->metadata)));
}

gboolean tlx_element_factory_get_skip_documentation(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), FALSE);
  return g_atomic_int_get(&factory->skip_documentation);
}

guint tlx_element_factory_get_num_pad_templates(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), 0);
  return g_atomic_int_get(&factory->numpadtemplates);
}

// The list stays the factory's. Fetch it once and walk that pointer, since a second call may
// return a newer list after a load.
const GList *tlx_element_factory_get_static_pad_templates(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  return static_cast<const GList *>(g_atomic_pointer_get(&factory->staticpadtemplates));
}

TlxURIType tlx_element_factory_get_uri_type(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), TLX_URI_UNKNOWN);
  return std::atomic_ref<TlxURIType>(factory->uri_type).load(std::memory_order_acquire);
}

const gchar *const *tlx_element_factory_get_uri_protocols(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  return static_cast<const gchar *const *>(g_atomic_pointer_get(&factory->uri_protocols));
}

// Compares type names from the record, so the plug-in need not be loaded. A null array counts as
// no interfaces.
gboolean tlx_element_factory_has_interface(TlxElementFactory *factory, const gchar *interfacename) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), FALSE);
  auto *interfaces = static_cast<const gchar *const *>(g_atomic_pointer_get(&factory->interfaces));
  return interfaces != nullptr && g_strv_contains(interfaces, interfacename);
}

TlxElement *tlx_element_factory_create(TlxElementFactory *factory, const gchar *name) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(TLX_PLUGIN_FEATURE_CAST(factory));
  if (loaded == nullptr) {
    return nullptr;
  }
  GType type = TLX_ELEMENT_FACTORY(loaded)->type;
  // g_object_new cannot instantiate an abstract type, so this ends in null, as does a type that is
  // still 0.
  if (type == 0 || G_TYPE_IS_ABSTRACT(type)) {
    return nullptr;
  }
  auto *element = TLX_ELEMENT(g_object_new(type, nullptr));
  if (name != nullptr) {
    tlx_object_set_name(TLX_OBJECT(element), name);
  } else if (!is_default_name(TLX_OBJECT_NAME(element), TLX_OBJECT_NAME(factory))) {
    // The stem has to be set before the name is reset with null, so that the default name is built
    // from the factory's name. An element that came out as "queue0" from the factory "queue" skips
    // this and keeps its number.
    _tlx_object_set_default_name_stem(TLX_OBJECT(element), TLX_OBJECT_NAME(factory));
    tlx_object_set_name(TLX_OBJECT(element), nullptr);
  }
  // Dispatched after naming, so hooks see the name given above.
  TLX_TRACER_DISPATCH("element-new", TlxTracerElementNewHook, element);
  return element;
}

// Null covers an unknown factory name, a failed load and a type that cannot be instantiated alike.
TlxElement *tlx_element_factory_make(const gchar *factoryname, const gchar *name) {
  g_return_val_if_fail(factoryname != nullptr, nullptr);
  g_autoptr(TlxElementFactory) factory = tlx_element_factory_find(factoryname);
  return factory != nullptr ? tlx_element_factory_create(factory, name) : nullptr;
}
