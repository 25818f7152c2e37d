// Calls of newer GLib versions, for older ones. Each stand-in is guarded by
// the version that brought the call, so a newer GLib's own is used.
#pragma once

#include <glib.h>
