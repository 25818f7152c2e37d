// Waiting for a device message: providers follow their folders on the
// main context, so it runs until the bus has a message.
#pragma once

#include <tlx/bus.h>

namespace tlx::test {

// The next message of bus (a reference), or NULL when none came within
// the time (seconds).
inline TlxMessage *next_message(TlxBus *bus, guint seconds = 10) {
  bool late = false;
  const guint timer = g_timeout_add_seconds(
      seconds,
      [](gpointer flag) {
        *static_cast<bool *>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  TlxMessage *message = nullptr;
  while ((message = tlx_bus_pop(bus)) == nullptr && !late) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(timer);
  return message;
}

}  // namespace tlx::test
