// Lists of framework objects taken out from under a lock.
#pragma once

#include <tlx/object.h>

namespace tlx {

// A copy of list holding a new reference on each object. Call with the lock
// that guards list held; free with g_list_free_full(copy, tlx_object_unref).
inline GList *ref_list_copy(GList *list) {
  return g_list_copy_deep(
      list, [](gconstpointer object, gpointer) -> gpointer { return tlx_object_ref(const_cast<gpointer>(object)); },
      nullptr);
}

}  // namespace tlx
