/*
 * Aborts pending asynchronous state changes from element's parent upwards, taking each next parent
 * before it drops its reference to the current one.
 */
#include "state_waits.h"

namespace tlx::media {

void fail_waiting_state_changes(TlxElement *element) {
  TlxObject *container = tlx_object_get_parent(TLX_OBJECT(element));
  while (container) {
    if (TLX_IS_ELEMENT(container) && TLX_STATE_RETURN(container) == TLX_STATE_CHANGE_ASYNC) {
      tlx_element_abort_state(TLX_ELEMENT(container));
    }
    TlxObject *next = tlx_object_get_parent(container);
    tlx_object_unref(container);
    container = next;
  }
}

}  // namespace tlx::media
