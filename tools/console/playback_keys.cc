/*
 * Finds the widest key first, then prints each row padded to that width.
 */
#include "playback_keys.h"

namespace tlx::console {

void print_key_help(std::span<const KeyHelp> rows, const gchar *heading, PrintFunction print) {
  glong width = 0;
  for (const KeyHelp &row : rows) width = MAX(width, g_utf8_strlen(row.key, -1));
  print("\n\n%s\n\n", heading);
  for (const KeyHelp &row : rows) {
    // Printf widths count bytes, so an empty string is padded, not the key: widest 5, this key 2
    // gives 5 + 1 - 2 = 4 blanks.
    const gint padding = static_cast<gint>(width + 1 - g_utf8_strlen(row.key, -1));
    print("\t%s", row.key);
    print("%-*s: ", padding, "");
    print("%s\n", row.description);
  }
  print("\n");
}

}  // namespace tlx::console
