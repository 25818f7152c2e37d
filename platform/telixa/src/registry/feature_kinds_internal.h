// The fields of the feature kinds other than element factories, which the
// cache and the loader read and fill.
#pragma once

#include <tlx/deviceproviderfactory.h>
#include <tlx/dynamictypefactory.h>
#include <tlx/tracerfactory.h>
#include <tlx/typefindfactory.h>

G_BEGIN_DECLS

struct _TlxTypeFindFactory {
  TlxPluginFeature feature;
  TlxTypeFindFunction function;  // NULL until the plug-in is loaded here
  gchar **extensions;            // NULL when it names none
  TlxCaps *caps;                 // owned, NULL when it names none
  gpointer user_data;
  GDestroyNotify user_data_notify;
  GPtrArray *retired;            // parts a plug-in load replaced (see _tlx_retire)
};

struct _TlxTypeFindFactoryClass {
  TlxPluginFeatureClass parent_class;
};

struct _TlxTracerFactory {
  TlxPluginFeature feature;
  GType type;  // 0 until the plug-in is loaded here
};

struct _TlxTracerFactoryClass {
  TlxPluginFeatureClass parent_class;
};

struct _TlxDeviceProviderFactory {
  TlxPluginFeature feature;
  GType type;           // 0 until the plug-in is loaded here
  GPtrArray *metadata;  // key, value, ... (owned texts)
  GPtrArray *retired;   // parts a plug-in load replaced (see _tlx_retire)
};

struct _TlxDeviceProviderFactoryClass {
  TlxPluginFeatureClass parent_class;
};

struct _TlxDynamicTypeFactory {
  TlxPluginFeature feature;
  GType type;  // 0 until the plug-in is loaded here
};

struct _TlxDynamicTypeFactoryClass {
  TlxPluginFeatureClass parent_class;
};

// Features as the cache or a worker described them, not loaded here.
TlxPluginFeature *_tlx_feature_new_described(GType kind, const gchar *name, guint rank);

// Appends key and value (copies) to a metadata array.
void _tlx_metadata_add(GPtrArray *metadata, const gchar *key, const gchar *value);
const gchar *_tlx_metadata_get(GPtrArray *metadata, const gchar *key);
gchar **_tlx_metadata_keys(GPtrArray *metadata);
bool _tlx_metadata_equal(GPtrArray *a, GPtrArray *b);
bool _tlx_strv_equal(const gchar *const *a, const gchar *const *b);  // NULL equals only NULL

// A loaded plug-in updates the description of a feature that other threads
// may read outside the registry lock, holding the pointers they got (a
// template list, a metadata text, an extension list). So a part that
// changes is swapped with an atomic write, never rewritten in place, and
// the old part is kept in *retired (made on first use) until the feature is
// freed, which the registry does at shutdown.
void _tlx_retire(GPtrArray **retired, gpointer part, GDestroyNotify free_part);

// Finds the plug-in's (or the registry's, without a plug-in) feature of that
// name and kind to update in place, or adds a new one. Returns it borrowed;
// the caller fills it in and then marks it loaded.
TlxPluginFeature *_tlx_feature_register(TlxPlugin *plugin, GType kind, const gchar *name, guint rank);

G_END_DECLS
