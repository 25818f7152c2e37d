// rvl-run: builds an editing timeline from a project file or from a
// timeline description on its command line, then plays it, renders it to a
// file, saves it as a project, or runs it under validation scenarios.
#include <tlx/qa/qa.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "keyboard_reader.h"
#include "rvl-run.h"

struct _RVLRunner {
  GApplication parent;
  RunnerPrivate *priv;
};

G_DEFINE_FINAL_TYPE(RVLRunner, rvl_runner, G_TYPE_APPLICATION)

namespace {

// Handles its command line (8) and never looks for another instance (32).
constexpr GApplicationFlags kApplicationFlags = static_cast<GApplicationFlags>(40);
constexpr const char *kApplicationId = "org.telixa.rvl-run";

void remove_keyboard_handler() { tlx_viewer_kb_set_key_handler(nullptr, nullptr); }

// A fatal error ends the run with GLib's error line and status 1, the
// terminal back in line mode, rather than with a trap signal: most of them
// are the user's mistakes (a bad format, caps or path).
void fatal_error_handler(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  // GLib's own writer would abort after writing: the same line, written here.
  const GLogField fields[] = {{"GLIB_DOMAIN", domain, -1}, {"MESSAGE", message, -1}};
  g_autofree gchar *line = g_log_writer_format_fields(level, fields, G_N_ELEMENTS(fields), FALSE);
  fprintf(stderr, "%s\n", line);
  remove_keyboard_handler();
  // At once, as the trap would: no teardown of a run that is half-way.
  fflush(stdout);
  fflush(stderr);
  _exit(1);
}

void runner_finalize(GObject *object) {
  RunnerPrivate *priv = RVL_RUNNER(object)->priv;
  runner_options_clear(&priv->options);
  g_clear_object(&priv->timeline);
  g_clear_pointer(&priv->pipeline, tlx_object_unref);
  g_free(priv);
  G_OBJECT_CLASS(rvl_runner_parent_class)->finalize(object);
}

void install_keyboard(RVLRunner *runner) {
  tlx_viewer_kb_set_read_style(TLX_VIEWER_KB_READ_IN_MAIN_LOOP);
  if (tlx_viewer_kb_set_key_handler(keyboard_cb, runner)) {
    tlx_print("Press 'k' to see a list of keyboard shortcuts.\n");
    atexit(remove_keyboard_handler);
  } else {
    tlx_print("Interactive keyboard handling in terminal not available.\n");
  }
}

// With --save-only nothing plays: the run waits for the project to load,
// which saves it and ends the run.
void start_work(RVLRunner *runner) {
  RunnerPrivate *priv = runner->priv;
  if (!create_pipeline(runner, priv->options.description)) {
    priv->exit_status = 1;
    return;
  }
  if (priv->options.save_only_path != nullptr) {
    g_application_hold(G_APPLICATION(runner));
    return;
  }
  if (!set_preview_sinks(runner) || !run_pipeline(runner)) priv->exit_status = 1;
}

void runner_startup(GApplication *application) {
  RVLRunner *runner = RVL_RUNNER(application);
  RunnerPrivate *priv = runner->priv;
  if (!rvl_init()) {
    runner_print_error("Error initializing RVL\n");
  } else {
    if (priv->options.interactive && priv->options.output_uri == nullptr) install_keyboard(runner);
    if (priv->options.list_transitions) {
      print_transition_list();
    } else {
      start_work(runner);
    }
  }
  G_APPLICATION_CLASS(rvl_runner_parent_class)->startup(application);
}

void runner_shutdown(GApplication *application) {
  RVLRunner *runner = RVL_RUNNER(application);
  RunnerPrivate *priv = runner->priv;
  save_timeline(runner);
  int result = 0;
  if (priv->pipeline != nullptr) {
    tlx_element_set_state(TLX_ELEMENT(priv->pipeline), TLX_STATE_NULL);
    if (priv->bus_watched) {
      g_autoptr(TlxBus) bus = tlx_pipeline_get_bus(TLX_PIPELINE(priv->pipeline));
      tlx_bus_remove_signal_watch(bus);
    }
    result = validate_clean(TLX_PIPELINE(g_steal_pointer(&priv->pipeline)));
  }
  if (priv->exit_status == 0) priv->exit_status = result;
  tlx_qa_deinit();
  g_clear_pointer(&priv->options.description, g_free);
  G_APPLICATION_CLASS(rvl_runner_parent_class)->shutdown(application);
}

// The words after the program, the framework's own options removed.
int words_after_framework_options(gchar ***arguments) {
  int argc = static_cast<int>(g_strv_length(*arguments));
  tlx_init(&argc, arguments);
  return argc;
}

gboolean runner_local_command_line(GApplication *application, gchar ***arguments, int *exit_status) {
  RVLRunner *runner = RVL_RUNNER(application);
  RunnerPrivate *priv = runner->priv;
  *exit_status = 0;
  g_autoptr(GOptionContext) context = g_option_context_new("- plays or renders a timeline.");
  int argc = words_after_framework_options(arguments);
  g_autoptr(GError) error = nullptr;
  if (!runner_parse_options(runner, arguments, &argc, context, &error)) {
    tlx_init(nullptr, nullptr);
    if (error != nullptr) {
      runner_print_error("Error initializing: %s\n", error->message);
    } else {
      runner_print_error("Error parsing command line arguments\n");
    }
    priv->exit_status = 1;
    *exit_status = 1;
    return TRUE;
  }
  if (priv->options.inspect_action_type) {
    gchar **names = *arguments + 1;
    rvl_validate_print_action_types(const_cast<const gchar **>(names), static_cast<int>(g_strv_length(names)));
    return TRUE;
  }
  // The option texts send users to "rvl-run help profile": the words after
  // "help" name the description topics the help ends with.
  const bool help_asked = g_strcmp0((*arguments)[0] != nullptr ? (*arguments)[1] : nullptr, "help") == 0;
  if (help_asked || (priv->options.load_path == nullptr && priv->options.scenario == nullptr &&
                     priv->options.test_file == nullptr && !priv->options.list_transitions && argc <= 1)) {
    g_autofree gchar *help = g_option_context_get_help(context, FALSE, nullptr);
    tlx_print("%s", help);
    priv->exit_status = help_asked ? 0 : 1;
    *exit_status = priv->exit_status;
    return TRUE;
  }
  g_clear_pointer(&context, g_option_context_free);
  priv->options.description = sanitize_timeline_description(*arguments, &priv->options);
  if (!g_application_register(application, nullptr, &error)) {
    priv->exit_status = 1;
    *exit_status = 1;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

static void rvl_runner_class_init(RVLRunnerClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = runner_finalize;
  G_APPLICATION_CLASS(klass)->startup = runner_startup;
  G_APPLICATION_CLASS(klass)->local_command_line = runner_local_command_line;
  G_APPLICATION_CLASS(klass)->shutdown = runner_shutdown;
}

static void rvl_runner_init(RVLRunner *runner) {
  runner->priv = g_new0(RunnerPrivate, 1);
  runner->priv->rate = 1.0;
  runner->priv->desired_state = TLX_STATE_PLAYING;
  runner->priv->options.track_types = RVL_TRACK_TYPE_AUDIO | RVL_TRACK_TYPE_VIDEO;
  runner->priv->options.interactive = 1;
}

RunnerPrivate *runner_get_private(RVLRunner *runner) { return runner->priv; }

namespace {

// The application's status, or the run's own when that is 0; the
// application is gone before the libraries are shut down.
int run_application(int argc, char **argv) {
  g_autoptr(GApplication) application = G_APPLICATION(
      g_object_new(RVL_TYPE_RUNNER, "application-id", kApplicationId, "flags", kApplicationFlags, nullptr));
  const int result = g_application_run(application, argc, argv);
  return result != 0 ? result : RVL_RUNNER(application)->priv->exit_status;
}

}  // namespace

int main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  g_log_set_handler("rvl-run", static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), fatal_error_handler,
                    nullptr);
  const int result = run_application(argc, argv);
  rvl_deinit();
  tlx_deinit();
  return result;
}
