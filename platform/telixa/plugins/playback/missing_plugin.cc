/*
 * Builds the "missing-plugin" element messages, which the caller then posts. Each public function
 * makes the readable name and sets "detail" itself, as that field holds caps in one case and a
 * string in the others; missing() then adds the two string fields they share and wraps the
 * structure in a message.
 */
#include "missing_plugin.h"

#include <tlx/structure.h>

namespace tlx::media {

namespace {

TlxMessage *missing(TlxObject *src, const char *type, const char *name, TlxStructure *structure) {
  tlx_structure_set(structure, "type", G_TYPE_STRING, type, "name", G_TYPE_STRING, name, nullptr);
  return tlx_message_new_element(src, structure);
}

}  // namespace

TlxMessage *missing_decoder_message(TlxObject *src, const TlxCaps *caps) {
  // Only the first structure names the decoder, while "detail" carries the whole caps:
  // audio/x-flac gives "audio/x-flac decoder", and caps without a structure give "unknown
  // decoder".
  const TlxStructure *first = tlx_caps_get_size(caps) > 0 ? tlx_caps_get_structure(caps, 0) : nullptr;
  g_autofree gchar *name = g_strdup_printf("%s decoder", first ? tlx_structure_get_name(first) : "unknown");
  TlxStructure *structure = tlx_structure_new_empty("missing-plugin");
  tlx_structure_set(structure, "detail", TLX_TYPE_CAPS, caps, nullptr);
  return missing(src, "decoder", name, structure);
}

TlxMessage *missing_uri_source_message(TlxObject *src, const char *scheme) {
  g_autofree gchar *name = g_strdup_printf("%s protocol source", scheme);
  TlxStructure *structure = tlx_structure_new_empty("missing-plugin");
  tlx_structure_set(structure, "detail", G_TYPE_STRING, scheme, nullptr);
  return missing(src, "urisource", name, structure);
}

TlxMessage *missing_element_message(TlxObject *src, const char *factory_name) {
  g_autofree gchar *name = g_strdup_printf("%s element", factory_name);
  TlxStructure *structure = tlx_structure_new_empty("missing-plugin");
  tlx_structure_set(structure, "detail", G_TYPE_STRING, factory_name, nullptr);
  return missing(src, "element", name, structure);
}

}  // namespace tlx::media
