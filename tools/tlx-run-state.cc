// The steps on tlx-run's state that the run routine and the bus handlers
// share.
#include "tlx-run-state.h"

#include <glib/gi18n-lib.h>
#include <tlx/element.h>
#include <tlx/utils.h>

#include <cstdarg>

namespace tlx::run {

void print_unless_quiet(const LaunchState &state, const gchar *format, ...) {
  if (state.quiet) return;
  va_list args;
  va_start(args, format);
  g_autofree gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  tlx_print("%s", text);
}

void quit_main_loop(LaunchState &state) {
  state.quit_requested = true;
  g_main_loop_quit(state.loop);
}

void start_playing(LaunchState &state) {
  print_unless_quiet(state, _("Setting pipeline to PLAYING ...\n"));
  state.start_time = tlx_util_get_timestamp();
  if (tlx_element_set_state(state.pipeline, TLX_STATE_PLAYING) == TLX_STATE_CHANGE_FAILURE) {
    // The main loop goes on: a later message or an interrupt ends the run.
    tlx_printerr(_("ERROR: pipeline doesn't want to play.\n"));
    state.exit_code = status(ExitStatus::kStateFailure);
    return;
  }
  state.target_state = TLX_STATE_PLAYING;
}

}  // namespace tlx::run
