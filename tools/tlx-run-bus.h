// tlx-run's two bus handlers: the synchronous one on the posting thread and
// the watch on the main loop.
#pragma once

#include <tlx/bus.h>

namespace tlx::run {

// Reports errors and dumps the pipeline graph at each of the pipeline's
// state changes; data is the LaunchState. Always passes the message on.
TlxBusSyncReply bus_sync_handler(TlxBus *bus, TlxMessage *message, gpointer data);

// Drives preroll, buffering, state requests, the interrupt and end of
// stream, and prints what the options ask for; data is the LaunchState.
// Always stays installed.
gboolean bus_handler(TlxBus *bus, TlxMessage *message, gpointer data);

}  // namespace tlx::run
