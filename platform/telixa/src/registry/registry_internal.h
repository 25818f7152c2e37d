// Internal entry points of the registry that the framework's initialisation calls.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Creates the default registry, registers the statically linked plug-ins and,
// unless registry update is disabled, brings the registry up to date with the
// plug-in path (reading and writing the registry cache). Returns FALSE with
// `error` set when the registry could not be brought up at all; a plug-in that
// fails to load is blacklisted, not an error.
gboolean _tlx_registry_startup(GError **error);

G_END_DECLS
