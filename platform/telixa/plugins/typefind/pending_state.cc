#include "pending_state.h"

namespace tlx::media {

void abort_waiting_state_changes(TlxElement *element) {
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(element));
  while (parent) {
    if (TLX_IS_ELEMENT(parent)) tlx_element_abort_preroll(TLX_ELEMENT(parent));
    TlxObject *next = tlx_object_get_parent(parent);
    tlx_object_unref(parent);
    parent = next;
  }
}

}  // namespace tlx::media
