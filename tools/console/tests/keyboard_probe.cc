// Shows what the console keyboard reader hands over: one line per key, until
// "q" or Escape. Its first word chooses the read style ("thread" or
// "main-loop"); a second word names a file to write the process id to.
// "s" keeps the main loop busy for half a second, so that a test can see
// the reader does not spin while input waits.
#include <glib.h>
#include <tlx/tlx.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "keyboard_reader.h"

namespace {

std::string shown(const gchar *key) {
  if (*key == '\0') return "(no character)";
  std::string text;
  for (const gchar *p = key; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte > 0x20 && byte < 0x7f) {
      text.push_back(static_cast<char>(byte));
    } else {
      char escaped[8];
      g_snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text;
}

void on_key(const gchar *key, gpointer data) {
  g_print("key %s\n", shown(key).c_str());
  if (std::strcmp(key, "q") == 0 || std::strcmp(key, "\033") == 0) g_main_loop_quit(static_cast<GMainLoop *>(data));
  if (std::strcmp(key, "s") == 0) g_usleep(500 * 1000);
}

void remove_reader() { tlx_viewer_kb_set_key_handler(nullptr, nullptr); }

}  // namespace

int main(int argc, char **argv) {
  tlx_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: keyboard-probe thread|main-loop [pid-file]\n");
    return 2;
  }
  tlx_viewer_kb_set_read_style(std::strcmp(argv[1], "main-loop") == 0 ? TLX_VIEWER_KB_READ_IN_MAIN_LOOP
                                                                     : TLX_VIEWER_KB_READ_IN_THREAD);
  if (argc > 2) {
    const std::string pid = std::to_string(getpid());
    g_file_set_contents(argv[2], pid.c_str(), -1, nullptr);
  }
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  if (!tlx_viewer_kb_set_key_handler(on_key, loop)) {
    g_print("not available\n");
    g_main_loop_unref(loop);
    return 1;
  }
  std::atexit(remove_reader);
  g_print("ready\n");
  g_main_loop_run(loop);
  tlx_viewer_kb_set_key_handler(nullptr, nullptr);
  g_main_loop_unref(loop);
  g_print("bye\n");
  return 0;
}
