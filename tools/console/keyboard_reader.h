// The console keyboard reader: single key presses in the console while the
// GLib main loop runs. A thread of its own waits for console input; the
// installed handler always gets each key on the main thread, as a key text:
// the character as a one-character string (empty for a key without one), or
// an arrow's text below. One reader per process.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define TLX_VIEWER_KB_LEFT "\033[D"
#define TLX_VIEWER_KB_UP "\033[A"
#define TLX_VIEWER_KB_RIGHT "\033[C"
#define TLX_VIEWER_KB_DOWN "\033[B"

typedef void (*TlxViewerKbHandler)(const gchar *key, gpointer user_data);

typedef enum {
  // The thread reads each key and hands it to the main loop (at idle
  // priority 200), which calls the handler.
  TLX_VIEWER_KB_READ_IN_THREAD,
  // The thread only wakes the main loop (at the default idle priority),
  // which reads one key and calls the handler; the thread waits until that
  // has run before it waits for input again.
  TLX_VIEWER_KB_READ_IN_MAIN_LOOP,
} TlxViewerKbReadStyle;

// The style of readers installed from now on; TLX_VIEWER_KB_READ_IN_THREAD
// until changed.
void tlx_viewer_kb_set_read_style(TlxViewerKbReadStyle style);

// Installs handler (first removing a reader that runs), or with NULL removes
// the reader, stopping and joining its thread. Returns TRUE when the handler
// is installed or removed, FALSE when standard input is not a terminal or
// the console cannot be read. Call it on the main loop's thread.
gboolean tlx_viewer_kb_set_key_handler(TlxViewerKbHandler handler, gpointer user_data);

G_END_DECLS
