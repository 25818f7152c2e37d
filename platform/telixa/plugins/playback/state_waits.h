// Ending the wait for a preroll that a stream error has made impossible.
#pragma once

#include <tlx/element.h>

namespace tlx::media {

// After element posted an error: each container of element whose state
// change is still waiting (asynchronous) is told it failed, so that
// tlx_element_get_state answers at once instead of at its time-out.
void fail_waiting_state_changes(TlxElement *element);

}  // namespace tlx::media
