// The start-up both bundle tools share: the system's ANSI code page as the
// C locale, and their messages' translation domain bound to GLib's locale
// directory in UTF-8.
#pragma once

#include <glib/gi18n.h>

#include "glib_win32.h"

namespace bundle {

inline void select_locale_and_domain() {
  tlx_setlocale_ansi_code_page();
  textdomain(GETTEXT_PACKAGE);
  bindtextdomain(GETTEXT_PACKAGE, _glib_get_locale_dir());
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}

}  // namespace bundle
