// Initialisation: the framework's option group, the init calls, version and
// shut-down.
#include <tlx/init.h>

#include <tlx/debug.h>

#include "core/init_internal.h"
#include "registry/registry_internal.h"

// Brings the framework up once, either through tlx_init and tlx_init_check or through an
// application's own parser that includes the option group. Both routes end in init_post, which
// GLib calls after the options are parsed and which runs finish_init under init_lock. By then the
// parser has filled init_options and the settings below, which must be in place before the
// registry starts. tlx_deinit clears the initialized flag, so a later init goes through the steps
// again.
gchar *_tlx_executable_path = nullptr;
gboolean _tlx_disable_registry_cache = FALSE;
gboolean _tlx_disable_registry_update = FALSE;
gboolean _tlx_disable_registry_fork = FALSE;
gchar *_tlx_plugin_path_option = nullptr;

namespace {

// A GMutex with static storage needs no g_mutex_init. It guards initialized and is held for the
// whole of finish_init.
GMutex init_lock;
gboolean initialized = FALSE;

// Option values, applied by the post-parse hook.
struct InitOptions {
  // The parser allocates the three strings; clear_init_options frees them once they are applied.
  gchar *debug_level = nullptr;
  gchar *debug = nullptr;
  gchar *color_mode = nullptr;
  gboolean debug_no_color = FALSE;
  gboolean debug_disable = FALSE;
};
InitOptions init_options;

gboolean env_says_no(const gchar *name) {
  const gchar *value = g_getenv(name);
  // Only "no", in any case, counts; an unset variable or any other value changes nothing.
  return value && g_ascii_strcasecmp(value, "no") == 0;
}

void apply_debug_options() {
  if (init_options.debug_disable) tlx_debug_set_active(FALSE);
  if (init_options.debug_no_color) tlx_debug_set_colored(FALSE);
  // Applied after the no-color flag, so a colour mode has the last word when both are given.
  if (init_options.color_mode) tlx_debug_set_color_mode_from_string(init_options.color_mode);
  if (init_options.debug_level) tlx_debug_set_threshold_from_string(init_options.debug_level, FALSE);
  if (init_options.debug) tlx_debug_set_threshold_from_string(init_options.debug, FALSE);
}

void clear_init_options() {
  // g_clear_pointer also sets the pointer to null, so a second initialisation neither frees nor
  // applies an old string.
  g_clear_pointer(&init_options.debug_level, g_free);
  g_clear_pointer(&init_options.debug, g_free);
  g_clear_pointer(&init_options.color_mode, g_free);
}

gboolean finish_init(GError **error) {
  // Checked again under the lock: two threads can both pass the early test in tlx_init_check, and
  // the second one then stops here with success.
  if (initialized) return TRUE;
  _tlx_debug_init();
  apply_debug_options();
  clear_init_options();
  // The environment can only switch these settings on; it does not undo an option already given.
  if (env_says_no("TLX_REGISTRY_UPDATE")) _tlx_disable_registry_update = TRUE;
  if (env_says_no("TLX_REGISTRY_FORK")) _tlx_disable_registry_fork = TRUE;
  _tlx_types_init();
  // On failure initialized stays FALSE, so a later call tries again from the first step.
  if (!_tlx_registry_startup(error)) return FALSE;
  initialized = TRUE;
  TLX_INFO("initialized the framework, version %d.%d.%d", TLX_VERSION_MAJOR, TLX_VERSION_MINOR, TLX_VERSION_MICRO);
  return TRUE;
}

// Returning FALSE makes the whole option parse fail with this error, which is how it reaches the
// caller of tlx_init_check.
gboolean init_post(GOptionContext *, GOptionGroup *, gpointer, GError **error) {
  g_mutex_lock(&init_lock);
  gboolean ok = finish_init(error);
  g_mutex_unlock(&init_lock);
  return ok;
}

// The translation domain of the option help texts.
constexpr const char kTranslationDomain[] = "telixa-1.0";

GOptionEntry *option_entries() {
  // The entries point at globals because the parser writes the values after this function has
  // returned. The entry with a null name ends the list.
  static GOptionEntry entries[] = {
      {"tlx-debug-level", 0, 0, G_OPTION_ARG_STRING, &init_options.debug_level,
       "Default debug level from 1 (only error) to 9 (anything) or 0 for no output", "LEVEL"},
      {"tlx-debug", 0, 0, G_OPTION_ARG_STRING, &init_options.debug,
       "Comma-separated list of category_name:level pairs to set specific levels for the individual categories. "
       "Example: tlxbus:5,pad*:3",
       "LIST"},
      {"tlx-debug-no-color", 0, 0, G_OPTION_ARG_NONE, &init_options.debug_no_color,
       "Disable colored debugging output", nullptr},
      {"tlx-debug-color-mode", 0, 0, G_OPTION_ARG_STRING, &init_options.color_mode,
       "Changes coloring mode of the debug log. Possible modes: off, on, auto, unix", "MODE"},
      {"tlx-debug-disable", 0, 0, G_OPTION_ARG_NONE, &init_options.debug_disable, "Disable debugging", nullptr},
      {"tlx-plugin-path", 0, 0, G_OPTION_ARG_STRING, &_tlx_plugin_path_option,
       "Colon-separated paths containing plugins", "PATHS"},
      {"tlx-disable-registry-update", 0, 0, G_OPTION_ARG_NONE, &_tlx_disable_registry_update,
       "Disable updating the registry", nullptr},
      {"tlx-disable-registry-fork", 0, 0, G_OPTION_ARG_NONE, &_tlx_disable_registry_fork,
       "Disable spawning a helper process while scanning the registry", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  return entries;
}

}  // namespace

// The caller owns the group until it is added to a context, which then frees it.
GOptionGroup *tlx_init_get_option_group(void) {
  GOptionGroup *group = g_option_group_new("tlx", "Telixa Options", "Show Telixa Options", nullptr, nullptr);
  g_option_group_set_parse_hooks(group, nullptr, init_post);
  g_option_group_add_entries(group, option_entries());
  g_option_group_set_translation_domain(group, kTranslationDomain);
  return group;
}

gboolean tlx_init_check(int *argc, char ***argv, GError **error) {
  g_mutex_lock(&init_lock);
  gboolean done = initialized;
  // The lock must be released before parsing: init_post takes it again, and a GMutex is not
  // recursive.
  g_mutex_unlock(&init_lock);
  if (done) return TRUE;
  GOptionContext *context = g_option_context_new("- Telixa initialization");
  // Options of the application are left in argv for its own parser, and so is --help through the
  // next call.
  g_option_context_set_ignore_unknown_options(context, TRUE);
  g_option_context_set_help_enabled(context, FALSE);
  g_option_context_add_group(context, tlx_init_get_option_group());
  // With null arguments an empty command line is parsed, since the parse is what triggers
  // init_post.
  int no_argc = 0;
  char **no_argv = nullptr;
  gboolean ok = g_option_context_parse(context, argc ? argc : &no_argc, argv ? argv : &no_argv, error);
  g_option_context_free(context);
  return ok;
}

// Ends the process on failure; a program that wants to carry on calls tlx_init_check instead.
void tlx_init(int *argc, char ***argv) {
  GError *error = nullptr;
  if (!tlx_init_check(argc, argv, &error)) {
    g_printerr("Could not initialize Telixa: %s\n", error ? error->message : "unknown error occurred");
    g_clear_error(&error);
    exit(1);
  }
}

gboolean tlx_is_initialized(void) {
  // Waits for an initialisation running in another thread, so the answer is never taken halfway
  // through.
  g_mutex_lock(&init_lock);
  gboolean done = initialized;
  g_mutex_unlock(&init_lock);
  return done;
}

void tlx_deinit(void) {
  g_mutex_lock(&init_lock);
  // The registry is shut down only if it was started, so a repeated call does nothing.
  if (initialized) _tlx_registry_shutdown();
  initialized = FALSE;
  g_mutex_unlock(&init_lock);
}

// Each pointer may be null when that part is not wanted.
void tlx_version(guint *major, guint *minor, guint *micro, guint *nano) {
  if (major) *major = TLX_VERSION_MAJOR;
  if (minor) *minor = TLX_VERSION_MINOR;
  if (micro) *micro = TLX_VERSION_MICRO;
  if (nano) *nano = TLX_VERSION_NANO;
}

// The caller frees the string with g_free. The nano number is left out.
gchar *tlx_version_string(void) {
  return g_strdup_printf("Telixa %d.%d.%d", TLX_VERSION_MAJOR, TLX_VERSION_MINOR, TLX_VERSION_MICRO);
}
