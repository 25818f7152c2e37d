// Element factories: registering element types, their recorded description,
// and creating elements.
#include "element_factory_internal.h"

#include <tlx/debug.h>
#include <tlx/registry.h>
#include <tlx/tracer.h>

#include <cstring>

#include "feature_kinds_internal.h"
#include "plugin_internal.h"
#include "registry_internal.h"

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

void clear_description(TlxElementFactory *factory) {
  g_ptr_array_set_size(factory->metadata, 0);
  g_list_free_full(factory->staticpadtemplates, free_static_pad_template);
  factory->staticpadtemplates = nullptr;
  factory->numpadtemplates = 0;
  factory->uri_type = TLX_URI_UNKNOWN;
  g_clear_pointer(&factory->uri_protocols, g_strfreev);
  g_clear_pointer(&factory->interfaces, g_strfreev);
  factory->skip_documentation = FALSE;
}

void tlx_element_factory_finalize(GObject *object) {
  TlxElementFactory *factory = TLX_ELEMENT_FACTORY(object);
  clear_description(factory);
  g_ptr_array_unref(factory->metadata);
  G_OBJECT_CLASS(tlx_element_factory_parent_class)->finalize(object);
}

void record_metadata(TlxElementFactory *factory, TlxElementClass *klass) {
  g_auto(GStrv) keys = _tlx_element_class_get_metadata_keys(klass);
  for (gchar **key = keys; key != nullptr && *key != nullptr; ++key) {
    _tlx_element_factory_add_metadata(factory, *key, tlx_element_class_get_metadata(klass, *key));
  }
}

void record_pad_templates(TlxElementFactory *factory, TlxElementClass *klass) {
  for (GList *l = tlx_element_class_get_pad_template_list(klass); l != nullptr; l = l->next) {
    auto *templ = static_cast<TlxPadTemplate *>(l->data);
    g_autofree gchar *caps = templ->caps != nullptr ? tlx_caps_to_string(templ->caps) : g_strdup("ANY");
    _tlx_element_factory_add_static_pad_template(factory, templ->name_template, templ->direction,
                                                 templ->presence, caps);
  }
}

void record_interfaces(TlxElementFactory *factory, GType type) {
  guint count = 0;
  g_autofree GType *interfaces = g_type_interfaces(type, &count);
  factory->interfaces = g_new0(gchar *, count + 1);
  for (guint i = 0; i < count; ++i) {
    factory->interfaces[i] = g_strdup(g_type_name(interfaces[i]));
  }
  if (g_type_is_a(type, TLX_TYPE_URI_HANDLER)) {
    auto *iface = static_cast<TlxURIHandlerInterface *>(
        g_type_interface_peek(g_type_class_peek(type), TLX_TYPE_URI_HANDLER));
    if (iface != nullptr && iface->get_type != nullptr && iface->get_protocols != nullptr) {
      factory->uri_type = iface->get_type(type);
      factory->uri_protocols = g_strdupv(const_cast<gchar **>(iface->get_protocols(type)));
    }
  }
}

// Fills the factory from the loaded element class.
void record_type(TlxElementFactory *factory, GType type) {
  clear_description(factory);
  factory->type = type;
  auto *klass = TLX_ELEMENT_CLASS(g_type_class_ref(type));  // kept: the type stays loaded
  klass->elementfactory = factory;
  record_metadata(factory, klass);
  record_pad_templates(factory, klass);
  record_interfaces(factory, type);
  factory->skip_documentation = GPOINTER_TO_INT(g_type_get_qdata(type, skip_documentation_quark()));
  _tlx_plugin_feature_set_loaded(TLX_PLUGIN_FEATURE_CAST(factory));
}

// TRUE when name is stem followed by a number: the element already has the
// default name a factory gives ("<factory-name><n>").
bool is_default_name(const gchar *name, const gchar *stem) {
  if (name == nullptr || !g_str_has_prefix(name, stem)) {
    return false;
  }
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

TlxElementFactory *_tlx_element_factory_new_described(const gchar *name, guint rank) {
  auto *factory = TLX_ELEMENT_FACTORY(g_object_new(TLX_TYPE_ELEMENT_FACTORY, nullptr));
  tlx_object_set_name(TLX_OBJECT(factory), name);
  tlx_plugin_feature_set_rank(TLX_PLUGIN_FEATURE_CAST(factory), rank);
  return factory;
}

void _tlx_element_factory_add_metadata(TlxElementFactory *factory, const gchar *key, const gchar *value) {
  _tlx_metadata_add(factory->metadata, key, value);
}

void _tlx_element_factory_add_static_pad_template(TlxElementFactory *factory, const gchar *name_template,
                                                  TlxPadDirection direction, TlxPadPresence presence,
                                                  const gchar *caps) {
  auto *templ = g_new0(TlxStaticPadTemplate, 1);
  templ->name_template = g_strdup(name_template);
  templ->direction = direction;
  templ->presence = presence;
  templ->static_caps.string = g_strdup(caps);
  factory->staticpadtemplates = g_list_append(factory->staticpadtemplates, templ);
  ++factory->numpadtemplates;
}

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
    if (factory->type != 0 && factory->type != type) {
      TLX_WARNING("element %s is registered already with type %s", name, g_type_name(factory->type));
      return FALSE;
    }
    // Other threads read this description in registry filters while the
    // plug-in loads: rewrite it under the lock they hold.
    _tlx_registry_lock();
    record_type(factory, type);
    tlx_plugin_feature_set_rank(known, rank);
    _tlx_registry_unlock();
    _tlx_registry_changed(registry);
    return TRUE;
  }
  TlxElementFactory *factory = _tlx_element_factory_new_described(name, rank);
  record_type(factory, type);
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

const gchar *tlx_element_factory_get_metadata(TlxElementFactory *factory, const gchar *key) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  return _tlx_metadata_get(factory->metadata, key);
}

gchar **tlx_element_factory_get_metadata_keys(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  return _tlx_metadata_keys(factory->metadata);
}

gboolean tlx_element_factory_get_skip_documentation(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), FALSE);
  return factory->skip_documentation;
}

guint tlx_element_factory_get_num_pad_templates(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), 0);
  return factory->numpadtemplates;
}

const GList *tlx_element_factory_get_static_pad_templates(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  return factory->staticpadtemplates;
}

TlxURIType tlx_element_factory_get_uri_type(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), TLX_URI_UNKNOWN);
  return factory->uri_type;
}

const gchar *const *tlx_element_factory_get_uri_protocols(TlxElementFactory *factory) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  return factory->uri_protocols;
}

gboolean tlx_element_factory_has_interface(TlxElementFactory *factory, const gchar *interfacename) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), FALSE);
  return factory->interfaces != nullptr &&
         g_strv_contains(const_cast<const gchar *const *>(factory->interfaces), interfacename);
}

TlxElement *tlx_element_factory_create(TlxElementFactory *factory, const gchar *name) {
  g_return_val_if_fail(TLX_IS_ELEMENT_FACTORY(factory), nullptr);
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(TLX_PLUGIN_FEATURE_CAST(factory));
  if (loaded == nullptr) {
    return nullptr;
  }
  GType type = TLX_ELEMENT_FACTORY(loaded)->type;
  if (type == 0 || G_TYPE_IS_ABSTRACT(type)) {
    return nullptr;
  }
  auto *element = TLX_ELEMENT(g_object_new(type, nullptr));
  if (name != nullptr) {
    tlx_object_set_name(TLX_OBJECT(element), name);
  } else if (!is_default_name(TLX_OBJECT_NAME(element), TLX_OBJECT_NAME(factory))) {
    _tlx_object_set_default_name_stem(TLX_OBJECT(element), TLX_OBJECT_NAME(factory));
    tlx_object_set_name(TLX_OBJECT(element), nullptr);
  }
  TLX_TRACER_DISPATCH("element-new", TlxTracerElementNewHook, element);
  return element;
}

TlxElement *tlx_element_factory_make(const gchar *factoryname, const gchar *name) {
  g_return_val_if_fail(factoryname != nullptr, nullptr);
  g_autoptr(TlxElementFactory) factory = tlx_element_factory_find(factoryname);
  return factory != nullptr ? tlx_element_factory_create(factory, name) : nullptr;
}
