// A counted record with a structure: the shared shape of events, queries
// and messages.
#pragma once

#include <tlx/miniobject.h>
#include <tlx/structure.h>

namespace tlx {

// Takes the structure into the record: the record's refcount then decides
// whether the structure may be changed.
inline void attach_structure(TlxMiniObject *record, TlxStructure **slot, TlxStructure *structure) {
  *slot = structure;
  if (structure) tlx_structure_set_parent_refcount(structure, &record->refcount);
}

inline void free_structure(TlxStructure **slot) {
  if (!*slot) return;
  tlx_structure_set_parent_refcount(*slot, nullptr);
  tlx_structure_free(*slot);
  *slot = nullptr;
}

// A process-wide sequence number, never 0.
guint32 next_seqnum();

}  // namespace tlx
