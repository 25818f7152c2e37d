// Scenarios: loading the text, checking the actions, and running them from
// the main context as the pipeline's position reaches their times.
#include <tlx/qa/scenario.h>

#include <tlx/message.h>

#include <cstring>
#include <string>
#include <vector>

#include "action_types.h"
#include "monitor_internal.h"
#include "qa_internal.h"
#include "scenario_internal.h"
#include "scenario_text.h"

// Actions.

G_DEFINE_TYPE(TlxQaAction, tlx_qa_action, G_TYPE_OBJECT)

static void tlx_qa_action_finalize(GObject *object) {
  auto *action = TLX_QA_ACTION(object);
  if (action->structure) tlx_structure_free(action->structure);
  G_OBJECT_CLASS(tlx_qa_action_parent_class)->finalize(object);
}
static void tlx_qa_action_class_init(TlxQaActionClass *klass) { G_OBJECT_CLASS(klass)->finalize = tlx_qa_action_finalize; }
// No time is the default, so an action without a "playback-time" field is told apart from one
// meant for time 0.
static void tlx_qa_action_init(TlxQaAction *action) { action->playback_time = TLX_CLOCK_TIME_NONE; }

// Scenarios.

struct _TlxQaScenario {
  TlxObject parent;
  // Owned, and set once parse_scenario has succeeded: a text without a description line gets an
  // empty "meta", so later readers need no NULL check.
  TlxStructure *description;
  // Weak, so the scenario does not keep the pipeline alive; this matters when the pipeline itself
  // owns the scenario as object data.
  GWeakRef pipeline;
  GPtrArray *actions;  // TlxQaAction*, in order
  guint next = 0;      // index of the next action to run
  bool waiting = false;  // an asynchronous action is running
  // Set by request_null and not reset: it stops further actions and makes on_tick remove its
  // source.
  bool ended = false;
  gint target_state = TLX_STATE_PLAYING;
  gint eos_seen = 0;    // set from streaming threads
  gint error_seen = 0;
  guint tick = 0;       // the main-context source driving the actions
};

static void tlx_qa_scenario_reporter_init(TlxQaReporterInterface *) {}

G_DEFINE_TYPE_WITH_CODE(TlxQaScenario, tlx_qa_scenario, TLX_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(TLX_QA_TYPE_REPORTER, tlx_qa_scenario_reporter_init))

static void tlx_qa_scenario_dispose(GObject *object) {
  auto *scenario = TLX_QA_SCENARIO(object);
  // The source holds a bare pointer to the scenario, so it has to go before the object does.
  // Clearing tick lets dispose run twice without removing a source again.
  if (scenario->tick != 0) g_source_remove(scenario->tick);
  scenario->tick = 0;
  G_OBJECT_CLASS(tlx_qa_scenario_parent_class)->dispose(object);
}

static void tlx_qa_scenario_finalize(GObject *object) {
  auto *scenario = TLX_QA_SCENARIO(object);
  if (scenario->description) tlx_structure_free(scenario->description);
  g_weak_ref_clear(&scenario->pipeline);
  g_ptr_array_unref(scenario->actions);
  G_OBJECT_CLASS(tlx_qa_scenario_parent_class)->finalize(object);
}

static void tlx_qa_scenario_class_init(TlxQaScenarioClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = tlx_qa_scenario_dispose;
  G_OBJECT_CLASS(klass)->finalize = tlx_qa_scenario_finalize;
}

static void tlx_qa_scenario_init(TlxQaScenario *scenario) {
  g_weak_ref_init(&scenario->pipeline, nullptr);
  scenario->actions = g_ptr_array_new_with_free_func(g_object_unref);
  // GObject hands out zero-filled memory without running C++ member initializers, so a default
  // that is not zero has to be set here.
  scenario->target_state = TLX_STATE_PLAYING;
}

namespace {

// An action's scenario, held weakly: a timer of an asynchronous action may
// fire after its scenario is gone.
constexpr const char *kScenarioKey = "tlx-qa-scenario";

void free_weak_ref(gpointer ref) {
  g_weak_ref_clear(static_cast<GWeakRef *>(ref));
  g_free(ref);
}

// The weak reference sits on the heap because GLib tracks a GWeakRef by its address, which must
// not change. A strong one would form a cycle, as the scenario owns its actions.
void set_action_scenario(TlxQaAction *action, TlxQaScenario *scenario) {
  auto *ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, scenario);
  g_object_set_data_full(G_OBJECT(action), kScenarioKey, ref, free_weak_ref);
}

GQuark execution_error() { return g_quark_from_static_string(TLX_QA_ISSUE_SCENARIO_EXECUTION_ERROR); }

// Reads a double or an integer number of seconds; out is left alone if the field is neither. A
// negative value means no time. Adding 0.5 before the cast rounds to the nearest unit instead of
// cutting off: 1.5 gives one and a half times TLX_SECOND, and an integer 2 gives twice TLX_SECOND.
bool seconds_field(const TlxStructure *s, const char *field, TlxClockTime *out) {
  gdouble seconds = 0;
  gint whole = 0;
  if (tlx_structure_get_double(s, field, &seconds)) {
  } else if (tlx_structure_get_int(s, field, &whole)) {
    seconds = whole;
  } else {
    return false;
  }
  *out = seconds < 0 ? TLX_CLOCK_TIME_NONE : static_cast<TlxClockTime>(seconds * TLX_SECOND + 0.5);
  return true;
}

// An action whose type is unknown or that lacks a mandatory parameter
// would make the run meaningless: the run stops here, with the reason.
void check_action(TlxQaScenario *scenario, const gchar *path, const TlxStructure *s) {
  const gchar *name = tlx_structure_get_name(s);
  auto type = qa_find_action_type(name);
  // tlx_qa_abort exits the process, so type is set whenever the code below is reached. The report
  // goes first so that the runner and its listeners get it before the exit.
  if (!type) {
    tlx_qa_report(TLX_QA_REPORTER(scenario), execution_error(), "unknown action type '%s'", name);
    tlx_qa_abort("Scenario %s: unknown action type '%s'", path, name);
  }
  for (const auto &p : type->parameters) {
    if (p.mandatory && !tlx_structure_has_field(s, p.name.c_str())) {
      tlx_qa_report(TLX_QA_REPORTER(scenario), execution_error(), "action '%s' lacks its mandatory parameter '%s'",
                    name, p.name.c_str());
      tlx_qa_abort("Scenario %s: action '%s' lacks its mandatory parameter '%s'", path, name, p.name.c_str());
    }
  }
}

// Turns each logical line into the description or an action, in text order. On a line that does
// not parse it returns false with error set; what was read so far belongs to the scenario and is
// freed with it.
bool parse_scenario(TlxQaScenario *scenario, const gchar *path, const gchar *text, GError **error) {
  for (const std::string &line : qa_logical_lines(text)) {
    TlxStructure *s = tlx_structure_from_string(line.c_str(), nullptr);
    if (s == nullptr) {
      g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "can not parse the line '%s'", line.c_str());
      return false;
    }
    const gchar *name = tlx_structure_get_name(s);
    // A description counts only as the very first entry. A second "meta" line, or one after an
    // action, goes on to check_action and is treated as an action of that name.
    if (scenario->description == nullptr && scenario->actions->len == 0 &&
        (g_strcmp0(name, "meta") == 0 || g_strcmp0(name, "description") == 0)) {
      scenario->description = s;
      continue;
    }
    check_action(scenario, path, s);
    auto *action = TLX_QA_ACTION(g_object_new(TLX_QA_TYPE_ACTION, nullptr));
    action->structure = s;
    // Taken from the structure the action owns and not freed separately in finalize, so the
    // structure must stay in place as long as the action does.
    action->type = tlx_structure_get_name(s);
    seconds_field(s, "playback-time", &action->playback_time);
    g_ptr_array_add(scenario->actions, action);
  }
  if (scenario->description == nullptr) scenario->description = tlx_structure_new_empty("meta");
  return true;
}

// Asks for NULL with a message on the pipeline and leaves the state change to whoever handles it.
// Setting ended first means at most one request is posted, however many end rules apply.
void request_null(TlxQaScenario *scenario) {
  if (scenario->ended) return;
  scenario->ended = true;
  g_autoptr(TlxElement) pipeline = tlx_qa_scenario_get_pipeline(scenario);
  if (pipeline != nullptr)
    tlx_element_post_message(pipeline, tlx_message_new_request_state(TLX_OBJECT(scenario), TLX_STATE_NULL));
}

// Whether the pipeline is where the action may run: past its time, or
// settled in PAUSED or PLAYING for an action without one.
bool action_is_due(TlxQaScenario *scenario, TlxElement *pipeline, TlxQaAction *action) {
  // A scenario that handles states itself may have to run an action to get the pipeline started,
  // so waiting for PAUSED here could block it for good.
  if (tlx_qa_scenario_handles_states(scenario) && !TLX_CLOCK_TIME_IS_VALID(action->playback_time)) return true;
  TlxState state = TLX_STATE_VOID_PENDING, pending = TLX_STATE_VOID_PENDING;
  // The zero timeout keeps the main context from blocking: a state change still under way shows up
  // as pending and the action is tried again on a later tick.
  tlx_element_get_state(pipeline, &state, &pending, 0);
  if (state < TLX_STATE_PAUSED || pending != TLX_STATE_VOID_PENDING) return false;
  if (!TLX_CLOCK_TIME_IS_VALID(action->playback_time)) return true;
  // The sign is tested before the cast below, since -1 as an unsigned time would be past every
  // playback time.
  gint64 position = -1;
  return tlx_element_query_position(pipeline, TLX_FORMAT_TIME, &position) && position >= 0 &&
         static_cast<TlxClockTime>(position) >= action->playback_time;
}

void execute(TlxQaScenario *scenario, TlxQaAction *action) {
  // check_action has already stopped the load for unknown types, so the result is used without a
  // test.
  auto type = qa_find_action_type(action->type);
  g_autofree gchar *text = tlx_structure_to_string(action->structure);
  tlx_qa_printf(nullptr, "Executing %s\n", text);
  gint ret = type->function(scenario, action);
  if (ret == TLX_QA_EXECUTE_ACTION_ERROR)
    tlx_qa_report(TLX_QA_REPORTER(scenario), execution_error(), "could not execute %s", text);
  // Just an ASYNC result holds back the next action; an error is reported and the run goes on. An
  // asynchronous action must call tlx_qa_action_set_done after its function has returned, because
  // this assignment would overwrite an earlier call.
  scenario->waiting = ret == TLX_QA_EXECUTE_ACTION_ASYNC;
}

void report_not_ended(TlxQaScenario *scenario) {
  // next is the first action not yet started: with 5 actions and next at 3, 2 are left and the one
  // at index 3 is named.
  guint left = scenario->actions->len - scenario->next;
  if (left == 0) return;
  tlx_qa_report(TLX_QA_REPORTER(scenario), g_quark_from_static_string(TLX_QA_ISSUE_SCENARIO_NOT_ENDED),
                "%u action(s) left, the first: %s", left,
                TLX_QA_ACTION(scenario->actions->pdata[scenario->next])->type);
}

// The end rules: a "stop" (in its action), an error on the bus, or the
// end of the stream once the actions are done (or can no longer come due).
gboolean on_tick(gpointer data) {
  auto *scenario = TLX_QA_SCENARIO(data);
  g_autoptr(TlxElement) pipeline = tlx_qa_scenario_get_pipeline(scenario);
  if (pipeline == nullptr || scenario->ended) {
    // Returning G_SOURCE_REMOVE destroys the source, so its id is forgotten here to keep dispose
    // from removing it again.
    scenario->tick = 0;
    return G_SOURCE_REMOVE;
  }
  if (g_atomic_int_get(&scenario->error_seen)) {
    // The source stays for one more round; the next tick finds ended set and removes it.
    request_null(scenario);
    return G_SOURCE_CONTINUE;
  }
  // Several due actions can run in one tick. They run in the order of the list, not of their
  // times: with times 5 and 2, the second waits until position 5 has let the first one run.
  while (!scenario->waiting && !scenario->ended && scenario->next < scenario->actions->len) {
    auto *action = TLX_QA_ACTION(scenario->actions->pdata[scenario->next]);
    if (!action_is_due(scenario, pipeline, action)) break;
    // Moved on before the call, so the action being run no longer counts as left and can not be
    // started twice.
    ++scenario->next;
    execute(scenario, action);
  }
  // Checked after the loop, so actions that are due by now still run before the end. An
  // asynchronous action holds the end back until it is done.
  if (!scenario->waiting && g_atomic_int_get(&scenario->eos_seen)) {
    report_not_ended(scenario);
    request_null(scenario);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

// The structure stays the scenario's; callers must not free it.
TlxStructure *tlx_qa_scenario_get_description(TlxQaScenario *scenario) {
  g_return_val_if_fail(TLX_QA_IS_SCENARIO(scenario), nullptr);
  return scenario->description;
}

// Returns a new reference to be dropped by the caller, or NULL once the pipeline is gone.
TlxElement *tlx_qa_scenario_get_pipeline(TlxQaScenario *scenario) {
  g_return_val_if_fail(TLX_QA_IS_SCENARIO(scenario), nullptr);
  return static_cast<TlxElement *>(g_weak_ref_get(&scenario->pipeline));
}

gint tlx_qa_scenario_get_target_state(TlxQaScenario *scenario) {
  g_return_val_if_fail(TLX_QA_IS_SCENARIO(scenario), TLX_STATE_PLAYING);
  return scenario->target_state;
}

// Just records the state for those who ask; the pipeline is not touched.
void qa_scenario_set_target_state(TlxQaScenario *scenario, TlxState state) { scenario->target_state = state; }

gboolean tlx_qa_scenario_handles_states(TlxQaScenario *scenario) {
  g_return_val_if_fail(TLX_QA_IS_SCENARIO(scenario), FALSE);
  gboolean handles = FALSE;
  tlx_structure_get_boolean(scenario->description, "handles-states", &handles);
  return handles;
}

void tlx_qa_action_set_done(TlxQaAction *action) {
  g_return_if_fail(TLX_QA_IS_ACTION(action));
  // The next tick then carries on with the list; if the scenario is gone there is nothing to do.
  // waiting is a plain bool, so this belongs on the thread that runs on_tick.
  if (g_autoptr(TlxQaScenario) scenario = qa_action_get_scenario(action)) scenario->waiting = false;
}

// Returns a new reference, or NULL if the scenario is gone or the action has not been linked to
// one yet.
TlxQaScenario *qa_action_get_scenario(TlxQaAction *action) {
  auto *ref = static_cast<GWeakRef *>(g_object_get_data(G_OBJECT(action), kScenarioKey));
  return ref ? static_cast<TlxQaScenario *>(g_weak_ref_get(ref)) : nullptr;
}

void qa_scenario_end(TlxQaScenario *scenario) { request_null(scenario); }

// Runs the leading actions that need neither a time nor preroll, without looking at the pipeline's
// state. It stops at the first that does, even if later ones would qualify, to keep the order;
// on_tick takes over from there.
void qa_scenario_pipeline_ready(TlxQaScenario *scenario) {
  if (tlx_qa_scenario_handles_states(scenario)) return;
  while (!scenario->waiting && !scenario->ended && scenario->next < scenario->actions->len) {
    auto *action = TLX_QA_ACTION(scenario->actions->pdata[scenario->next]);
    if (TLX_CLOCK_TIME_IS_VALID(action->playback_time)) return;
    auto type = qa_find_action_type(action->type);
    if (!type || (type->flags & TLX_QA_ACTION_TYPE_NEEDS_PREROLL)) return;
    ++scenario->next;
    execute(scenario, action);
  }
}

// May run on a streaming thread, so it just raises atomic flags and leaves the reaction to
// on_tick.
void qa_scenario_note_message(TlxQaScenario *scenario, TlxMessage *message) {
  if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_EOS) g_atomic_int_set(&scenario->eos_seen, 1);
  if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_ERROR) g_atomic_int_set(&scenario->error_seen, 1);
}

TlxQaScenario *qa_scenario_new_from_text(TlxQaRunner *runner, TlxElement *pipeline, const gchar *name,
                                         const gchar *text, GError **error) {
  qa_ensure_init();
  auto *scenario = TLX_QA_SCENARIO(g_object_ref_sink(g_object_new(TLX_QA_TYPE_SCENARIO, "name", name, nullptr)));
  // Runner and name are set before parsing, so that a fault found by check_action reaches the
  // runner under the scenario's name.
  tlx_qa_reporter_set_runner(TLX_QA_REPORTER(scenario), runner);
  tlx_qa_reporter_set_name(TLX_QA_REPORTER(scenario), name);
  g_weak_ref_set(&scenario->pipeline, pipeline);
  if (!parse_scenario(scenario, name, text, error)) {
    g_object_unref(scenario);
    return nullptr;
  }
  for (guint i = 0; i < scenario->actions->len; ++i)
    set_action_scenario(TLX_QA_ACTION(scenario->actions->pdata[i]), scenario);
  // Started last, so a failed load leaves no source behind. The actions advance only while the
  // default main context is being run, about every 20 milliseconds.
  scenario->tick = g_timeout_add(20, on_tick, scenario);
  return scenario;
}

TlxQaScenario *tlx_qa_scenario_new_from_file(TlxQaRunner *runner, TlxElement *pipeline, const gchar *path,
                                             GError **error) {
  g_autofree gchar *text = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, error)) return nullptr;
  g_autofree gchar *base = g_path_get_basename(path);
  return qa_scenario_new_from_text(runner, pipeline, base, text, error);
}

// A name with a slash or the suffix is taken as a path and not searched for. A bare "seek" is
// tried as seek.scenario in TLX_QA_SCENARIO_DIR, then in the current directory. The caller frees
// the result; NULL means no regular file was found.
gchar *tlx_qa_scenario_find(const gchar *name) {
  if (strchr(name, '/') != nullptr || g_str_has_suffix(name, ".scenario"))
    return g_file_test(name, G_FILE_TEST_IS_REGULAR) ? g_strdup(name) : nullptr;
  g_autofree gchar *file = g_strconcat(name, ".scenario", nullptr);
  for (const gchar *dir : {TLX_QA_SCENARIO_DIR, "."}) {
    g_autofree gchar *path = g_build_filename(dir, file, nullptr);
    if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) return g_steal_pointer(&path);
  }
  return nullptr;
}

// TLX_QA_SCENARIO: "name-or-path[->pipeline-glob]" entries joined by ":".
TlxQaScenario *qa_scenario_attach_from_env(TlxQaRunner *runner, TlxElement *pipeline) {
  // A test file's inline actions drive the first pipeline monitored after it was loaded.
  if (g_autofree gchar *inline_text = qa_take_test_file_actions()) {
    g_autoptr(GError) error = nullptr;
    TlxQaScenario *scenario = qa_scenario_new_from_text(runner, pipeline, "test-file", inline_text, &error);
    if (scenario == nullptr) tlx_qa_abort("Could not load the test file's actions: %s", error->message);
    return scenario;
  }
  // The variable is read only when there are no inline actions. For example, "a->video*:b" loads a
  // for pipelines whose name matches video* and b for any pipeline. Since ":" separates entries, a
  // path in it can not contain one.
  const gchar *env = g_getenv("TLX_QA_SCENARIO");
  if (env == nullptr || *env == '\0') return nullptr;
  // The chosen scenario's reference goes to the caller; the rest belong to the pipeline, keyed by
  // path, and end with it. All of them have their timers running already, so a further ordinary
  // scenario also runs.
  TlxQaScenario *chosen = nullptr;
  g_auto(GStrv) entries = g_strsplit(env, ":", -1);
  for (gchar **entry = entries; *entry != nullptr; ++entry) {
    if (**entry == '\0') continue;
    g_auto(GStrv) parts = g_strsplit(*entry, "->", 2);
    if (parts[1] != nullptr && !g_pattern_match_simple(parts[1], TLX_OBJECT_NAME(pipeline))) continue;
    g_autofree gchar *path = tlx_qa_scenario_find(parts[0]);
    if (path == nullptr) tlx_qa_abort("Could not find scenario %s", parts[0]);
    g_autoptr(GError) error = nullptr;
    TlxQaScenario *scenario = tlx_qa_scenario_new_from_file(runner, pipeline, path, &error);
    if (scenario == nullptr) tlx_qa_abort("Could not load scenario %s: %s", path, error->message);
    gboolean is_config = FALSE;
    tlx_structure_get_boolean(scenario->description, "is-config", &is_config);
    // A config scenario's actions run alongside; the first other one is the pipeline's scenario.
    if (!is_config && chosen == nullptr)
      chosen = scenario;
    else
      g_object_set_data_full(G_OBJECT(pipeline), g_intern_string(path), scenario, g_object_unref);
  }
  return chosen;
}
