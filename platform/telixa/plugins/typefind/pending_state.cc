#include "pending_state.h"

namespace tlx::media {

void abort_waiting_state_changes(TlxElement *element) {
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(element));
  while (parent) {
    if (TLX_IS_ELEMENT(parent)) {
      TLX_OBJECT_LOCK(parent);
      const bool waiting = TLX_STATE_RETURN(parent) == TLX_STATE_CHANGE_ASYNC;
      TLX_OBJECT_UNLOCK(parent);
      if (waiting) tlx_element_abort_state(TLX_ELEMENT(parent));
    }
    TlxObject *next = tlx_object_get_parent(parent);
    tlx_object_unref(parent);
    parent = next;
  }
}

}  // namespace tlx::media
