// TlxPluginFeature: the base of what a plug-in adds to the registry (element
// factories, type finders, tracer factories, device-provider factories and
// dynamic types). A feature is known from the registry cache before its
// plug-in is loaded; tlx_plugin_feature_load loads it.
#pragma once

#include <glib-object.h>
#include <tlx/object.h>
#include <tlx/plugin.h>
#include <tlx/types.h>  // TlxRank

G_BEGIN_DECLS

#define TLX_TYPE_PLUGIN_FEATURE (tlx_plugin_feature_get_type())
#define TLX_PLUGIN_FEATURE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_PLUGIN_FEATURE, TlxPluginFeature))
#define TLX_IS_PLUGIN_FEATURE(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_PLUGIN_FEATURE))
#define TLX_PLUGIN_FEATURE_CAST(o) ((TlxPluginFeature *)(o))

typedef struct _TlxPluginFeature TlxPluginFeature;
typedef struct _TlxPluginFeatureClass TlxPluginFeatureClass;

struct _TlxPluginFeature {
  TlxObject object;   // the object name is the feature name
  gboolean loaded;    // its plug-in is loaded in this process
  guint rank;
  gchar *plugin_name;
  TlxPlugin *plugin;  // weak pointer, NULL once the plug-in is gone
  gpointer _reserved[4];
};

struct _TlxPluginFeatureClass {
  TlxObjectClass parent_class;
  gpointer _reserved[4];
};

GType tlx_plugin_feature_get_type(void);

guint tlx_plugin_feature_get_rank(TlxPluginFeature *feature);
void tlx_plugin_feature_set_rank(TlxPluginFeature *feature, guint rank);
const gchar *tlx_plugin_feature_get_plugin_name(TlxPluginFeature *feature);  // borrowed, may be NULL
// A new reference to the feature's plug-in, or NULL.
TlxPlugin *tlx_plugin_feature_get_plugin(TlxPluginFeature *feature);
// TRUE when the feature's plug-in has at least that version. A plug-in
// version that is not three dot-separated numbers is never new enough.
gboolean tlx_plugin_feature_check_version(TlxPluginFeature *feature, guint min_major, guint min_minor,
                                          guint min_micro);
// Loads the feature's plug-in in this process: a new reference to the loaded
// feature (the same object), or NULL when the plug-in does not load or no
// longer provides the feature.
TlxPluginFeature *tlx_plugin_feature_load(TlxPluginFeature *feature);

// Drops every feature of a list and the list.
void tlx_plugin_feature_list_free(GList *list);
GList *tlx_plugin_feature_list_copy(GList *list);  // new references

// Compares ranks for sorting, highest first, then by name.
gint tlx_plugin_feature_rank_compare_func(gconstpointer p1, gconstpointer p2);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxPluginFeature, tlx_object_unref)

G_END_DECLS
