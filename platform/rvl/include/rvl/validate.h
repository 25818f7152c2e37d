// Scenario actions that edit the timeline of the editing pipeline under
// test: add-layer, remove-layer, add-clip, remove-clip, edit-clip, commit
// and serialize-project.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Registers the actions with the validation library (again: replaces them).
void rvl_validate_register_action_types(void);

G_END_DECLS
