// What the registry, the loader and the cache know of a plug-in beyond its
// public getters.
#pragma once

#include <tlx/plugin.h>
#include <tlx/pluginfeature.h>

G_BEGIN_DECLS

// The texts of a plug-in's description, owned copies.
typedef struct {
  gchar *name;
  gchar *description;
  gchar *version;
  gchar *license;
  gchar *source;
  gchar *package;
  gchar *origin;
  gchar *release_datetime;  // NULL when the plug-in gives none
} TlxPluginDetails;

struct _TlxPlugin {
  TlxObject object;
  TlxPluginDetails details;
  gchar *filename;           // absolute path of the module; NULL for a static plug-in
  gint64 file_mtime;         // modification time of the module when it was scanned, in microseconds
  guint64 file_size;         // size of the module when it was scanned, in bytes
  GModule *module;           // set once the module is loaded here
  TlxPluginInitFunc init;    // the static plug-in's initialisation
  GPtrArray *status[3];      // infos, warnings and errors (texts), NULL while empty
  GList *features;           // references, in registration order
};

struct _TlxPluginClass {
  TlxObjectClass parent_class;
};

enum { kStatusInfo = 0, kStatusWarning = 1, kStatusError = 2 };

// A plug-in as a cache or a worker described it (flag CACHED), taking
// ownership of the texts in details.
TlxPlugin *_tlx_plugin_new_described(TlxPluginDetails *details, const gchar *filename, gint64 mtime,
                                     guint64 size);
// A blacklisted entry for a module that failed to load, named after its file.
TlxPlugin *_tlx_plugin_new_blacklisted(const gchar *filename, gint64 mtime, guint64 size);
void _tlx_plugin_details_clear(TlxPluginDetails *details);
// TRUE when name is a usable plug-in or feature name: 1 to 255 characters of
// [A-Za-z0-9_.+-], not starting with a dot.
gboolean _tlx_plugin_name_is_valid(const gchar *name);

// Appends a feature to the plug-in, which keeps a reference of its own (a
// floating one is sunk; a full one the caller still holds).
void _tlx_plugin_add_feature(TlxPlugin *plugin, TlxPluginFeature *feature);
// Marks the feature loaded once its description is complete: a thread that
// then sees it loaded also sees the description.
void _tlx_plugin_feature_set_loaded(TlxPluginFeature *feature);
// The plug-in's feature of that name and exact type (borrowed), or NULL.
TlxPluginFeature *_tlx_plugin_find_feature(TlxPlugin *plugin, const gchar *name, GType type);

// Reads the modification time and size of a file; FALSE when it can't.
gboolean _tlx_plugin_stat_file(const gchar *filename, gint64 *mtime, guint64 *size);

// Loads the module in this process and registers the plug-in in the
// registry without checking whether a plug-in of that file is known.
TlxPlugin *_tlx_plugin_load_module(const gchar *filename, TlxPlugin *known, GError **error);

// A copy of a list of objects, with a new reference on each.
GList *_tlx_object_list_copy(GList *list);

G_END_DECLS
