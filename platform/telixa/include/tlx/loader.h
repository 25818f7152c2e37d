// The loader client: the side of the out-of-process plug-in loader that runs
// inside a load worker. The framework starts the worker with a channel
// argument; the worker initialises the framework without registry update or
// cache and hands the argument to the client, which answers the parent's
// load requests until the parent is done.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// channel is the decimal number of an inherited descriptor holding a stream
// socket to the parent (anything else is refused). Returns TRUE after the
// parent ended the conversation in order, FALSE on a bad channel or a
// protocol fault.
gboolean _tlx_plugin_loader_client_run(const gchar *channel);

G_END_DECLS
