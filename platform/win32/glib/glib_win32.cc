// POSIX implementations of the Windows-only GLib calls the tools make.
#include "glib_win32.h"

#include <clocale>
#include <string>

#ifndef G_OS_WIN32

// Returns a NULL-terminated vector that the caller releases with g_strfreev. Empty arguments are
// kept as empty strings, and if the file cannot be read the vector holds just the terminator.
gchar **g_win32_get_command_line(void) {
  gchar *contents = nullptr;
  gsize length = 0;
  GPtrArray *args = g_ptr_array_new();
  if (g_file_get_contents("/proc/self/cmdline", &contents, &length, nullptr)) {
    // Arguments are NUL-terminated, one after the other.
    gsize start = 0;
    for (gsize i = 0; i < length; ++i) {
      if (contents[i] == '\0') {
        g_ptr_array_add(args, g_strndup(contents + start, i - start));
        start = i + 1;
      }
    }
    g_free(contents);
  }
  g_ptr_array_add(args, nullptr);
  return reinterpret_cast<gchar **>(g_ptr_array_free(args, FALSE));
}

const gchar *_glib_get_locale_dir(void) { return TLX_LOCALEDIR; }

// The module argument is ignored and the running executable decides: /opt/x/bin/tool and
// /opt/x/tool both give /opt/x. The caller frees the result, which is NULL when the link cannot be
// read.
gchar *g_win32_get_package_installation_directory_of_module(gpointer) {
  gchar *exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return nullptr;
  gchar *dir = g_path_get_dirname(exe);
  g_free(exe);
  gchar *base = g_path_get_basename(dir);
  if (g_ascii_strcasecmp(base, "bin") == 0) {
    gchar *parent = g_path_get_dirname(dir);
    g_free(dir);
    dir = parent;
  }
  g_free(base);
  return dir;
}

#endif

char *tlx_setlocale_ansi_code_page(void) {
#ifdef G_OS_WIN32
  return setlocale(LC_ALL, ".ACP");
#else
  // An empty name selects the locale from the environment variables.
  return setlocale(LC_ALL, "");
#endif
}
