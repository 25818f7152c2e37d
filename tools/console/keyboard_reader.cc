// The console keyboard reader: see keyboard_reader.h. On Windows the console
// is read whatever its mode; the POSIX stand-in of the console calls must be
// told to take the terminal out of line mode before the thread waits.
#include "keyboard_reader.h"

#include <io.h>
#include <stdio.h>
#include <tlx/tlx.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "windows.h"
#ifndef _WIN32
#include "console_input.h"
#endif

namespace {

// The lock and condition are the standard library's, whose waits the thread
// sanitizer sees (GLib's own are invisible to it).
struct KeyboardWatch {
  GThread *thread = nullptr;
  HANDLE event = nullptr;    // manual reset; signalled to stop the thread
  HANDLE console = nullptr;  // standard input; not closed here
  bool closing = false;      // guarded by lock, set before the event is signalled
  std::mutex lock;
  TlxViewerKbReadStyle style = TLX_VIEWER_KB_READ_IN_THREAD;
  // Reading in the main loop: the idle callback the thread waits for.
  std::condition_variable idle_done;
  bool idle_pending = false;  // guarded by lock
  guint idle_source = 0;      // guarded by lock; 0 once the callback ran
};

// What the reading thread hands to the main loop for one key press.
struct KeyRecord {
  guint32 is_character;  // 1: text holds the character; 0: an arrow key
  guint16 virtual_key;
  gchar text[2];
};

constexpr gint kDispatchPriority = 200;

// Process-wide; the watch is only touched by the installing thread, the
// handler also by the main loop's callbacks.
std::mutex handler_mutex;
TlxViewerKbHandler current_handler = nullptr;
gpointer current_data = nullptr;
std::unique_ptr<KeyboardWatch> current_watch;
TlxViewerKbReadStyle next_style = TLX_VIEWER_KB_READ_IN_THREAD;

void store_handler(TlxViewerKbHandler handler, gpointer data) {
  std::lock_guard lock(handler_mutex);
  current_handler = handler;
  current_data = data;
}

bool handler_installed() {
  std::lock_guard lock(handler_mutex);
  return current_handler != nullptr;
}

void call_handler(const gchar *key) {
  TlxViewerKbHandler handler;
  gpointer data;
  {
    std::lock_guard lock(handler_mutex);
    handler = current_handler;
    data = current_data;
  }
  if (handler != nullptr) handler(key, data);
}

const gchar *arrow_text(guint16 virtual_key) {
  switch (virtual_key) {
    case VK_LEFT: return TLX_VIEWER_KB_LEFT;
    case VK_UP: return TLX_VIEWER_KB_UP;
    case VK_RIGHT: return TLX_VIEWER_KB_RIGHT;
    case VK_DOWN: return TLX_VIEWER_KB_DOWN;
    default: return nullptr;
  }
}

bool is_arrow(guint16 virtual_key) { return arrow_text(virtual_key) != nullptr; }

bool closing(KeyboardWatch *watch) {
  std::lock_guard lock(watch->lock);
  return watch->closing;
}

// One key-down record when exactly one record waits; other input (and
// key releases) is read and dropped. FALSE when the console can no longer
// be read, which ends the thread instead of waking it for ever.
bool read_one_key(HANDLE console, bool *have_key, KEY_EVENT_RECORD *key) {
  INPUT_RECORD record{};
  DWORD count = 0;
  *have_key = false;
  if (!PeekConsoleInputA(console, &record, 1, &count)) {
    TLX_WARNING("Couldn't read console input");
    return false;
  }
  if (count != 1) return true;
  if (!ReadConsoleInputA(console, &record, 1, &count) || count != 1) return true;
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return true;
  *have_key = true;
  *key = record.Event.KeyEvent;
  return true;
}

gboolean kb_dispatch_key(gpointer data) {
  const auto *record = static_cast<const KeyRecord *>(data);
  if (record->is_character) {
    call_handler(record->text);
  } else if (const gchar *arrow = arrow_text(record->virtual_key)) {
    call_handler(arrow);
  }
  return G_SOURCE_REMOVE;
}

bool read_and_hand_over(KeyboardWatch *watch) {
  bool have_key = false;
  KEY_EVENT_RECORD key{};
  if (!read_one_key(watch->console, &have_key, &key)) return false;
  if (!have_key) return true;
  KeyRecord *record = g_new0(KeyRecord, 1);
  if (is_arrow(key.wVirtualKeyCode)) {
    record->virtual_key = key.wVirtualKeyCode;
  } else {
    record->is_character = 1;
    record->text[0] = key.uChar.AsciiChar;
  }
  g_idle_add_full(kDispatchPriority, kb_dispatch_key, record, g_free);
  return true;
}

void finish_idle(KeyboardWatch *watch) {
  std::lock_guard lock(watch->lock);
  watch->idle_pending = false;
  watch->idle_source = 0;
  watch->idle_done.notify_one();
}

gboolean read_console_on_main_loop(gpointer data) {
  auto *watch = static_cast<KeyboardWatch *>(data);
  bool have_key = false;
  KEY_EVENT_RECORD key{};
  read_one_key(watch->console, &have_key, &key);
  // Done before the handler runs: it may remove the reader, and the watch
  // with it.
  finish_idle(watch);
  if (!have_key) return G_SOURCE_REMOVE;
  if (const gchar *arrow = arrow_text(key.wVirtualKeyCode)) {
    call_handler(arrow);
  } else {
    const gchar text[2] = {key.uChar.AsciiChar, '\0'};
    call_handler(text);
  }
  return G_SOURCE_REMOVE;
}

// Input waits, but until the main loop has read it the console stays
// signalled: waiting again before the callback ran would only spin.
bool wake_main_loop_and_wait(KeyboardWatch *watch) {
  std::unique_lock lock(watch->lock);
  watch->idle_pending = true;
  watch->idle_source = g_idle_add(read_console_on_main_loop, watch);
  watch->idle_done.wait(lock, [watch] { return !watch->idle_pending || watch->closing; });
  return !watch->closing;
}

gpointer tlx_viewer_kb_win32_thread(gpointer data) {
  auto *watch = static_cast<KeyboardWatch *>(data);
  const HANDLE handles[2] = {watch->event, watch->console};
  if (!handler_installed()) return nullptr;
  for (;;) {
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_FAILED) {
      TLX_WARNING("WaitForMultipleObject Failed");
      return nullptr;
    }
    if (closing(watch)) return nullptr;
    const bool go_on = watch->style == TLX_VIEWER_KB_READ_IN_THREAD ? read_and_hand_over(watch)
                                                                     : wake_main_loop_and_wait(watch);
    if (!go_on) return nullptr;
  }
}

void stop_watch(std::unique_ptr<KeyboardWatch> watch) {
  {
    std::lock_guard lock(watch->lock);
    watch->closing = true;
    watch->idle_done.notify_all();
  }
  SetEvent(watch->event);
  g_thread_join(watch->thread);
  // A wake-up the main loop has not run yet would find the watch gone.
  if (watch->idle_source != 0) g_source_remove(watch->idle_source);
  CloseHandle(watch->event);
#ifndef _WIN32
  tlx_win32_console_input_release(watch->console);
#endif
}

// A watch with its stop event and console, not yet running; NULL (reported)
// when either cannot be had.
std::unique_ptr<KeyboardWatch> new_watch() {
  auto watch = std::make_unique<KeyboardWatch>();
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = FALSE;
  watch->event = CreateEventA(&attributes, TRUE, FALSE, nullptr);
  if (watch->event == nullptr) {
    TLX_WARNING("Couldn't create event handle");
    return nullptr;
  }
  watch->console = GetStdHandle(STD_INPUT_HANDLE);
  if (watch->console == nullptr) {
    TLX_WARNING("Couldn't get console handle");
    CloseHandle(watch->event);
    return nullptr;
  }
#ifndef _WIN32
  if (!tlx_win32_console_input_acquire(watch->console)) {
    TLX_WARNING("Couldn't take the console out of line mode");
    CloseHandle(watch->event);
    return nullptr;
  }
#endif
  watch->style = next_style;
  return watch;
}

}  // namespace

extern "C" void tlx_viewer_kb_set_read_style(TlxViewerKbReadStyle style) { next_style = style; }

extern "C" gboolean tlx_viewer_kb_set_key_handler(TlxViewerKbHandler handler, gpointer user_data) {
  if (!_isatty(_fileno(stdin))) {
    TLX_INFO("stdin is not connected to a terminal");
    return FALSE;
  }
  if (current_watch != nullptr) stop_watch(std::move(current_watch));
  // Stored before the thread starts, which returns at once without a handler.
  store_handler(handler, user_data);
  if (handler == nullptr) return TRUE;
  std::unique_ptr<KeyboardWatch> watch = new_watch();
  if (watch == nullptr) {
    store_handler(nullptr, nullptr);
    return FALSE;
  }
  watch->thread = g_thread_new("tlx-viewer-kb", tlx_viewer_kb_win32_thread, watch.get());
  current_watch = std::move(watch);
  return TRUE;
}
