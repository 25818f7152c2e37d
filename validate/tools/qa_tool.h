// What the validation tools share: their UTF-8 command line, option
// parsing with the common error text, and the scenario environment.
#pragma once

#include <glib.h>

namespace qa_tool {

// The program's words in UTF-8 (a new vector; g_strfreev it).
gchar **utf8_command_line(int argc, char **argv);
// Parses the options; on failure prints "Error initializing: %s\n" to
// standard error, frees the context and returns false.
bool parse_options(GOptionContext *context, int *argc, char ***argv);
// TLX_QA_SCENARIO from the scenario and configs options ("scenario:configs",
// either alone, or left as it is when both are NULL).
void set_scenario_environment(const gchar *scenario, const gchar *configs);

}  // namespace qa_tool
