// TlxPlugin: a loadable module (or a statically registered unit) that adds
// features to the registry. A module exports its description through
// TLX_PLUGIN_DEFINE; the registry finds modules along the plug-in path.
#pragma once

#include <glib-object.h>
#include <gmodule.h>
#include <tlx/object.h>
#include <tlx/init.h>   // TLX_VERSION_*
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_PLUGIN (tlx_plugin_get_type())
#define TLX_PLUGIN(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_PLUGIN, TlxPlugin))
#define TLX_IS_PLUGIN(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_PLUGIN))
#define TLX_PLUGIN_CAST(o) ((TlxPlugin *)(o))

typedef struct _TlxPlugin TlxPlugin;
typedef struct _TlxPluginClass TlxPluginClass;
typedef struct _TlxPluginPrivate TlxPluginPrivate;

// A module built for another major framework version (TLX_VERSION_MAJOR),
// or a newer minor one, is refused.

// Plug-in object flags (in TlxObject's flags field).
typedef enum {
  TLX_PLUGIN_FLAG_CACHED = TLX_OBJECT_FLAG_LAST << 0,       // 0x10: known from the cache or a worker, not loaded here
  TLX_PLUGIN_FLAG_BLACKLISTED = TLX_OBJECT_FLAG_LAST << 1,  // 0x20: failed to load; has no features
} TlxPluginFlags;

#define TLX_PLUGIN_IS_BLACKLISTED(p) ((TLX_OBJECT_FLAGS(p) & TLX_PLUGIN_FLAG_BLACKLISTED) != 0)

typedef enum {
  TLX_PLUGIN_ERROR_MODULE,        // the file is not a loadable module
  TLX_PLUGIN_ERROR_DEPENDENCIES,  // the module has no valid description or a wrong version
  TLX_PLUGIN_ERROR_NAME_MISMATCH, // the description's initialisation failed
  TLX_PLUGIN_ERROR_NAME_TAKEN,    // another file already provides a plug-in of that name
} TlxPluginError;
#define TLX_PLUGIN_ERROR (tlx_plugin_error_quark())
GQuark tlx_plugin_error_quark(void);

// Registers the plug-in's features; FALSE when the plug-in can't work here.
typedef gboolean (*TlxPluginInitFunc)(TlxPlugin *plugin);

typedef struct {
  gint major_version;           // TLX_VERSION_MAJOR at build time
  gint minor_version;           // TLX_VERSION_MINOR at build time
  const gchar *name;            // unique among plug-ins, [a-z0-9_-]
  const gchar *description;
  TlxPluginInitFunc plugin_init;
  const gchar *version;         // "major.minor.micro"
  const gchar *license;
  const gchar *source;          // the source module it belongs to
  const gchar *package;         // the binary package it ships in
  const gchar *origin;          // the address of its origin
  const gchar *release_datetime;  // "YYYY-MM-DD" or "YYYY-MM-DDTHH:MMZ", or NULL
  gpointer _reserved[4];
} TlxPluginDesc;

// The symbol every plug-in module exports: a function returning its description.
#define TLX_PLUGIN_DESC_SYMBOL "tlx_plugin_get_desc"

#define TLX_PLUGIN_DEFINE(major, minor, name, description, init, version, license, source, package, origin) \
  TLX_PLUGIN_DEFINE_WITH_DATE(major, minor, name, description, init, version, license, source, package,     \
                              origin, NULL)

#define TLX_PLUGIN_DEFINE_WITH_DATE(major, minor, name, description, init, version, license, source, package, \
                                    origin, date)                                                            \
  G_BEGIN_DECLS                                                                                              \
  G_MODULE_EXPORT const TlxPluginDesc *tlx_plugin_get_desc(void);                                            \
  G_END_DECLS                                                                                                \
  const TlxPluginDesc *tlx_plugin_get_desc(void) {                                                           \
    static const TlxPluginDesc desc = {major, minor, name, description, init, version, license,             \
                                       source, package, origin, date, {NULL, NULL, NULL, NULL}};             \
    return &desc;                                                                                            \
  }

GType tlx_plugin_get_type(void);

// Borrowed texts of the plug-in's description.
const gchar *tlx_plugin_get_name(TlxPlugin *plugin);
const gchar *tlx_plugin_get_description(TlxPlugin *plugin);
const gchar *tlx_plugin_get_filename(TlxPlugin *plugin);  // NULL for a static plug-in
const gchar *tlx_plugin_get_version(TlxPlugin *plugin);
const gchar *tlx_plugin_get_license(TlxPlugin *plugin);
const gchar *tlx_plugin_get_source(TlxPlugin *plugin);
const gchar *tlx_plugin_get_package(TlxPlugin *plugin);
const gchar *tlx_plugin_get_origin(TlxPlugin *plugin);
const gchar *tlx_plugin_get_release_date_string(TlxPlugin *plugin);  // may be NULL

// TRUE when the module is loaded in this process (static plug-ins always are).
gboolean tlx_plugin_is_loaded(TlxPlugin *plugin);

// Status notes a plug-in adds while it initialises (shown by inspectors).
void tlx_plugin_add_status_info(TlxPlugin *plugin, const gchar *message);
void tlx_plugin_add_status_warning(TlxPlugin *plugin, const gchar *message);
void tlx_plugin_add_status_error(TlxPlugin *plugin, const gchar *message);
// New vectors (free with g_strfreev), or NULL when there is no such note.
gchar **tlx_plugin_get_status_infos(TlxPlugin *plugin);
gchar **tlx_plugin_get_status_warnings(TlxPlugin *plugin);
gchar **tlx_plugin_get_status_errors(TlxPlugin *plugin);

// Loads the module at filename in this process and registers it in the
// default registry. A file already loaded gives the same plug-in object the
// registry holds. Returns a new reference, or NULL with error set.
TlxPlugin *tlx_plugin_load_file(const gchar *filename, GError **error);
// Loads the registered plug-in of that name in this process: a new
// reference, or NULL when there is none or it does not load.
TlxPlugin *tlx_plugin_load_by_name(const gchar *name);
// Loads the plug-in in this process: a new reference to the loaded plug-in
// (the same object), or NULL when it does not load.
TlxPlugin *tlx_plugin_load(TlxPlugin *plugin);

// Registers a plug-in linked into the program. Call before or after
// initialisation; FALSE when its description is invalid or init fails.
gboolean tlx_plugin_register_static(gint major_version, gint minor_version, const gchar *name,
                                    const gchar *description, TlxPluginInitFunc init_func,
                                    const gchar *version, const gchar *license, const gchar *source,
                                    const gchar *package, const gchar *origin);

// Drops every plug-in of a list from tlx_registry_get_plugin_list and the list.
void tlx_plugin_list_free(GList *list);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxPlugin, tlx_object_unref)

G_END_DECLS
