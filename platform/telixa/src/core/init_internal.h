// Framework settings that initialisation fixes and the registry reads.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Set by --tlx-disable-registry-update or TLX_REGISTRY_UPDATE=no: the
// registry cache is read but the plug-in path is not scanned for changes.
extern gboolean _tlx_disable_registry_update;
// Set by --tlx-disable-registry-fork or TLX_REGISTRY_FORK=no: plug-ins are
// scanned in this process instead of through the load worker.
extern gboolean _tlx_disable_registry_fork;
// The --tlx-plugin-path value (a G_SEARCHPATH_SEPARATOR list), or NULL.
extern gchar *_tlx_plugin_path_option;

// Sets up the debug log from the environment and options; the first step of
// initialisation. Idempotent.
void _tlx_debug_init(void);
// Nanoseconds since the debug log was set up.
guint64 _tlx_debug_elapsed(void);
// Registers the framework's own types and tags.
void _tlx_types_init(void);
void _tlx_tag_table_init(void);

G_END_DECLS
