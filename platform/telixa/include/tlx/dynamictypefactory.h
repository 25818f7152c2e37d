// TlxDynamicTypeFactory: a registry entry that only makes a type a plug-in
// provides known by name, so loading the plug-in on demand registers it.
#pragma once

#include <tlx/pluginfeature.h>

G_BEGIN_DECLS

#define TLX_TYPE_DYNAMIC_TYPE_FACTORY (tlx_dynamic_type_factory_get_type())
#define TLX_DYNAMIC_TYPE_FACTORY(o) \
  (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_DYNAMIC_TYPE_FACTORY, TlxDynamicTypeFactory))
#define TLX_IS_DYNAMIC_TYPE_FACTORY(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_DYNAMIC_TYPE_FACTORY))

typedef struct _TlxDynamicTypeFactory TlxDynamicTypeFactory;
typedef struct _TlxDynamicTypeFactoryClass TlxDynamicTypeFactoryClass;

GType tlx_dynamic_type_factory_get_type(void);

// Registers type under its type name in plugin.
gboolean tlx_dynamic_type_register(TlxPlugin *plugin, GType type);
// Loads the plug-in that provides the type of that name when needed; 0 when none does.
GType tlx_dynamic_type_factory_load(const gchar *factoryname);

G_END_DECLS
