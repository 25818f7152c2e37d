// Scenario actions that edit the timeline of the editing pipeline under test.
#include <rvl/validate.h>

void rvl_validate_register_action_types(void) {}
