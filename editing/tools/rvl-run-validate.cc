// rvl-run under the validation library: the monitors and runner of the
// pipeline (or, without validation, the position line), the launcher's own
// issue about decoders in the wrong track, the reaction to a scenario's
// state requests, and the action types a scenario may use.
#include <rvl/validate.h>
#include <tlx/qa/qa.h>

#include <cstring>

#include "rvl-run.h"

namespace {

// Both outside entry points that may log, activation and the action type listing, call init_debug
// first, because the category pointer is NULL until then.
TLX_DEBUG_CATEGORY_STATIC(rvl_validate_debug);
#define TLX_CAT_DEFAULT rvl_validate_debug

constexpr const char *kWrongDecoderIssue = "rvl::wrong-decoder-added";
// These keys name data kept on the pipeline between validate_activate and validate_clean. The
// monitor key is also looked up on single elements by the decoder check.
constexpr const char *kPositionKey = "pposition-id";
constexpr const char *kMonitorKey = "validate-monitor";
constexpr const char *kRunnerKey = "runner-monitor";

void init_debug() {
  if (rvl_validate_debug == nullptr) TLX_DEBUG_CATEGORY_INIT(rvl_validate_debug, "rvl-run", 0, "rvl-run");
}

// The first editing track among element's parents (a new reference), or NULL.
TlxObject *enclosing_track(TlxElement *element) {
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(element));
  // The walk holds one reference at a time: the next parent is fetched before the current one is
  // released, so the chain can't vanish midway. Running out of parents gives NULL.
  while (parent != nullptr && !G_TYPE_CHECK_INSTANCE_TYPE(parent, rvl_track_get_type())) {
    TlxObject *next = tlx_object_get_parent(parent);
    tlx_object_unref(parent);
    parent = next;
  }
  return parent;
}

// Runs as a tracer hook after an element joins a bin. Only an element whose monitor says it is a
// decoder is judged, and only when its parents lead up to an editing track; anything else returns
// without a report.
void check_decoder_track_type(TlxTracer *, guint64, TlxBin *, TlxElement *element, gboolean) {
  // A decoding bin serves any kind of media (its klass names none); the
  // decoders it adds inside are judged one by one as they come.
  if (TLX_IS_BIN(element)) return;
  auto *monitor = static_cast<TlxQaMonitor *>(g_object_get_data(G_OBJECT(element), kMonitorKey));
  if (monitor == nullptr || !TLX_QA_IS_ELEMENT_MONITOR(monitor) ||
      !tlx_qa_element_monitor_is_decoder(TLX_QA_ELEMENT_MONITOR(monitor))) {
    return;
  }
  g_autoptr(TlxObject) track = enclosing_track(element);
  if (track == nullptr) return;
  const gchar *klass = tlx_element_class_get_metadata(TLX_ELEMENT_GET_CLASS(element), "klass");
  // strstr can't take NULL. The empty text matches no media word, so a decoder without a klass is
  // reported in an audio or video track.
  if (klass == nullptr) klass = "";
  const GQuark issue = g_quark_from_static_string(kWrongDecoderIssue);
  const RVLTrackType kind = RVL_TRACK(track)->type;
  // For example, a klass of "Codec/Decoder/Video" lacks "Audio" and is reported in an audio track.
  // In a video track "Image" passes as well, since still pictures are decoded there. Tracks of
  // other types accept any decoder.
  if (kind == RVL_TRACK_TYPE_AUDIO && strstr(klass, "Audio") == nullptr) {
    tlx_qa_report(TLX_QA_REPORTER(monitor), issue, "Adding non audio decoder %s in audio track %s.",
                  TLX_OBJECT_NAME(element), TLX_OBJECT_NAME(track));
  } else if (kind == RVL_TRACK_TYPE_VIDEO && strstr(klass, "Video") == nullptr && strstr(klass, "Image") == nullptr) {
    tlx_qa_report(TLX_QA_REPORTER(monitor), issue, "Adding non video decoder %s in video track %s.",
                  TLX_OBJECT_NAME(element), TLX_OBJECT_NAME(track));
  }
}

void dump_on_critical(TlxQaRunner *, TlxQaReport *report, TlxPipeline *pipeline) {
  // The wrong-decoder issue is registered as critical, so it also leads to a graph dump here.
  if (report->level != TLX_QA_REPORT_LEVEL_CRITICAL) return;
  tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(pipeline), TLX_DEBUG_GRAPH_SHOW_ALL, "rvl-run--validate-error");
}

void set_sink_globals(const RunnerOptions *options) {
  TlxStructure *globals = tlx_structure_new("globals", "videosink", G_TYPE_STRING,
                                            options->video_sink ? options->video_sink : "autovideosink", "audiosink",
                                            G_TYPE_STRING, options->audio_sink ? options->audio_sink : "autoaudiosink",
                                            nullptr);
  tlx_qa_set_globals(globals);
}

void register_issue() {
  tlx_qa_issue_register(tlx_qa_issue_new(
      g_quark_from_static_string(kWrongDecoderIssue), "Wrong decoder type added to track.",
      "In a specific track type we should never create decoders for some other types (No audio decoder should be "
      "added in a Video track).",
      TLX_QA_REPORT_LEVEL_CRITICAL));
}

// A scenario's own launcher words ("rvl-options", else "args") replace the
// command line's description; its "ignore-eos" is taken too.
gchar **launcher_words(const TlxStructure *meta) {
  // The caller frees the returned array. When both fields are present, "args" is not read.
  gchar **words = tlx_qa_utils_get_strv(meta, "rvl-options");
  return words != nullptr ? words : tlx_qa_utils_get_strv(meta, "args");
}

// The scenario's description, unless it names no words and a test file
// does: a test file's actions reach the monitor as a scenario of their own
// (when it has any), whose description is a bare "meta".
const TlxStructure *launcher_meta(const RunnerOptions *options, TlxQaMonitor *monitor) {
  const TlxStructure *meta = nullptr;
  if (TLX_QA_IS_BIN_MONITOR(monitor) && TLX_QA_BIN_MONITOR(monitor)->scenario != nullptr) {
    meta = tlx_qa_scenario_get_description(TLX_QA_BIN_MONITOR(monitor)->scenario);
  }
  if (meta != nullptr) {
    g_auto(GStrv) words = launcher_words(meta);
    if (words != nullptr) return meta;
  }
  // Without words in the scenario, the test file's structure wins whole, so "ignore-eos" is then
  // read from it and not from the scenario. With no test file, the wordless description, or NULL,
  // is returned.
  return options->test_meta != nullptr ? options->test_meta : meta;
}

void take_scenario_options(RVLRunner *runner, RunnerOptions *options, TlxQaMonitor *monitor) {
  const TlxStructure *meta = launcher_meta(options, monitor);
  if (meta == nullptr) return;
  g_auto(GStrv) words = launcher_words(meta);
  gboolean ignore_eos = FALSE;
  // Read before the check for words, so a description holding only "ignore-eos" still counts. A
  // missing field leaves the command line's value.
  if (tlx_structure_get_boolean(meta, "ignore-eos", &ignore_eos)) options->ignore_eos = ignore_eos;
  if (words == nullptr) return;
  GPtrArray *vector = g_ptr_array_new_with_free_func(g_free);
  // Stands in for the program name, since the description is built from argv[1] on. Words "+clip"
  // and "a.ogg" become "something", "+clip", "a.ogg", NULL.
  g_ptr_array_add(vector, g_strdup("something"));
  for (gchar **w = words; *w != nullptr; ++w) g_ptr_array_add(vector, g_strdup(*w));
  g_ptr_array_add(vector, nullptr);
  // Freeing with FALSE hands over the bare array with its strings, which argv then owns; the NULL
  // added above ends it.
  g_auto(GStrv) argv = reinterpret_cast<gchar **>(g_ptr_array_free(vector, FALSE));
  g_autoptr(GError) error = nullptr;
  if (!runner_parse_options(runner, &argv, nullptr, nullptr, &error)) {
    runner_print_error("Error initializing: %s\n", error != nullptr ? error->message : "");
  }
  // The earlier text dies here, so a pointer to it must not be used after activation.
  g_free(options->description);
  options->description = sanitize_timeline_description(argv, options);
}

}  // namespace

// Whatever is started here is stored on the pipeline for validate_clean, which tells the two modes
// apart by whether a runner was stored.
gboolean validate_activate(TlxPipeline *pipeline, RVLRunner *runner, RunnerOptions *options) {
  init_debug();
  if (!options->enable_validate) {
    options->needs_set_state = 1;
    // The timer fires every 200 ms with a bare pipeline pointer, so its id is kept to stop it
    // before the pipeline goes.
    const guint id = g_timeout_add(200, print_position, pipeline);
    g_object_set_data(G_OBJECT(pipeline), kPositionKey, GUINT_TO_POINTER(id));
    return TRUE;
  }
  tlx_qa_init_debug();
  if (options->test_file != nullptr) {
    // g_error does not return. Even the scenario "none" counts as a clash with a test file, as
    // that word is tested only in the other branch.
    if (options->scenario != nullptr) g_error("Can not specify scenario and testfile at the same time");
    if (!options->mute) set_sink_globals(options);
  } else if (options->scenario != nullptr && std::strcmp(options->scenario, "none") != 0) {
    // A scenario "seek" becomes "seek->rvlpipeline*". It is set before the monitor is created,
    // because the monitor's scenario is read straight afterwards.
    g_autofree gchar *target = g_strconcat(options->scenario, "->rvlpipeline*", nullptr);
    g_setenv("TLX_QA_SCENARIO", target, TRUE);
  }
  rvl_validate_register_action_types();
  register_issue();
  TlxQaRunner *qa_runner = tlx_qa_runner_new();
  tlx_tracing_register_hook(TLX_TRACER(qa_runner), "bin-add-post", G_CALLBACK(check_decoder_track_type));
  g_signal_connect(qa_runner, "report-added", G_CALLBACK(dump_on_critical), pipeline);
  TlxQaMonitor *monitor = tlx_qa_monitor_factory_create(TLX_OBJECT(pipeline), qa_runner, nullptr);
  take_scenario_options(runner, options, monitor);
  tlx_qa_reporter_set_handle_g_logs(TLX_QA_REPORTER(monitor));
  gboolean handles_states = FALSE;
  g_object_get(monitor, "handles-states", &handles_states, nullptr);
  // Only one side may drive the states: when the monitor handles them, the launcher leaves them
  // alone.
  options->needs_set_state = !handles_states;
  // Stored without a destroy function, so the references stay owned by hand until validate_clean
  // drops them.
  g_object_set_data(G_OBJECT(pipeline), kMonitorKey, monitor);
  g_object_set_data(G_OBJECT(pipeline), kRunnerKey, qa_runner);
  return TRUE;
}

// Consumes the caller's pipeline reference. The result is the validation runner's exit code, or 0
// without validation; shutdown uses it only if no earlier failure set a status.
int validate_clean(TlxPipeline *pipeline) {
  // Both pointers are fetched first, since the stored data may go with the pipeline's last
  // reference.
  auto *monitor = static_cast<TlxQaMonitor *>(g_object_get_data(G_OBJECT(pipeline), kMonitorKey));
  auto *qa_runner = static_cast<TlxQaRunner *>(g_object_get_data(G_OBJECT(pipeline), kRunnerKey));
  int result = 0;
  if (qa_runner != nullptr) {
    result = tlx_qa_runner_exit(qa_runner, TRUE);
    tlx_object_unref(pipeline);
    g_object_unref(qa_runner);
  } else {
    const guint id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(pipeline), kPositionKey));
    if (id != 0) g_source_remove(id);
    tlx_object_unref(pipeline);
  }
  if (monitor != nullptr) {
    tlx_qa_reporter_purge_reports(TLX_QA_REPORTER(monitor));
    g_object_unref(monitor);
  }
  return result;
}

void validate_handle_state_request(TlxMessage *message, GApplication *application) {
  TlxState state = TLX_STATE_VOID_PENDING;
  tlx_message_parse_request_state(message, &state);
  TlxObject *source = TLX_MESSAGE_SRC(message);
  if (source == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(source, tlx_qa_scenario_get_type())) return;
  // Other states requested by a scenario are ignored here. Quitting leads to the application's
  // shutdown, which itself sets the pipeline to NULL before cleaning up.
  if (state != TLX_STATE_NULL) return;
  tlx_qa_printf(source, "State change request NULL, quitting application\n");
  g_application_quit(application);
}

int rvl_validate_print_action_types(const gchar **names, int count) {
  // This path ends without activating a pipeline, so it must set up the debug category and
  // register the editing action types itself before listing them.
  init_debug();
  rvl_validate_register_action_types();
  if (!tlx_qa_print_action_types(names, count)) {
    TLX_ERROR("Could not print all wanted types");
    return 1;
  }
  return 0;
}
