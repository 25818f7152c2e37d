// The compiled settings database: a GVDB file whose root table lists every
// schema and holds one nested table per schema.
//
//   root table:   ""            child list of the schema items (sorted ids)
//                 <schema id>   the schema's table
//   schema table: ""            child list of its keys, overrides and children
//                 <key>         tuple: default, then optional pairs
//                               ('l', (category, text)), ('e'|'f'|'c', words),
//                               ('r', (min, max)), ('d', {desktop: value})
//                 <child>/      string: the child's schema id
//                 .path .extends .list-of .gettext-domain   strings, when present
#pragma once

#include <glib.h>

#include "gvdb/gvdb_builder.h"
#include "schema_model.h"

namespace prefs {

// Writes schemas to path; false with error set when the file cannot be
// written. A child naming an unknown schema is warned about on standard error.
// The keys, overrides and children of each schema are released once its
// table is laid out: the database is written once, at the end of a run.
// The database's tables go to tables, for the caller to free or to keep
// until the process ends.
bool write_schema_cache(SchemaTable &schemas, const char *path, GvdbTablePtr *tables, GError **error);

}  // namespace prefs
