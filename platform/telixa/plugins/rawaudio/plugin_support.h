// What the media plug-ins share: registering a table of elements, and the
// caps work of the raw audio and raw video converters.
#pragma once

#include <tlx/basetransform.h>
#include <tlx/plugin.h>

#include <initializer_list>
#include <span>

namespace tlx::media {

struct ElementEntry {
  const char *name;
  guint rank;
  GType (*type)();
};

// Registers every element of the table; FALSE at the first that fails.
gboolean register_elements(TlxPlugin *plugin, std::span<const ElementEntry> entries);

// What the pad opposite direction can take for caps: every structure with
// the named fields removed (so any value goes), narrowed to that pad's
// template and to filter (may be NULL). New caps.
TlxCaps *open_fields(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                     std::initializer_list<const char *> fields, TlxCaps *filter);

}  // namespace tlx::media
