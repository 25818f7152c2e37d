// Failing a state change that waits on a stream which will never preroll.
#pragma once

#include <tlx/element.h>

namespace tlx::media {

// An element that posts an error while the pipeline waits for its sinks
// to preroll must end that wait, or it would last for ever: the containers
// of element that wait for preroll are told that it failed, so
// tlx_element_get_state answers TLX_STATE_CHANGE_FAILURE. A container the
// application is taking down on that error meanwhile is left to finish.
// The error message is posted first, so it is on the bus by then.
void abort_waiting_state_changes(TlxElement *element);

}  // namespace tlx::media
