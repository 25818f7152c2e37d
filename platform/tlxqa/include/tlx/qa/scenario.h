// Scenarios: text files of structures, one a line ("\" continues a line,
// "#" starts a comment). The first structure, "meta", describes the
// scenario (handles-states, is-config, ignore-eos, summary); each later one
// is an action named by its type, run once the pipeline's position reaches
// its optional "playback-time" (seconds).
#pragma once

#include <tlx/element.h>
#include <tlx/qa/monitor.h>
#include <tlx/structure.h>

G_BEGIN_DECLS

#define TLX_QA_TYPE_ACTION (tlx_qa_action_get_type())
G_DECLARE_FINAL_TYPE(TlxQaAction, tlx_qa_action, TLX_QA, ACTION, GObject)
struct _TlxQaAction {
  GObject parent;
  const gchar *type;        // the action type's name
  TlxStructure *structure;  // the action's line
  TlxClockTime playback_time;  // TLX_CLOCK_TIME_NONE: as soon as it is its turn
  gpointer _reserved[4];
};

#define TLX_QA_TYPE_SCENARIO (tlx_qa_scenario_get_type())
G_DECLARE_FINAL_TYPE(TlxQaScenario, tlx_qa_scenario, TLX_QA, SCENARIO, TlxObject)

// What an action's function answers.
typedef enum {
  TLX_QA_EXECUTE_ACTION_ERROR = 0,
  TLX_QA_EXECUTE_ACTION_OK = 1,
  TLX_QA_EXECUTE_ACTION_ASYNC = 2,  // the action calls tlx_qa_action_set_done later
  TLX_QA_EXECUTE_ACTION_NON_BLOCKING = 3,
  TLX_QA_EXECUTE_ACTION_ERROR_REPORTED = 4,
} TlxQaExecuteActionReturn;

// Action type flags.
typedef enum {
  // Only once the pipeline has prerolled. Other actions without a
  // playback-time that open a scenario (which does not handle the states)
  // run as soon as the pipeline is READY, before any data flows, so that
  // what they set holds from the first buffer.
  TLX_QA_ACTION_TYPE_NEEDS_PREROLL = 1 << 0,
} TlxQaActionTypeFlags;

typedef gint (*TlxQaExecuteAction)(TlxQaScenario *scenario, TlxQaAction *action);

typedef struct {
  const gchar *name;
  const gchar *description;
  gboolean mandatory;
  const gchar *types;
  const gchar *possible_variables;
  const gchar *def;
  gpointer _reserved[4];
} TlxQaActionParameter;

// Registers (or replaces) an action type; parameters end with a zeroed entry.
void tlx_qa_register_action_type(const gchar *type_name, const gchar *implementer_namespace, TlxQaExecuteAction function,
                                 const TlxQaActionParameter *parameters, const gchar *description, guint flags);
// names empty: one line per type; "all": every type's page; else the
// named types' pages. FALSE when a name is unknown.
gboolean tlx_qa_print_action_types(const gchar **names, gint n_names);

// The scenario's first structure (borrowed).
TlxStructure *tlx_qa_scenario_get_description(TlxQaScenario *scenario);
// The pipeline (new reference), or NULL once it is gone.
TlxElement *tlx_qa_scenario_get_pipeline(TlxQaScenario *scenario);
// The state the scenario wants the pipeline in (TLX_STATE_PLAYING unless
// an action paused or stopped it).
gint tlx_qa_scenario_get_target_state(TlxQaScenario *scenario);
gboolean tlx_qa_scenario_handles_states(TlxQaScenario *scenario);
// Ends an asynchronous action.
void tlx_qa_action_set_done(TlxQaAction *action);

// Loads a scenario file for the pipeline of the monitor, checking every
// action against its type. NULL with error when the file can't be read.
TlxQaScenario *tlx_qa_scenario_new_from_file(TlxQaRunner *runner, TlxElement *pipeline, const gchar *path,
                                             GError **error);
// The path a scenario name stands for, or NULL.
gchar *tlx_qa_scenario_find(const gchar *name);

G_END_DECLS
