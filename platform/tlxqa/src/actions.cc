// The built-in actions: seek, pause, play, stop, eos, wait, set-property
// and set-state.
#include <tlx/bin.h>
#include <tlx/event.h>
#include <tlx/utils.h>
#include <tlx/value.h>

#include "action_types.h"
#include "scenario_internal.h"

namespace {


// Implements the built-in scenario actions and registers them in the action type table. Entries
// that act on the pipeline go through with_pipeline, which holds a reference to it while the body
// runs; wait does not need one. A body reads its arguments from the action's structure and returns
// a result code. The state changes made here pass through set_state, so that the scenario's target
// state moves with the pipeline. Timed actions return ASYNC and finish in a timeout that calls
// tlx_qa_action_set_done.
TlxClockTime seconds(const TlxStructure *s, const char *field, TlxClockTime fallback) {
  gdouble value = 0;
  gint whole = 0;
  // A double is tried first, then an int, so 5.0 and 5 both mean five seconds. Adding 0.5 rounds
  // to the nearest unit, since the cast alone would cut off a product that lands just below a
  // whole number.
  if (tlx_structure_get_double(s, field, &value)) return static_cast<TlxClockTime>(value * TLX_SECOND + 0.5);
  if (tlx_structure_get_int(s, field, &whole)) return static_cast<TlxClockTime>(whole) * TLX_SECOND;
  // A field that is missing or of another type ends here, so each caller decides what absence
  // means.
  return fallback;
}

// "flush+accurate" and the like, by the seek flags' nicks.
guint seek_flags(const TlxStructure *s) {
  const gchar *text = tlx_structure_get_string(s, "flags");
  if (text == nullptr) return TLX_SEEK_FLAG_FLUSH;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, tlx_seek_flags_get_type());
  // Text that does not parse gives the same plain flush as a missing field; it does not fail the
  // action.
  guint flags = tlx_value_deserialize(&value, text) ? g_value_get_flags(&value) : static_cast<guint>(TLX_SEEK_FLAG_FLUSH);
  g_value_unset(&value);
  return flags;
}

gint with_pipeline(TlxQaScenario *scenario, TlxQaAction *action, gint (*body)(TlxQaScenario *, TlxQaAction *, TlxElement *)) {
  g_autoptr(TlxElement) pipeline = tlx_qa_scenario_get_pipeline(scenario);
  if (pipeline == nullptr) {
    tlx_qa_report(TLX_QA_REPORTER(scenario), g_quark_from_static_string(TLX_QA_ISSUE_SCENARIO_EXECUTION_ERROR),
                  "Can't execute a '%s' action after the pipeline has been destroyed.", action->type);
    // The report was made just above, so the answer is ERROR_REPORTED and not plain ERROR.
    return TLX_QA_EXECUTE_ACTION_ERROR_REPORTED;
  }
  return body(scenario, action, pipeline);
}

gint set_state(TlxQaScenario *scenario, TlxElement *pipeline, TlxState state) {
  // The target is stored before the element is asked, so whatever reads it during the change
  // already sees the new state. It stays stored when the change fails.
  qa_scenario_set_target_state(scenario, state);
  // Only FAILURE is an error. A change still in progress gives OK, so the action does not wait for
  // it to complete.
  return tlx_element_set_state(pipeline, state) == TLX_STATE_CHANGE_FAILURE ? TLX_QA_EXECUTE_ACTION_ERROR
                                                                             : TLX_QA_EXECUTE_ACTION_OK;
}

gint do_seek(TlxQaScenario *, TlxQaAction *action, TlxElement *pipeline) {
  const TlxStructure *s = action->structure;
  gdouble rate = 1.0;
  tlx_structure_get_double(s, "rate", &rate);
  TlxClockTime start = seconds(s, "start", 0);
  TlxClockTime stop = seconds(s, "stop", TLX_CLOCK_TIME_NONE);
  // Without a stop field the seek carries type NONE and -1; a stop of 2.0 carries type SET and two
  // seconds as the position.
  gboolean done = tlx_element_seek(pipeline, rate, TLX_FORMAT_TIME, seek_flags(s), TLX_SEEK_TYPE_SET,
                                   static_cast<gint64>(start), TLX_CLOCK_TIME_IS_VALID(stop) ? TLX_SEEK_TYPE_SET : TLX_SEEK_TYPE_NONE,
                                   TLX_CLOCK_TIME_IS_VALID(stop) ? static_cast<gint64>(stop) : -1);
  return done ? TLX_QA_EXECUTE_ACTION_OK : TLX_QA_EXECUTE_ACTION_ERROR;
}

// An asynchronous action that ends after its "duration", then runs then.
gint after_duration(TlxQaAction *action, void (*then)(TlxQaAction *)) {
  // A missing duration counts as 0: the action then ends from the main loop, not within this call.
  TlxClockTime duration = seconds(action->structure, "duration", 0);
  struct Later {
    TlxQaAction *action;
    void (*then)(TlxQaAction *);
  };
  // The reference keeps the action alive until the timeout is over. It is dropped in the destroy
  // function, which GLib also runs when the source is removed before it fires.
  auto *later = new Later{TLX_QA_ACTION(g_object_ref(action)), then};
  // The timeout is attached to the default main context, so it needs a loop running there. The
  // division drops parts of a millisecond: 2.5 seconds gives 2500, and 0.0015 seconds gives 1.
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(duration / TLX_MSECOND), [](gpointer data) -> gboolean {
    auto *l = static_cast<Later *>(data);
    // The follow-up runs before the action is marked done, so the pipeline has been asked to play
    // again before the action counts as ended.
    if (l->then) l->then(l->action);
    tlx_qa_action_set_done(l->action);
    return G_SOURCE_REMOVE;
  }, later, [](gpointer data) {
    auto *l = static_cast<Later *>(data);
    g_object_unref(l->action);
    delete l;
  });
  return TLX_QA_EXECUTE_ACTION_ASYNC;
}

void resume_playing(TlxQaAction *action) {
  // Scenario and pipeline are looked up again because either may have gone while the timeout was
  // pending; then nothing is resumed.
  g_autoptr(TlxQaScenario) scenario = qa_action_get_scenario(action);
  g_autoptr(TlxElement) pipeline = scenario ? tlx_qa_scenario_get_pipeline(scenario) : nullptr;
  if (pipeline != nullptr) set_state(scenario, pipeline, TLX_STATE_PLAYING);
}

gint do_pause(TlxQaScenario *scenario, TlxQaAction *action, TlxElement *pipeline) {
  gint ret = set_state(scenario, pipeline, TLX_STATE_PAUSED);
  // A failed pause returns at once and starts no timer. Without a duration the pipeline stays
  // paused; with 0.5 the action stays open and playing resumes after 500 ms.
  if (ret != TLX_QA_EXECUTE_ACTION_OK || !tlx_structure_has_field(action->structure, "duration")) return ret;
  return after_duration(action, resume_playing);
}

gint do_play(TlxQaScenario *scenario, TlxQaAction *, TlxElement *pipeline) {
  return set_state(scenario, pipeline, TLX_STATE_PLAYING);
}

gint do_stop(TlxQaScenario *scenario, TlxQaAction *, TlxElement *) {
  // The target becomes NULL before the scenario is ended, so code run by the ending finds it
  // already set. The pipeline's own state is not changed here.
  qa_scenario_set_target_state(scenario, TLX_STATE_NULL);
  qa_scenario_end(scenario);
  return TLX_QA_EXECUTE_ACTION_OK;
}

gint do_eos(TlxQaScenario *, TlxQaAction *, TlxElement *pipeline) {
  // OK means that the event was accepted, not that the stream has reached its end.
  return tlx_element_send_event(pipeline, tlx_event_new_eos()) ? TLX_QA_EXECUTE_ACTION_OK : TLX_QA_EXECUTE_ACTION_ERROR;
}

gint do_set_state(TlxQaScenario *scenario, TlxQaAction *action, TlxElement *pipeline) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, TLX_TYPE_STATE);
  const gchar *text = tlx_structure_get_string(action->structure, "state");
  gboolean parsed = text != nullptr && tlx_value_deserialize(&value, text);
  // The state is read before the value is unset. VOID_PENDING is only a filler: without a parsed
  // state the function returns before using it.
  TlxState state = parsed ? static_cast<TlxState>(g_value_get_enum(&value)) : TLX_STATE_VOID_PENDING;
  g_value_unset(&value);
  if (!parsed) return TLX_QA_EXECUTE_ACTION_ERROR;
  return set_state(scenario, pipeline, state);
}

gint do_set_property(TlxQaScenario *, TlxQaAction *action, TlxElement *pipeline) {
  const TlxStructure *s = action->structure;
  const gchar *target_name = tlx_structure_get_string(s, "target-element-name");
  const gchar *property = tlx_structure_get_string(s, "property-name");
  const GValue *value = tlx_structure_get_value(s, "property-value");
  g_autoptr(TlxElement) target = TLX_IS_BIN(pipeline) ? tlx_bin_get_by_name(TLX_BIN(pipeline), target_name) : nullptr;
  if (target == nullptr || property == nullptr || value == nullptr) return TLX_QA_EXECUTE_ACTION_ERROR;
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(target), property);
  if (pspec == nullptr) return TLX_QA_EXECUTE_ACTION_ERROR;
  // Text for a property of another type is parsed according to that property, so "true" can set a
  // boolean. A string property takes the transform path below.
  if (G_VALUE_HOLDS_STRING(value) && pspec->value_type != G_TYPE_STRING) {
    tlx_util_set_object_arg(G_OBJECT(target), property, g_value_get_string(value));
    return TLX_QA_EXECUTE_ACTION_OK;
  }
  GValue converted = G_VALUE_INIT;
  g_value_init(&converted, pspec->value_type);
  // Converts between types GLib can transform, such as int 5 to 5.0 for a double property. When it
  // has no such transform, the property is left alone and the action fails.
  gboolean ok = g_value_transform(value, &converted);
  if (ok) g_object_set_property(G_OBJECT(target), property, &converted);
  g_value_unset(&converted);
  return ok ? TLX_QA_EXECUTE_ACTION_OK : TLX_QA_EXECUTE_ACTION_ERROR;
}

// The lambda captures nothing, which lets it convert to the plain function pointer that
// registration takes; body must therefore name a function, not a local variable.
#define WITH_PIPELINE(body) \
  [](TlxQaScenario *s, TlxQaAction *a) -> gint { return with_pipeline(s, a, body); }

// The empty last entry ends the table for the registration loop. The default texts do not feed
// do_seek or seek_flags, which hold their own fallbacks, so change both together.
const TlxQaActionParameter kSeekParameters[] = {
    {"start", "The position to seek to, in seconds", TRUE, "double or int", nullptr, nullptr, {}},
    {"flags", "The seek flags, as \"flush+accurate\"", FALSE, "string", nullptr, "flush", {}},
    {"rate", "The playback rate", FALSE, "double", nullptr, "1.0", {}},
    {"stop", "The position to stop at, in seconds", FALSE, "double or int", nullptr, nullptr, {}},
    {},
};
const TlxQaActionParameter kDurationParameter[] = {
    {"duration", "How long, in seconds", FALSE, "double or int", nullptr, "0", {}},
    {},
};
const TlxQaActionParameter kWaitParameters[] = {
    {"duration", "How long to wait, in seconds", TRUE, "double or int", nullptr, nullptr, {}},
    {},
};
const TlxQaActionParameter kSetStateParameters[] = {
    {"state", "The state: null, ready, paused or playing", TRUE, "string", nullptr, nullptr, {}},
    {},
};
const TlxQaActionParameter kSetPropertyParameters[] = {
    {"target-element-name", "The name of the element to change", TRUE, "string", nullptr, nullptr, {}},
    {"property-name", "The property to set", TRUE, "string", nullptr, nullptr, {}},
    {"property-value", "The value, as its text or a typed value", TRUE, "any", nullptr, nullptr, {}},
    {},
};

}  // namespace

void qa_ensure_action_types() {
  static gsize done = 0;
  // One thread registers while others arriving here wait, so none goes on with a half-filled
  // table.
  if (!g_once_init_enter(&done)) return;
  const char *core = "core";
  // The built-ins act on a running pipeline: they keep to their turn after preroll.
  const guint kBuiltin = TLX_QA_ACTION_TYPE_NEEDS_PREROLL;
  tlx_qa_register_action_type("seek", core, WITH_PIPELINE(do_seek), kSeekParameters,
                              "Seeks the pipeline to a position.", kBuiltin);
  tlx_qa_register_action_type("pause", core, WITH_PIPELINE(do_pause), kDurationParameter,
                              "Pauses the pipeline; with a duration, plays again after it.", kBuiltin);
  tlx_qa_register_action_type("play", core, WITH_PIPELINE(do_play), nullptr, "Sets the pipeline to PLAYING.", kBuiltin);
  tlx_qa_register_action_type("stop", core, WITH_PIPELINE(do_stop), nullptr,
                              "Ends the scenario: asks the application to set the pipeline to NULL.", kBuiltin);
  tlx_qa_register_action_type("eos", core, WITH_PIPELINE(do_eos), nullptr,
                              "Sends an end-of-stream event to the pipeline.", kBuiltin);
  // Registered without WITH_PIPELINE, so it still waits when the pipeline is gone. The null
  // follow-up means that only time passes.
  tlx_qa_register_action_type("wait", core, [](TlxQaScenario *, TlxQaAction *a) -> gint {
    return after_duration(a, nullptr);
  }, kWaitParameters, "Waits before the next action.", kBuiltin);
  tlx_qa_register_action_type("set-state", core, WITH_PIPELINE(do_set_state), kSetStateParameters,
                              "Sets the pipeline to a state.", kBuiltin);
  tlx_qa_register_action_type("set-property", core, WITH_PIPELINE(do_set_property), kSetPropertyParameters,
                              "Sets a property of an element of the pipeline.", kBuiltin);
  // This must follow the last registration, because it releases the waiting threads. Registration
  // must not call back into this function, or it would wait for itself.
  g_once_init_leave(&done, 1);
}
