// The Windows-only GLib calls the tools make, for builds where GLib does not
// provide them. On Windows this header only includes <glib.h>.
#pragma once

#include <glib.h>

#ifndef G_OS_WIN32
G_BEGIN_DECLS

// The program's command line as a NULL-terminated UTF-8 vector, newly
// allocated (free with g_strfreev). Read from the running process, so it
// holds exactly the arguments the process was started with.
gchar **g_win32_get_command_line(void);

// The directory GLib's own translations are installed in (borrowed).
const gchar *_glib_get_locale_dir(void);

// The installation directory of the running program: the parent of the
// folder holding the executable when that folder is named "bin", else the
// folder itself. Newly allocated. The module argument is ignored here: only
// the running program is asked about.
gchar *g_win32_get_package_installation_directory_of_module(gpointer hmodule);

G_END_DECLS
#endif

G_BEGIN_DECLS
// Selects the system's ANSI code page as the C locale (".ACP" on Windows);
// elsewhere the locale comes from the environment. Returns setlocale's result.
char *tlx_setlocale_ansi_code_page(void);
G_END_DECLS
