// TlxRegistry: every plug-in and feature the framework knows, in a fixed
// order: statically registered plug-ins first, then the modules of the
// plug-in path, directory by directory in path order and, within a
// directory, by file name. Features keep their plug-in's order and, within a
// plug-in, the order the plug-in registered them in.
#pragma once

#include <glib-object.h>
#include <tlx/object.h>
#include <tlx/plugin.h>
#include <tlx/pluginfeature.h>

G_BEGIN_DECLS

#define TLX_TYPE_REGISTRY (tlx_registry_get_type())
#define TLX_REGISTRY(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_REGISTRY, TlxRegistry))
#define TLX_IS_REGISTRY(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_REGISTRY))

typedef struct _TlxRegistry TlxRegistry;
typedef struct _TlxRegistryClass TlxRegistryClass;
typedef struct _TlxRegistryPrivate TlxRegistryPrivate;

struct _TlxRegistry {
  TlxObject object;
  TlxRegistryPrivate *priv;
};

struct _TlxRegistryClass {
  TlxObjectClass parent_class;
};

typedef gboolean (*TlxPluginFilter)(TlxPlugin *plugin, gpointer user_data);
typedef gboolean (*TlxPluginFeatureFilter)(TlxPluginFeature *feature, gpointer user_data);

GType tlx_registry_get_type(void);

// The default registry (borrowed), created on first use.
TlxRegistry *tlx_registry_get(void);

// New lists of new references, in registry order.
GList *tlx_registry_get_plugin_list(TlxRegistry *registry);
GList *tlx_registry_get_feature_list(TlxRegistry *registry, GType type);
GList *tlx_registry_get_feature_list_by_plugin(TlxRegistry *registry, const gchar *name);
GList *tlx_registry_plugin_filter(TlxRegistry *registry, TlxPluginFilter filter, gboolean first,
                                  gpointer user_data);
GList *tlx_registry_feature_filter(TlxRegistry *registry, TlxPluginFeatureFilter filter, gboolean first,
                                   gpointer user_data);

// New references, or NULL.
TlxPlugin *tlx_registry_find_plugin(TlxRegistry *registry, const gchar *name);
TlxPluginFeature *tlx_registry_find_feature(TlxRegistry *registry, const gchar *name, GType type);
TlxPluginFeature *tlx_registry_lookup_feature(TlxRegistry *registry, const gchar *name);
TlxPlugin *tlx_registry_lookup(TlxRegistry *registry, const gchar *filename);

// Adds a plug-in or a feature (taking a floating or full reference);
// FALSE when one of that name is there already.
gboolean tlx_registry_add_plugin(TlxRegistry *registry, TlxPlugin *plugin);
gboolean tlx_registry_add_feature(TlxRegistry *registry, TlxPluginFeature *feature);
void tlx_registry_remove_plugin(TlxRegistry *registry, TlxPlugin *plugin);

// A number that changes whenever a plug-in or feature is added or removed.
guint32 tlx_registry_get_feature_list_cookie(TlxRegistry *registry);

// TRUE when a feature of that name is at least that version.
gboolean tlx_registry_check_feature_version(TlxRegistry *registry, const gchar *feature_name,
                                            guint min_major, guint min_minor, guint min_micro);

// Rescans the plug-in path now (as initialisation does); TRUE when the
// registry changed.
gboolean tlx_update_registry(void);

G_END_DECLS
