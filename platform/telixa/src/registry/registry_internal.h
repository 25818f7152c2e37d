// Internal entry points of the registry: start-up at framework
// initialisation, and what plug-ins and the loader use to keep it current.
#pragma once

#include <glib.h>
#include <tlx/registry.h>

G_BEGIN_DECLS

// Creates the default registry and, unless registry update is disabled,
// brings it up to date with the plug-in path (reading and writing the
// registry cache). Returns FALSE with error set when the registry could not
// be brought up at all; a plug-in that fails to load is blacklisted, not an
// error.
gboolean _tlx_registry_startup(GError **error);

// Drops the tracers, every plug-in and every feature (framework shut-down);
// a later start-up builds the registry anew.
void _tlx_registry_shutdown(void);

// How many load workers this process has started (for tests and the log).
int _tlx_registry_worker_starts(void);

// Registers feature under its plug-in (or as a feature of no plug-in when
// plugin is NULL), taking a floating or full reference.
void _tlx_registry_add_plugin_feature(TlxRegistry *registry, TlxPlugin *plugin, TlxPluginFeature *feature);

// The lock that guards every registry's lists and the description of each
// feature in them (recursive). Filters run with it held, so a description
// rewritten under it is never read half done.
void _tlx_registry_lock(void);
void _tlx_registry_unlock(void);

// Marks the registry changed (a new feature list cookie).
void _tlx_registry_changed(TlxRegistry *registry);

// Drops every plug-in and feature (framework shut-down).
void _tlx_registry_clear(TlxRegistry *registry);

G_END_DECLS
