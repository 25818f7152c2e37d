// tlx-run: builds a pipeline from the words of its command line, takes it
// through preroll to playing, reports on it while the main loop runs, and
// shuts it down at end of stream, at an error or after a console interrupt.
#include <glib.h>
#include <glib/gi18n-lib.h>
#include <glib_win32.h>
#include <io.h>
#include <tlx/event.h>
#include <tlx/parse.h>
#include <tlx/pipeline.h>
#include <tlx/tlx.h>
#include <windows.h>

#include <vector>

#include "locale_setup.h"
#include "standard_output.h"
#include "tlx-run-bus.h"
#include "tlx-run-print.h"
#include "tlx-run-state.h"

namespace {

using namespace tlx::run;

constexpr const char *kDomain = "telixa-1.0";
constexpr const char *kProgramName = "tlx-run";
constexpr guint kPositionIntervalMs = 100;

// The flags that only the run routine reads.
struct RunFlags {
  gboolean verbose = FALSE;
  gboolean no_position = FALSE;
  gboolean force_position = FALSE;
  gboolean no_fault = FALSE;  // accepted; no fault handler is ever installed
  gboolean print_version = FALSE;
};

std::vector<GOptionEntry> option_entries(LaunchState &s, RunFlags &f) {
  return {
      {"tags", 't', 0, G_OPTION_ARG_NONE, &s.tags, N_("Output tags (also known as metadata)"), nullptr},
      {"toc", 'c', 0, G_OPTION_ARG_NONE, &s.toc, N_("Output TOC (chapters and editions)"), nullptr},
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &f.verbose, N_("Output status information and property notifications"),
       nullptr},
      {"quiet", 'q', 0, G_OPTION_ARG_NONE, &s.quiet, N_("Do not print any progress information"), nullptr},
      {"messages", 'm', 0, G_OPTION_ARG_NONE, &s.messages, N_("Output messages"), nullptr},
      {"exclude", 'X', 0, G_OPTION_ARG_STRING_ARRAY, &s.exclude,
       N_("Do not output status information for the specified property if verbose output is enabled (can be used "
          "multiple times)"),
       N_("PROPERTY-NAME")},
      {"prog-name", 'p', 0, G_OPTION_ARG_STRING, &s.prog_name, N_("Set the name of the program"),
       N_("PROGRAM-NAME")},
      {"no-fault", 'f', 0, G_OPTION_ARG_NONE, &f.no_fault, N_("Do not install a fault handler"), nullptr},
      {"eos-on-shutdown", 'e', 0, G_OPTION_ARG_NONE, &s.eos_on_shutdown,
       N_("Force EOS on sources before shutting the pipeline down"), nullptr},
      {"version", '\0', 0, G_OPTION_ARG_NONE, &f.print_version, N_("Print version information and exit"), nullptr},
      {"no-position", '\0', 0, G_OPTION_ARG_NONE, &f.no_position,
       N_("Do not print current position of pipeline. If this option is unspecified, the position will be printed "
          "when stdout is a TTY. To enable printing position when stdout is not a TTY, use \"force-position\" "
          "option"),
       nullptr},
      {"force-position", '\0', 0, G_OPTION_ARG_NONE, &f.force_position,
       N_("Allow printing current position of pipeline even if stdout is not a TTY. This option has no effect if "
          "the \"no-position\" option is specified"),
       nullptr},
      {nullptr, '\0', 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
}

// The option strings GLib allocated into the state, released on every way out.
struct OptionStrings {
  LaunchState &state;
  ~OptionStrings() {
    g_clear_pointer(&state.exclude, g_strfreev);
    g_clear_pointer(&state.prog_name, g_free);
  }
};

void set_up_locale() {
  tlx::tools::set_up_locale(kDomain, TLX_LOCALEDIR, kProgramName);
}

// Windowing libraries some elements load must be told that several threads
// call them.
void set_thread_variables() {
  g_setenv("TLX_GL_XINITTHREADS", "1", TRUE);
  g_setenv("TLX_XINITTHREADS", "1", TRUE);
}

// Parses the options and the framework's own, which initialises the
// framework. Prints the failure and returns false when parsing fails.
bool parse_options(char ***argv, LaunchState &state, RunFlags &flags) {
  std::vector<GOptionEntry> entries = option_entries(state, flags);
  g_autoptr(GOptionContext) context = g_option_context_new("PIPELINE-DESCRIPTION");
  g_option_context_add_main_entries(context, entries.data(), kDomain);
  g_option_context_add_group(context, tlx_init_get_option_group());
  g_autoptr(GError) error = nullptr;
  if (g_option_context_parse_strv(context, argv, &error)) return true;
  if (error != nullptr) {
    tlx_printerr("Error initializing: %s\n", error->message != nullptr ? error->message : "(NULL)");
  } else {
    tlx_printerr("Error initializing: Unknown error!\n");
  }
  return false;
}

void set_program_name(const LaunchState &state, char **argv) {
  if (state.prog_name != nullptr) {
    g_set_prgname(state.prog_name);
  } else if (g_get_prgname() == nullptr && argv[0] != nullptr) {
    g_set_prgname(argv[0]);
  }
}

void print_version() {
  g_print("%s version %d.%d.%d\n", g_get_prgname(), TLX_VERSION_MAJOR, TLX_VERSION_MINOR, TLX_VERSION_MICRO);
  g_autofree gchar *version = tlx_version_string();
  g_print("%s\n", version);
  g_print("Unknown package origin\n");
}

// Parses the description words (everything after the program name). NULL,
// with the failure printed, when nothing can be run; an erroneous pipeline
// is never run.
TlxElement *construct_pipeline(char **argv) {
  g_auto(GStrv) words = argv[0] != nullptr ? g_strdupv(argv + 1) : g_new0(gchar *, 1);
  g_autoptr(GError) error = nullptr;
  g_autoptr(TlxElement) element = tlx_parse_launchv(const_cast<const gchar **>(words), &error);
  if (element == nullptr) {
    if (error != nullptr) {
      tlx_printerr(_("ERROR: pipeline could not be constructed: %s.\n"),
                   error->message != nullptr ? error->message : "(NULL)");
    } else {
      tlx_printerr(_("ERROR: pipeline could not be constructed.\n"));
    }
    return nullptr;
  }
  if (error != nullptr) {
    tlx_printerr(_("WARNING: erroneous pipeline: %s\n"), error->message != nullptr ? error->message : "(NULL)");
    return nullptr;
  }
  return static_cast<TlxElement *>(g_steal_pointer(&element));
}

// A single element comes back unwrapped; the launcher always runs a pipeline.
// Takes the element's reference.
TlxElement *wrap_in_pipeline(TlxElement *taken) {
  g_autoptr(TlxElement) element = taken;
  if (G_TYPE_CHECK_INSTANCE_TYPE(element, tlx_pipeline_get_type())) {
    return static_cast<TlxElement *>(g_steal_pointer(&element));
  }
  TlxElement *pipeline = tlx_element_factory_make("pipeline", nullptr);
  if (pipeline == nullptr) {
    tlx_printerr(_("ERROR: the 'pipeline' element wasn't found.\n"));
    return nullptr;
  }
  tlx_bin_add(TLX_BIN(pipeline), static_cast<TlxElement *>(g_steal_pointer(&element)));
  return pipeline;
}

// Asks for the finest timer period the system offers (at least 1 ms, at most
// its longest); returns the period to give back at teardown, 0 for none.
UINT raise_timer_resolution(const LaunchState &state) {
  TIMECAPS caps{};
  const MMRESULT caps_result = timeGetDevCaps(&caps, sizeof(caps));
  if (caps_result != TIMERR_NOERROR) {
    g_warning("timeGetDevCaps() returned non-zero code %d", static_cast<int>(caps_result));
    return 0;
  }
  UINT period = caps.wPeriodMin <= 1 ? 1 : caps.wPeriodMin;
  if (caps.wPeriodMax < period) period = caps.wPeriodMax;
  const MMRESULT begin_result = timeBeginPeriod(period);
  if (begin_result != TIMERR_NOERROR) {
    g_warning("timeBeginPeriod() returned non-zero code %d", static_cast<int>(begin_result));
    return 0;
  }
  print_unless_quiet(state, _("Use Windows high-resolution clock, precision: %u ms\n"), period);
  return period;
}

guint install_bus_handlers(LaunchState &state) {
  g_autoptr(TlxBus) bus = tlx_element_get_bus(state.pipeline);
  tlx_bus_set_sync_handler(bus, bus_sync_handler, &state, nullptr);
  return tlx_bus_add_watch(bus, bus_handler, &state);
}

// Returns false when pausing failed.
bool request_paused(LaunchState &state) {
  print_unless_quiet(state, _("Setting pipeline to PAUSED ...\n"));
  switch (tlx_element_set_state(state.pipeline, TLX_STATE_PAUSED)) {
    case TLX_STATE_CHANGE_FAILURE:
      tlx_printerr(_("Failed to set pipeline to PAUSED.\n"));
      state.exit_code = status(ExitStatus::kStateFailure);
      return false;
    case TLX_STATE_CHANGE_ASYNC:
      print_unless_quiet(state, _("Pipeline is PREROLLING ...\n"));
      break;
    case TLX_STATE_CHANGE_NO_PREROLL:
      print_unless_quiet(state, _("Pipeline is live and does not need PREROLL ...\n"));
      state.is_live = true;
      break;
    case TLX_STATE_CHANGE_SUCCESS:
      break;
  }
  return true;
}

// The console control handler's only way to the state: its signature has no
// user data. Set before the handler is installed; the state outlives it.
LaunchState *console_state = nullptr;

// Runs on the console's own thread: it only posts a message and removes
// itself, so that a second interrupt ends the process.
BOOL WINAPI console_ctrl_handler(DWORD /*ctrl_type*/) {
  LaunchState &state = *console_state;
  {
    std::lock_guard lock(state.interrupt_mutex);
    if (state.pipeline != nullptr) {
      print_unless_quiet(state, "handling interrupt.\n");
      TlxStructure *structure =
          tlx_structure_new("TlxRunInterrupt", "message", G_TYPE_STRING, "Pipeline interrupted", nullptr);
      tlx_element_post_message(state.pipeline, tlx_message_new_application(TLX_OBJECT(state.pipeline), structure));
    }
  }
  SetConsoleCtrlHandler(console_ctrl_handler, FALSE);
  return TRUE;
}

// On a terminal the line is rewritten in place; forced output to a file or
// pipe gets one line per report. NULL when no position is to be printed;
// report must outlive the source.
GSource *start_position_reports(const RunFlags &flags, PositionReport *report) {
  if (flags.no_position) return nullptr;
  if (_isatty(1)) {
    report->line_end_is_return = true;
  } else if (flags.force_position) {
    report->line_end_is_return = false;
  } else {
    return nullptr;
  }
  GSource *source = g_timeout_source_new(kPositionIntervalMs);
  g_source_set_callback(source, query_pipeline_position, report, nullptr);
  g_source_attach(source, nullptr);
  return source;
}

// A quit that came before the loop was running is lost by the loop itself;
// the first iteration repeats it, ahead of the messages already queued.
gboolean repeat_early_quit(gpointer data) {
  const LaunchState &state = *static_cast<const LaunchState *>(data);
  if (state.quit_requested) g_main_loop_quit(state.loop);
  return G_SOURCE_REMOVE;
}

void run_main_loop(LaunchState &state, const RunFlags &flags) {
  PositionReport report{state, false};
  g_autoptr(GSource) position = start_position_reports(flags, &report);
  g_idle_add_full(G_PRIORITY_HIGH, repeat_early_quit, &state, nullptr);
  g_main_loop_run(state.loop);
  if (position != nullptr) g_source_destroy(position);
  if (TLX_CLOCK_TIME_IS_VALID(state.start_time)) {
    const TlxClockTime elapsed = tlx_util_get_timestamp() - state.start_time;
    print_unless_quiet(state, _("Execution ended after %" TLX_TIME_FORMAT "\n"), TLX_TIME_ARGS(elapsed));
  }
}

void tear_down(LaunchState &state, guint watch_id, UINT timer_period) {
  print_unless_quiet(state, _("Setting pipeline to NULL ...\n"));
  tlx_element_set_state(state.pipeline, TLX_STATE_NULL);
  g_source_remove(watch_id);
  g_clear_pointer(&state.loop, g_main_loop_unref);
  if (timer_period != 0) timeEndPeriod(timer_period);
  print_unless_quiet(state, _("Freeing pipeline ...\n"));
  TlxElement *pipeline;
  {
    std::lock_guard lock(state.interrupt_mutex);
    pipeline = state.pipeline;
    state.pipeline = nullptr;
  }
  tlx_object_unref(pipeline);
  tlx_deinit();
}

int run_launcher(LaunchState &state, char **argv) {
  OptionStrings option_strings{state};
  RunFlags flags;
  set_up_locale();
  set_thread_variables();
  if (!parse_options(&argv, state, flags)) return status(ExitStatus::kFailure);
  set_program_name(state, argv);
  if (flags.print_version) {
    print_version();
    return status(ExitStatus::kSuccess);
  }

  TlxElement *element = construct_pipeline(argv);
  if (element == nullptr) return status(ExitStatus::kFailure);
  state.loop = g_main_loop_new(nullptr, FALSE);
  state.pipeline = wrap_in_pipeline(element);
  if (state.pipeline == nullptr) {
    g_clear_pointer(&state.loop, g_main_loop_unref);
    return status(ExitStatus::kFailure);
  }

  const UINT timer_period = raise_timer_resolution(state);
  gulong deep_notify_id = 0;
  if (flags.verbose) deep_notify_id = tlx_element_add_property_deep_notify_watch(state.pipeline, nullptr, TRUE);
  const guint watch_id = install_bus_handlers(state);
  if (request_paused(state)) {
    console_state = &state;
    SetConsoleCtrlHandler(console_ctrl_handler, TRUE);
    run_main_loop(state, flags);
    if (deep_notify_id != 0) g_signal_handler_disconnect(state.pipeline, deep_notify_id);
  }
  tear_down(state, watch_id, timer_period);
  return state.exit_code;
}

}  // namespace

int main() {
  g_auto(GStrv) argv = g_win32_get_command_line();
  // Static: the console control handler may still run on its own thread
  // while the process ends.
  static LaunchState state;
  int result = run_launcher(state, argv);
  if (!tool_output::close_standard_output()) {
    g_printerr("Error writing output\n");
    result = status(ExitStatus::kFailure);
  }
  return result;
}
