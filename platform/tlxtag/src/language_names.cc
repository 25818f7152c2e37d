// tlx_tag_get_language_name: one table per process, read on first use.
#include <tlx/tag/tag.h>

#include "language_table.h"

namespace {

constexpr char kIsoCodesFile[] = "/usr/share/iso-codes/json/iso_639-2.json";

tlx::tag::LanguageTable load_table() {
  tlx::tag::LanguageTable table;
  const char *path = g_getenv("TLX_ISO_CODES_JSON");
  if (!table.load_iso_codes(path && *path ? path : kIsoCodesFile) || table.empty()) table.load_builtin();
  return table;
}

// Names handed out stay valid until the process ends.
const tlx::tag::LanguageTable &language_table() {
  static const tlx::tag::LanguageTable table = load_table();
  return table;
}

}  // namespace

const gchar *tlx_tag_get_language_name(const gchar *language_code) {
  g_return_val_if_fail(language_code != nullptr, nullptr);
  return language_table().find(language_code);
}
