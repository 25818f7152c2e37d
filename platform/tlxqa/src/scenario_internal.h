// What the monitors and the built-in actions reach in a scenario.
#pragma once

#include <tlx/qa/scenario.h>

void qa_scenario_set_target_state(TlxQaScenario *scenario, TlxState state);
// Asks the application to stop the pipeline (a request for NULL from the scenario).
void qa_scenario_end(TlxQaScenario *scenario);
// Called once the pipeline is READY, on the thread that set the state:
// runs the opening actions that need no preroll.
void qa_scenario_pipeline_ready(TlxQaScenario *scenario);
// Called from the pipeline monitor for each message on the bus (any thread).
void qa_scenario_note_message(TlxQaScenario *scenario, TlxMessage *message);
// The scenario TLX_QA_SCENARIO names for this pipeline (a full reference), or NULL.
TlxQaScenario *qa_scenario_attach_from_env(TlxQaRunner *runner, TlxElement *pipeline);
TlxQaScenario *qa_scenario_new_from_text(TlxQaRunner *runner, TlxElement *pipeline, const gchar *name,
                                         const gchar *text, GError **error);
// The loaded test file's inline actions, "$(name)" expanded from the
// globals, as a scenario text (new, once), or NULL.
gchar *qa_take_test_file_actions();
// The scenario of an action (a new reference), or NULL once it is gone.
TlxQaScenario *qa_action_get_scenario(TlxQaAction *action);
