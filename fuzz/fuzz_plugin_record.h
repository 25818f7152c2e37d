// Reading a plug-in record from outside bytes, as the registry does with a
// load worker's DETAILS payload and with each record of its cache file.
#pragma once

#include <glib.h>

#include <string_view>

#include "plugin_record.h"
#include "fuzz_telixa.h"

namespace fuzz {

// Parses one record and releases what it gave.
inline void parse_plugin_record(GVariant *record) {
  GError *error = nullptr;
  TlxPlugin *plugin = _tlx_plugin_record_parse(record, &error);
  g_clear_error(&error);
  if (plugin != nullptr) tlx_object_unref(plugin);
}

// The bytes as a variant of the type, not trusted to be in normal form.
inline GVariant *variant_from_bytes(const char *type, std::string_view bytes) {
  GBytes *copy = g_bytes_new(bytes.data(), bytes.size());
  GVariant *variant = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), copy, FALSE));
  g_bytes_unref(copy);
  return variant;
}

}  // namespace fuzz
