// What the media plug-ins share.
#include "plugin_support.h"

#include <tlx/elementfactory.h>

namespace tlx::media {

// Helpers for the plug-ins: one registers a table of elements in order, the other works out the
// caps that a converter can offer on its opposite pad. Entries registered before a failure are not
// undone.
gboolean register_elements(TlxPlugin *plugin, std::span<const ElementEntry> entries) {
  for (const ElementEntry &e : entries) {
    if (!tlx_element_register(plugin, e.name, e.rank, e.type())) return FALSE;
  }
  return TRUE;
}

TlxCaps *open_fields(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                     std::initializer_list<const char *> fields, TlxCaps *filter) {
  TlxCaps *opened = tlx_caps_copy(caps);
  for (guint i = 0; i < tlx_caps_get_size(opened); ++i) {
    TlxStructure *s = tlx_caps_get_structure(opened, i);
    for (const char *field : fields) tlx_structure_remove_field(s, field);
  }
  TlxPad *other = direction == TLX_PAD_SINK ? trans->srcpad : trans->sinkpad;
  g_autoptr(TlxCaps) templ = tlx_pad_get_pad_template_caps(other);
  // A removed field allows any value, so this brings back the template's own limits.
  TlxCaps *result = tlx_caps_intersect_full(opened, templ, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(opened);
  if (filter) {
    // filter goes first so that its order of preference leads the result.
    TlxCaps *narrowed = tlx_caps_intersect_full(filter, result, TLX_CAPS_INTERSECT_FIRST);
    tlx_caps_unref(result);
    result = narrowed;
  }
  return tlx_caps_simplify(result);
}

}  // namespace tlx::media
