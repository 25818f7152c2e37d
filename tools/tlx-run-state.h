// The state of one tlx-run, handed to its run routine, its bus handlers and
// its printers.
#pragma once

#include <glib.h>
#include <tlx/tlx.h>

#include <atomic>
#include <mutex>

namespace tlx::run {

enum class ExitStatus {
  kSuccess = 0,       // ended at end of stream or by an interrupt, without an error message
  kFailure = 1,       // option, construction or description error, or an error message
  kStateFailure = -1, // pausing failed, or playing failed and no error message followed
};

constexpr int status(ExitStatus s) { return static_cast<int>(s); }

struct LaunchState {
  TlxElement *pipeline = nullptr;  // the top element; a pipeline once constructed
  GMainLoop *loop = nullptr;       // made after construction
  // Read by the synchronous bus handler on streaming threads while the main
  // thread changes them.
  std::atomic<int> target_state{TLX_STATE_PAUSED};  // 4 once playing was requested without failure
  std::atomic<int> exit_code{0};                    // an ExitStatus value
  std::atomic<bool> interrupting{false};            // set by the interrupt message
  std::atomic<bool> quit_requested{false};          // see quit_main_loop
  TlxClockTime start_time = TLX_CLOCK_TIME_NONE;     // when playing was requested
  // Options, fixed before any other thread runs; gboolean because the
  // option parser writes them.
  gboolean quiet = FALSE;
  gboolean tags = FALSE;
  gboolean toc = FALSE;
  gboolean messages = FALSE;
  gboolean eos_on_shutdown = FALSE;
  gchar **exclude = nullptr;  // property names not to report
  gchar *prog_name = nullptr;
  // Main-thread state.
  bool is_live = false;      // pausing succeeded without preroll
  bool buffering = false;    // a buffering message below 100 % is outstanding
  bool prerolled = false;    // paused was reached while aiming for paused
  bool in_progress = false;  // the latest progress message started or continued
  bool waiting_eos = false;  // the forced end of stream was sent
  // Guards the pipeline pointer for the console control handler, which runs
  // on its own thread and may fire while the pipeline is being freed.
  std::mutex interrupt_mutex;
};

// Prints through tlx_print unless quiet is set.
void print_unless_quiet(const LaunchState &state, const gchar *format, ...) G_GNUC_PRINTF(2, 3);

// Ends the main loop, also when it has not started running yet (an error
// posted while pausing is handled before the loop runs). Any thread.
void quit_main_loop(LaunchState &state);

// Requests playing (preroll, buffering or progress allow it).
void start_playing(LaunchState &state);

}  // namespace tlx::run
