// Framework initialisation, shut-down and version.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define TLX_VERSION_MAJOR 1
#define TLX_VERSION_MINOR 28
#define TLX_VERSION_MICRO 8
#define TLX_VERSION_NANO 0

// The framework's option group; a successful parse of a context holding it
// has initialised the framework. Its options are removed from the vector.
GOptionGroup *tlx_init_get_option_group(void);
// Initialises the framework or ends the process with a message on failure.
void tlx_init(int *argc, char ***argv);
// FALSE (with error set when error is non-NULL) on failure. argc/argv may be NULL.
gboolean tlx_init_check(int *argc, char ***argv, GError **error);
gboolean tlx_is_initialized(void);
// Releases the registry and the framework's global state; the last call.
void tlx_deinit(void);

void tlx_version(guint *major, guint *minor, guint *micro, guint *nano);
gchar *tlx_version_string(void);  // new text, "Telixa 1.28.8"

// The path of the running program, when a program sets it (otherwise NULL).
extern gchar *_tlx_executable_path;
// When TRUE, initialisation neither reads nor writes the registry cache.
extern gboolean _tlx_disable_registry_cache;

G_END_DECLS
