// tlx-qa: runs a pipeline description (or a test file's) under the
// validation library's monitors, lets a scenario drive it, and ends with
// the runner's verdict.
#include <tlx/qa/qa.h>
#include <tlx/tlx.h>

#include <gio/gio.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <vector>

#include "qa_tool.h"

namespace {

// What the whole process shares; option values stay local to each
// real_main, so that a test file's own arguments start afresh.
TlxElement *pipeline = nullptr;
// Null until real_main has built the pipeline. run_under_watch runs it, and the bus handlers stop
// it through QaRunContext.
GMainLoop *mainloop = nullptr;
// Set by run_test_file and not reset, so it is still true in the nested real_main and in
// quit_unless_scenario.
bool is_test_file = false;
// True from the buffering message that paused the pipeline until the one that reports 100 percent.
bool buffering = false;
// The exit status: -1 if the pipeline failed to start, otherwise the runner's code.
int run_result = 0;

// The user data of the bus handler. It owns neither pointer and lives on the stack frame of
// run_under_watch, so the handler must be disconnected before that function returns.
struct QaRunContext {
  GMainLoop *loop;
  TlxQaMonitor *monitor;
};

constexpr const char *kSummary =
    "Runs a tlx run pipeline, adding monitors to it to identify issues in the used elements. At the end a report "
    "will be printed. To view issues as they are created, set the env var TLX_DEBUG=validate:2 and it will be "
    "printed as telixa debugging";

constexpr const char *kSetSubtitleDescription =
    "Action to set a subtitle file to use on a playbin pipeline.\nThe subtitles file that will be used should be "
    "specified\nrelative to the playbin URI in use thanks to the subtitle-file\naction property. You can also "
    "specify a folder with subtitle-dir\nFor example if playbin.uri='file://some/uri.mov'\nand action looks like "
    "'set-subtitle, subtitle-file=en.srt'\nthe subtitle URI will be set to 'file:///some/uri.mov.en.srt'\n";

GQuark execution_error() { return g_quark_from_static_string("scenario::execution-error"); }

gint execute_set_subtitle(TlxQaScenario *scenario, TlxQaAction *action) {
  g_autoptr(TlxElement) playbin = tlx_qa_scenario_get_pipeline(scenario);
  // The action can be executed after the pipeline is gone, so this must be tested before any
  // property is read.
  if (playbin == nullptr) {
    tlx_qa_report(TLX_QA_REPORTER(scenario), execution_error(),
                  "Can't execute a '%s' action after the pipeline has been destroyed.", action->type);
    return TLX_QA_EXECUTE_ACTION_ERROR_REPORTED;
  }
  const gchar *subtitle_file = tlx_structure_get_string(action->structure, "subtitle-file");
  if (subtitle_file == nullptr) {
    tlx_qa_report(TLX_QA_REPORTER(scenario), execution_error(), "No 'subtitle-file' specified in 'set-subtile'");
    return TLX_QA_EXECUTE_ACTION_ERROR;
  }
  const gchar *subtitle_dir = tlx_structure_get_string(action->structure, "subtitle-dir");
  g_autofree gchar *current_uri = nullptr;
  g_object_get(playbin, "current-uri", &current_uri, nullptr);
  // Before the first entry starts there is no current URI yet: the one set is the one to play.
  if (current_uri == nullptr) g_object_get(playbin, "uri", &current_uri, nullptr);
  if (current_uri == nullptr) {
    tlx_qa_report(TLX_QA_REPORTER(scenario), execution_error(), "No URI set on the pipeline for 'set-subtitle'");
    return TLX_QA_EXECUTE_ACTION_ERROR_REPORTED;
  }
  // The parent is NULL when the URI is the root of its file system; the child is then looked up
  // under the file itself.
  g_autoptr(GFile) file = g_file_new_for_uri(current_uri);
  g_autoptr(GFile) folder = g_file_get_parent(file);
  g_autofree gchar *base = g_file_get_basename(file);
  // No dot between the two names: the action's value carries its own.
  g_autofree gchar *name = subtitle_dir ? g_strconcat(subtitle_dir, "\\", base, subtitle_file, nullptr)
                                        : g_strconcat(base, subtitle_file, nullptr);
  g_autoptr(GFile) subtitle = g_file_get_child(folder ? folder : file, name);
  g_autofree gchar *uri = g_file_get_uri(subtitle);
  tlx_qa_printf(action, "Setting subtitle file to: %s", uri);
  g_object_set(playbin, "suburi", uri, nullptr);
  return TLX_QA_EXECUTE_ACTION_OK;
}

// Called only where the action is of use: when the command line names a playbin, and before action
// types are printed.
void register_set_subtitle() {
  static const TlxQaActionParameter parameters[] = {
      {"subtitle-file", "Sets a subtitles file on a playbin pipeline", TRUE, "string (A URI)", nullptr, nullptr, {}},
      {},
  };
  tlx_qa_register_action_type("set-subtitle", "qa-launcher", execute_set_subtitle, parameters,
                              kSetSubtitleDescription, 0);
}

void dump(const gchar *name) {
  if (pipeline != nullptr) tlx_debug_bin_to_dot_file(TLX_BIN(pipeline), TLX_DEBUG_GRAPH_SHOW_ALL, name);
}

// A scenario ends its own run; without one attached (a test file with no
// actions, say) nothing else would end it.
void quit_unless_scenario(QaRunContext *context) {
  // The loop is left running only if both conditions hold. With TLX_QA_SCENARIO set but no
  // scenario attached to the monitor, the loop quits. It also quits when a scenario is attached
  // but neither the variable nor a test file is in use.
  bool scenario_may_end = g_getenv("TLX_QA_SCENARIO") != nullptr || is_test_file;
  // The scenario field exists on bin monitors only, so the type is checked before the cast.
  bool has_scenario = TLX_QA_IS_BIN_MONITOR(context->monitor) && TLX_QA_BIN_MONITOR(context->monitor)->scenario;
  if (!scenario_may_end || !has_scenario) g_main_loop_quit(context->loop);
}

// A warning is printed and the graph dumped, but the run goes on and run_result is untouched.
void on_warning(TlxMessage *message) {
  g_autofree gchar *name = tlx_object_get_path_string(TLX_MESSAGE_SRC(message));
  dump("tlx-qa.warning");
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *debug = nullptr;
  tlx_message_parse_warning(message, &error, &debug);
  tlx_qa_printf(nullptr, "WARNING: from element %s: %s\n", name, error ? error->message : "");
  if (debug != nullptr) tlx_qa_printf(nullptr, "Additional debug info:\n%s\n", debug);
}

// Pauses the pipeline while it buffers and resumes it when full. With messages of 20, 60 and 100
// percent, the first pauses and sets the flag, the second changes nothing, and the third clears
// the flag and restores playing. A 100 with no earlier pause has no effect on the state.
void on_buffering(QaRunContext *context, TlxMessage *message) {
  gint target = TLX_STATE_PLAYING;
  gboolean handles_states = FALSE;
  g_object_get(context->monitor, "handles-states", &handles_states, nullptr);
  // When the scenario controls the states, its target decides whether to resume: a scenario that
  // wants the pipeline paused must not have it set to playing once buffering completes.
  if (handles_states && TLX_QA_IS_BIN_MONITOR(context->monitor) && TLX_QA_BIN_MONITOR(context->monitor)->scenario)
    target = tlx_qa_scenario_get_target_state(TLX_QA_BIN_MONITOR(context->monitor)->scenario);
  if (!buffering) tlx_qa_printf(nullptr, "\n");
  gint percent = 0;
  TlxBufferingMode mode;
  tlx_message_parse_buffering(message, &percent);
  tlx_message_parse_buffering_stats(message, &mode, nullptr, nullptr, nullptr);
  // Live buffering returns before the state logic, so it never pauses the pipeline.
  if (mode == TLX_BUFFERING_LIVE) return;
  if (percent == 100) {
    if (buffering) {
      buffering = false;
      if (target == TLX_STATE_PLAYING) tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
    }
  } else if (!buffering) {
    tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
    buffering = true;
  }
}

void on_state_changed(TlxMessage *message) {
  // State changes of inner elements arrive on the same bus. Only the pipeline's own are wanted,
  // otherwise each element would cause a graph dump.
  if (TLX_MESSAGE_SRC(message) != TLX_OBJECT(pipeline)) return;
  TlxState old_state, new_state, pending;
  tlx_message_parse_state_changed(message, &old_state, &new_state, &pending);
  TLX_DEBUG("State changed (old: %s, new: %s, pending: %s)", tlx_element_state_get_name(old_state),
            tlx_element_state_get_name(new_state), tlx_element_state_get_name(pending));
  // The dump name is built from both states, so each kind of transition gets a name of its own.
  g_autofree gchar *name = g_strdup_printf("tlx-qa.%s_%s", tlx_element_state_get_name(old_state),
                                           tlx_element_state_get_name(new_state));
  dump(name);
}

void on_request_state(QaRunContext *context, TlxMessage *message) {
  TlxState state;
  tlx_message_parse_request_state(message, &state);
  // This is how a scenario ends a run that quit_unless_scenario has left going. Requests from
  // other sources, or for other states, are ignored.
  if (TLX_QA_IS_SCENARIO(TLX_MESSAGE_SRC(message)) && state == TLX_STATE_NULL) {
    tlx_qa_printf(TLX_MESSAGE_SRC(message), "State change request NULL, quitting mainloop\n");
    g_main_loop_quit(context->loop);
  }
}

// Runs inside the main loop of run_under_watch for each bus message. It decides when the loop ends
// but does not set run_result: even after an error message the verdict comes from the runner.
gboolean bus_callback(TlxBus *, TlxMessage *message, gpointer data) {
  auto *context = static_cast<QaRunContext *>(data);
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_ERROR:
      // The graph is dumped before the loop can quit, because run_under_watch then takes the
      // pipeline down to NULL.
      dump("tlx-qa.error");
      quit_unless_scenario(context);
      break;
    case TLX_MESSAGE_EOS:
      quit_unless_scenario(context);
      break;
    case TLX_MESSAGE_WARNING:
      on_warning(message);
      break;
    case TLX_MESSAGE_BUFFERING:
      on_buffering(context, message);
      break;
    case TLX_MESSAGE_STATE_CHANGED:
      on_state_changed(message);
      break;
    case TLX_MESSAGE_LATENCY:
      tlx_bin_recalculate_latency(TLX_BIN(pipeline));
      break;
    case TLX_MESSAGE_REQUEST_STATE:
      on_request_state(context, message);
      break;
    default:
      break;
  }
  return TRUE;
}

struct Options {
  gchar *test_file = nullptr;
  gchar *scenario = nullptr;
  gchar *configs = nullptr;
  gchar *media_info = nullptr;
  gchar *output_file = nullptr;
  gboolean list_scenarios = FALSE;
  gboolean use_fakesinks = FALSE;
  gboolean inspect_action_type = FALSE;
  gboolean print_issue_types = FALSE;
  gchar *verbosity = nullptr;
  // These strings were allocated by option parsing. Each real_main call has its own Options, so a
  // test file's nested run frees its own set and not the outer one.
  ~Options() {
    g_free(test_file);
    g_free(scenario);
    g_free(configs);
    g_free(media_info);
    g_free(output_file);
    g_free(verbosity);
  }
};

// The returned context writes into o while parsing, so o must outlive that step. The caller owns
// the context, which copies the entries and the summary.
GOptionContext *make_context(Options &o) {
  const GOptionEntry entries[] = {
      {"set-test-file", '\0', 0, G_OPTION_ARG_FILENAME, &o.test_file, "Let you set a all container testfile", nullptr},
      {"set-scenario", '\0', 0, G_OPTION_ARG_FILENAME, &o.scenario,
       "Let you set a scenario, it can be a full path to a scenario file or the name of the scenario (name of the "
       "file without the '.scenario' extension).",
       nullptr},
      {"list-scenarios", 'l', 0, G_OPTION_ARG_NONE, &o.list_scenarios, "List the available scenarios that can be run",
       nullptr},
      {"use-fakesinks", 'm', 0, G_OPTION_ARG_NONE, &o.use_fakesinks,
       "Use fakesinks when possible. This will have effect when using test files.", nullptr},
      {"verbosity", 'v', 0, G_OPTION_ARG_STRING, &o.verbosity,
       "Set overall verbosity as defined by TlxQaVerbosityFlags as a string", nullptr},
      {"scenarios-defs-output-file", '\0', 0, G_OPTION_ARG_FILENAME, &o.output_file,
       "The output file to store scenarios details. Implies --list-scenarios", nullptr},
      {"inspect-action-type", 't', 0, G_OPTION_ARG_NONE, &o.inspect_action_type,
       "Inspect the available action types with which to write scenarios. Specify an action type if you want its "
       "full description. If no action type is given the full list of available ones gets printed.Note that "
       "passing \"all\" as action type name, makes it output the full documentation for all types.",
       nullptr},
      {"print-issue-types", '\0', 0, G_OPTION_ARG_NONE, &o.print_issue_types,
       "List all known issue types and their descriptions.", nullptr},
      {"set-media-info", '\0', 0, G_OPTION_ARG_FILENAME, &o.media_info,
       "Set a media_info XML file descriptor to share information about the media file that will be reproduced.",
       nullptr},
      {"set-configs", '\0', 0, G_OPTION_ARG_STRING, &o.configs,
       "Select a config scenario (one including 'is-config=true' in its description). Specify multiple ones using "
       "':' as separator. This option overrides the TLX_QA_SCENARIO environment variable.",
       nullptr},
      {},
  };
  GOptionContext *context = g_option_context_new("PIPELINE-DESCRIPTION");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_option_context_set_summary(context, kSummary);
  return context;
}

// Declared ahead because run_test_file and real_main call each other.
int real_main(int argc, gchar **argv);

// A test file names the real arguments; they run as a fresh command line.
int run_test_file(Options &o) {
  // Set before the nested real_main, whose bus handler reads it to decide whether a scenario may
  // end the run.
  is_test_file = true;
  if (o.scenario != nullptr) tlx_qa_abort("Can not specify scenario and testfile at the same time");
  const TlxStructure *meta = tlx_qa_setup_test_file(o.test_file, o.use_fakesinks);
  // This array must live until the nested real_main returns, since the words built below borrow
  // its strings.
  g_auto(GStrv) args = tlx_qa_utils_get_strv(meta, "args");
  if (args == nullptr) {
    g_autofree gchar *text = tlx_structure_to_string(meta);
    tlx_qa_abort("No 'args' in .qatest meta structure: %s", text);
  }
  for (gchar **arg = args; *arg != nullptr; ++arg) {
    // Refusing the option here limits the nesting to one level; a file that named itself would
    // otherwise recurse without end. The prefix test also catches the "--set-test-file=path" form.
    if (g_str_has_prefix(*arg, "--set-test-file")) {
      g_printerr("A test file can not name another test file: %s\n", o.test_file);
      return 1;
    }
  }
  // The literal stands in the place of the program name. Dropping const is acceptable because
  // real_main duplicates its words before parsing them. Arguments a and b give {"tlx-qa", a, b,
  // NULL}, and the count passed is 3, without the NULL.
  std::vector<gchar *> words{const_cast<gchar *>("tlx-qa")};
  for (gchar **arg = args; *arg != nullptr; ++arg) words.push_back(*arg);
  words.push_back(nullptr);
  return real_main(static_cast<int>(words.size() - 1), words.data());
}

// Compares only the first seven characters of each word and ignores case, so "playbin3" matches as
// well. The program name is skipped.
bool names_playbin(int argc, gchar **argv) {
  for (int i = 1; i < argc; ++i)
    if (g_ascii_strncasecmp(argv[i], "playbin", 7) == 0) return true;
  return false;
}

// Builds the pipeline from the words; an exit status when that fails.
std::optional<int> build_pipeline(int argc, gchar **argv, TlxQaRunner *runner) {
  // argc slots are exactly enough: argc - 1 words without the program name, and a zeroed last slot
  // that ends the list.
  g_auto(GStrv) words = g_new0(gchar *, argc);
  for (int i = 1; i < argc; ++i) words[i - 1] = g_strdup(argv[i]);
  g_autoptr(GError) error = nullptr;
  // A single word is taken as a complete description, such as a quoted "fakesrc ! fakesink", and
  // parsed as text. Several words were already split by the shell and go to the parser as a list.
  if (argc == 2) {
    tlx_qa_printf(nullptr, "**-> Pipeline: '%s'**\n", words[0]);
    pipeline = tlx_parse_launch(words[0], &error);
  } else {
    pipeline = tlx_parse_launchv(const_cast<const gchar **>(words), &error);
  }
  // The runner is released here because real_main, on seeing status 1 with no pipeline, exits at
  // once.
  if (pipeline == nullptr) {
    tlx_qa_printf(nullptr, "Failed to create pipeline: %s\n", error ? error->message : "unknown reason");
    g_object_unref(runner);
    return 1;
  }
  // The parser can return a pipeline and an error together, so a non-null pipeline alone is not
  // success. A missing element leads to a skipped test unless missing plugins are set to count as
  // failures.
  if (error != nullptr) {
    if (g_error_matches(error, TLX_PARSE_ERROR, TLX_PARSE_ERROR_NO_SUCH_ELEMENT) && !tlx_qa_fail_on_missing_plugin())
      tlx_qa_skip_test("missing plugin: %s", error->message);
    g_printerr("Erroneous pipeline: %s\n", error->message ? error->message : "unknown reason");
    return 1;
  }
  // Takes ownership of the new element's floating reference, which balances the unref at the end
  // of real_main.
  tlx_object_ref_sink(pipeline);
  // A description can yield a lone element or a bin. It is wrapped so that the global is a real
  // pipeline from here on, as the TLX_PIPELINE cast in real_main requires.
  if (!TLX_IS_PIPELINE(pipeline)) {
    TlxElement *wrapper = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new("")));
    tlx_bin_add(TLX_BIN(wrapper), pipeline);
    tlx_object_unref(pipeline);  // the bin holds it now
    pipeline = wrapper;
  }
  return std::nullopt;
}

// Checks the run against the media descriptor in the file. A file that
// does not load is told on standard error as well as in the debug log.
bool attach_media_info(TlxQaMonitor *monitor, TlxQaRunner *runner, const gchar *path) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(TlxQaMediaDescriptorParser) parser = tlx_qa_media_descriptor_parser_new(runner, path, &error);
  if (parser == nullptr) {
    const gchar *reason = error ? error->message : "Unknown error";
    TLX_ERROR("Could not use %s as a media-info file (error: %s)", path, reason);
    g_printerr("Could not use %s as a media-info file (error: %s)\n", path, reason);
    return false;
  }
  tlx_qa_monitor_set_media_descriptor(monitor, TLX_QA_MEDIA_DESCRIPTOR(parser));
  return true;
}

// Starts playing unless the scenario sets the states; false when that failed.
bool start_pipeline(TlxQaMonitor *monitor) {
  // With a scenario in charge, nothing is started here, and success still means that the caller
  // goes on to run the main loop.
  gboolean handles_states = FALSE;
  g_object_get(monitor, "handles-states", &handles_states, nullptr);
  if (handles_states) {
    tlx_qa_printf(nullptr, "**-> Letting scenario handle set state**\n");
    return true;
  }
  switch (tlx_element_set_state(pipeline, TLX_STATE_PLAYING)) {
    case TLX_STATE_CHANGE_FAILURE:
      tlx_qa_printf(nullptr, "Pipeline failed to go to PLAYING state\n");
      // After a failed start the pipeline is returned to NULL, because run_under_watch does so
      // only for runs that started. The -1 set next becomes the exit status.
      tlx_element_set_state(pipeline, TLX_STATE_NULL);
      run_result = -1;
      return false;
    case TLX_STATE_CHANGE_ASYNC:
      // The carriage return lets the next line printed overwrite this one on a terminal.
      tlx_qa_printf(nullptr, "Prerolling...\r");
      break;
    case TLX_STATE_CHANGE_NO_PREROLL:
      tlx_qa_printf(nullptr, "Pipeline is live.\n");
      break;
    default:
      break;
  }
  tlx_qa_printf(nullptr, "**-> Pipeline started**\n");
  return true;
}

// Plays the pipeline under a bus watch until the bus or the scenario ends
// the run, then takes the runner's verdict into run_result.
void run_under_watch(TlxQaMonitor *monitor, TlxQaRunner *runner) {
  g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline);
  tlx_bus_add_signal_watch(bus);
  QaRunContext run_context{mainloop, monitor};
  // The watch and the handler are in place before the pipeline starts, so that messages from the
  // start itself, including early errors, are handled once the loop runs.
  const gulong handler = g_signal_connect(bus, "message", G_CALLBACK(bus_callback), &run_context);
  tlx_qa_printf(nullptr, "**-> Starting pipeline**\n");
  const bool started = start_pipeline(monitor);
  if (started) {
    // Blocks until a bus handler quits the loop, either on error or end of stream, or when the
    // scenario requests the NULL state.
    g_main_loop_run(mainloop);
    tlx_element_set_state(pipeline, TLX_STATE_NULL);
    // Waits without a time limit until the change to NULL is complete, so that the pipeline has
    // stopped before the bus is flushed and the runner is asked for its verdict.
    tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE);
    // Flushing by hand is needed because real_main turned the pipeline's automatic flush off. It
    // discards the messages left unread after the loop ended.
    tlx_bus_set_flushing(bus, TRUE);
  }
  tlx_bus_remove_signal_watch(bus);
  // The handler's context lives on this frame only.
  g_signal_handler_disconnect(bus, handler);
  // A failed start keeps the -1 from start_pipeline, and the runner is not asked for a code.
  if (!started) return;
  const int code = tlx_qa_runner_exit(runner, TRUE);
  // The runner's code is taken only if nothing has failed before. With run_result 0 and code 18,
  // the result is 18 and the line below reports it.
  if (run_result == 0) {
    run_result = code;
    if (code != 0) tlx_qa_printf(nullptr, "Returning %d as errors were found\n", code);
  }
}

// Carries a whole run: parse options, answer a query or hand over to a test file, otherwise build
// the pipeline, monitor it, play it and return the verdict. For a test file it is entered a second
// time with the file's arguments, so everything option-related is local.
int real_main(int argc_in, gchar **argv_in) {
  Options o;
  // Parsing removes the options it takes: it works on a copy of its own.
  g_auto(GStrv) args = g_new0(gchar *, argc_in + 1);
  // The words are duplicated, not just the pointers, because parsing frees those it removes. The
  // caller's strings stay intact, and the extra zeroed slot ends the list.
  for (int i = 0; i < argc_in; ++i) args[i] = g_strdup(argv_in[i]);
  int argc = argc_in;
  setlocale(LC_ALL, "");
  g_set_prgname("tlx-qa");
  g_autoptr(GOptionContext) context = make_context(o);
  if (argc == 1) {
    g_autofree gchar *help = g_option_context_get_help(context, FALSE, nullptr);
    g_print("%s", help);
    exit(1);
  }
  {
    g_autoptr(GError) error = nullptr;
    if (!g_option_context_parse_strv(context, &args, &error)) {
      g_printerr("Error initializing: %s\n", error->message);
      g_clear_error(&error);
      g_clear_pointer(&context, g_option_context_free);  // exit() runs no destructors
      exit(1);
    }
  }
  // Recounted because options and their values are gone: "tlx-qa --set-scenario s fakesrc" starts
  // with 4 words and leaves 2.
  argc = static_cast<int>(g_strv_length(args));
  gchar **argv = args;
  tlx_init(&argc, &argv);
  tlx_qa_init_debug();
  // This branch comes before the scenario environment and tlx_qa_init, since the nested real_main
  // performs both with the options the file supplies.
  if (o.test_file != nullptr) {
    // The test file's own arguments are parsed with a context of their own.
    g_clear_pointer(&context, g_option_context_free);
    return run_test_file(o);
  }
  // Must precede tlx_qa_init, so that the library starts with the chosen scenario and configs in
  // its environment.
  qa_tool::set_scenario_environment(o.scenario, o.configs);
  tlx_qa_init();

  if (o.list_scenarios || o.output_file != nullptr)
    return tlx_qa_list_scenarios(argv + 1, argc - 1, o.output_file) != 0 ? 1 : 0;
  if (o.inspect_action_type) {
    // The usual registration further down depends on a playbin word and is not reached from here,
    // so the action is registered now to be part of the output.
    register_set_subtitle();
    if (tlx_qa_print_action_types(const_cast<const gchar **>(argv + 1), argc - 1)) return 0;
    TLX_ERROR("Could not print all wanted types");
    g_printerr("Could not print all wanted types\n");
    return -1;
  }
  if (o.print_issue_types) {
    tlx_qa_print_issues();
    return 0;
  }
  // The command line held options but no pipeline description. This is tested only after the
  // queries above, which are valid without one.
  if (argc == 1) {
    g_autofree gchar *help = g_option_context_get_help(context, FALSE, nullptr);
    tlx_qa_printf(nullptr, "%s", help);
    exit(1);
  }
  g_clear_pointer(&context, g_option_context_free);

  TlxQaRunner *runner = tlx_qa_runner_new();
  if (runner == nullptr) {
    g_printerr("Failed to setup Validate Runner\n");
    exit(1);
  }
  if (auto status = build_pipeline(argc, argv, runner)) {
    // No pipeline at all ends the process here. If one was returned along with an error, the
    // status is passed back to the caller instead.
    if (*status == 1 && pipeline == nullptr) exit(1);
    return *status;
  }
  // Keeps messages on the bus when the pipeline goes to NULL; run_under_watch flushes the bus
  // itself once it has stopped.
  tlx_pipeline_set_auto_flush_bus(TLX_PIPELINE(pipeline), FALSE);
  tlx_qa_spin_on_fault_signals();
  // Done before the monitor is created, so that a scenario attached to the monitor finds the
  // action already known.
  if (names_playbin(argc, argv)) register_set_subtitle();

  TlxQaMonitor *monitor = tlx_qa_monitor_factory_create(TLX_OBJECT(pipeline), runner, nullptr);
  // The option is text, so it is converted to the type of the monitor's property when it is set.
  if (o.verbosity != nullptr) tlx_util_set_object_arg(G_OBJECT(monitor), "verbosity", o.verbosity);
  tlx_qa_reporter_set_handle_g_logs(TLX_QA_REPORTER(monitor));
  if (o.media_info != nullptr && !attach_media_info(monitor, runner, o.media_info)) exit(1);

  // Created only now, since every earlier way out of this function has no loop to release.
  mainloop = g_main_loop_new(nullptr, FALSE);
  run_under_watch(monitor, runner);

  // The process-wide loop and pipeline, then the runner and the monitor,
  // in the order the library expects.
  g_main_loop_unref(mainloop);
  tlx_object_unref(pipeline);
  g_object_unref(runner);
  // The reports are purged while the monitor still exists, and its last reference held here is
  // dropped afterwards.
  tlx_qa_reporter_purge_reports(TLX_QA_REPORTER(monitor));
  g_object_unref(monitor);
  // Comes before the deinit calls because it prints through the validation library.
  tlx_qa_printf(nullptr, "\n=======> Test %s (Return value: %i)\n\n", run_result == 0 ? "PASSED" : "FAILED", run_result);
  tlx_qa_deinit();
  tlx_deinit();
  return run_result;
}

}  // namespace

// The converted words are owned here and freed after the run. They can be passed on directly
// because real_main parses a copy of its own.
int main(int argc, char **argv) {
  g_auto(GStrv) words = qa_tool::utf8_command_line(argc, argv);
  return real_main(static_cast<int>(g_strv_length(words)), words);
}
