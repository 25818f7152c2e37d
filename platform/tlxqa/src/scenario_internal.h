// What the monitors and the built-in actions reach in a scenario.
#pragma once

#include <tlx/qa/scenario.h>

void qa_scenario_set_target_state(TlxQaScenario *scenario, TlxState state);
// Asks the application to stop the pipeline (a request for NULL from the scenario).
void qa_scenario_end(TlxQaScenario *scenario);
// Called from the pipeline monitor for each message on the bus (any thread).
void qa_scenario_note_message(TlxQaScenario *scenario, TlxMessage *message);
// The scenario TLX_QA_SCENARIO names for this pipeline (a full reference), or NULL.
TlxQaScenario *qa_scenario_attach_from_env(TlxQaRunner *runner, TlxElement *pipeline);
