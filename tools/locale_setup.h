// The opening every framework tool makes before it parses its options:
// the user's locale, the tool's message catalog, and the program name
// GLib prints in its messages.
#pragma once

#include <glib.h>
#include <libintl.h>

#include <clocale>

namespace tlx::tools {

// locale_dir is where the catalogs are installed (the build's TLX_LOCALEDIR).
inline void set_up_locale(const char *domain, const char *locale_dir, const char *program_name) {
  setlocale(LC_ALL, "");
  bindtextdomain(domain, locale_dir);
  bind_textdomain_codeset(domain, "UTF-8");
  textdomain(domain);
  g_set_prgname(program_name);
}

}  // namespace tlx::tools
