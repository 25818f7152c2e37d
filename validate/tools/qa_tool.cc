/*
 * Hands the tools a command line they own, parses its options through GLib, and passes the
 * scenario choice on as an environment variable.
 */
#include "qa_tool.h"

namespace qa_tool {

gchar **utf8_command_line(int argc, char **argv) {
#ifdef G_OS_WIN32
  (void)argc;
  (void)argv;
  return g_win32_get_command_line();
#else
  // POSIX words are bytes; the tools run under UTF-8 locales.
  gchar **words = g_new0(gchar *, argc + 1);
  // The array has argc + 1 zeroed slots, so a NULL follows the last copy and g_strfreev knows
  // where to stop.
  for (int i = 0; i < argc; ++i) words[i] = g_strdup(argv[i]);
  return words;
#endif
}

bool parse_options(GOptionContext *context, int *argc, char ***argv) {
  g_autoptr(GError) error = nullptr;
  if (g_option_context_parse(context, argc, argv, &error)) return true;
  g_printerr("Error initializing: %s\n", error->message);
  g_option_context_free(context);
  return false;
}

void set_scenario_environment(const gchar *scenario, const gchar *configs) {
  if (scenario != nullptr) {
    g_autofree gchar *value = configs ? g_strjoin(":", scenario, configs, nullptr) : g_strdup(scenario);
    g_setenv("TLX_QA_SCENARIO", value, TRUE);
  } else if (configs != nullptr) {
    g_setenv("TLX_QA_SCENARIO", configs, TRUE);
  }
}

}  // namespace qa_tool
