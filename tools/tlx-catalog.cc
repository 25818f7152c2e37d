// tlx-catalog: prints what the framework's plug-in registry holds (lists of
// features, pages of elements, type finders, tracers and plug-ins, the
// blacklist, URI handlers, install information) and answers whether a
// feature exists, and is new enough, by exit status.
#include <glib.h>
#include <glib/gi18n-lib.h>
#include <glib_win32.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "locale_setup.h"
#include "owners.h"
#include "standard_output.h"
#include "tlx-catalog.h"

namespace {

using namespace tlx::catalog;

// Reads the Windows command line, decides which one listing, page or check was asked for, and
// returns the result as the exit status. main hands the words to run_catalog, which sets up the
// locale, parses the options and turns down combinations that don't fit. An existence check is
// then answered without output, while other requests settle the colours and go to dispatch.
// Sorting, colour and version choices are copied into the shared state(), which the printing
// functions read, so parsing has to finish before anything is printed.
enum class ExitStatus {
  kSuccess = 0,
  kNoSuchFeature = 1,  // existence check: no feature of that name
  kTooOld = 2,         // existence check: the feature's plug-in is older than asked
  kFailure = -1,
};

constexpr const char *kDomain = "telixa-1.0";
constexpr const char *kProgramName = "tlx-catalog";

// What the command line asks for.
struct Options {
  // The flags are gboolean because GLib's option parser stores an int through the pointer it gets;
  // a bool would be too small.
  gboolean print_all = FALSE;
  gboolean print_blacklist = FALSE;
  gboolean print_install_info = FALSE;
  // A switch, not a name: it makes dispatch skip the feature pages and look for a plug-in straight
  // away.
  gboolean plugin_name = FALSE;
  gchar *types = nullptr;
  gboolean exists = FALSE;
  gchar *min_version = nullptr;
  gboolean uri_handlers = FALSE;
  gboolean color = FALSE;  // accepted; the terminal decides
  gboolean colored_output = TRUE;  // cleared by --no-colors
  gboolean print_version = FALSE;
  // The parser allocates both strings. Options has to be passed by pointer or reference, since a
  // copy would free them a second time.
  ~Options() {
    g_free(types);
    g_free(min_version);
  }
};

int status(ExitStatus s) {
  return static_cast<int>(s);
}

// --sort; data is the run's CatalogState, the option group's user data.
gboolean sort_option_parse(const gchar * /*option_name*/, const gchar *value, gpointer data, GError ** /*error*/) {
  CatalogState &state = *static_cast<CatalogState *>(data);
  if (g_strcmp0(value, "name") == 0) {
    state.sort_by_name = true;
    return TRUE;
  }
  if (g_strcmp0(value, "none") == 0) {
    state.sort_by_name = false;
    return TRUE;
  }
  return FALSE;  // GLib's parser reports the failure in its own words
}

// The entries point into *o, so it must stay in place until parsing is done. The empty entry at
// the end marks where the table stops.
std::vector<GOptionEntry> option_entries(Options *o) {
  return {
      {"print-all", 'a', 0, G_OPTION_ARG_NONE, &o->print_all, N_("Print all elements"), nullptr},
      {"print-blacklist", 'b', 0, G_OPTION_ARG_NONE, &o->print_blacklist, N_("Print list of blacklisted files"),
       nullptr},
      {"print-plugin-auto-install-info", '\0', 0, G_OPTION_ARG_NONE, &o->print_install_info,
       N_("Print a machine-parsable list of features the specified plugin or all plugins provide.\n"
          "                                       Useful in connection with external automatic plugin installation "
          "mechanisms"),
       nullptr},
      {"plugin", '\0', 0, G_OPTION_ARG_NONE, &o->plugin_name, N_("List the plugin contents"), nullptr},
      {"types", 't', 0, G_OPTION_ARG_STRING, &o->types,
       N_("A slashes ('/') separated list of types of elements (also known as klass) to list. (unordered)"), nullptr},
      {"exists", '\0', 0, G_OPTION_ARG_NONE, &o->exists, N_("Check if the specified element or plugin exists"),
       nullptr},
      {"atleast-version", '\0', 0, G_OPTION_ARG_STRING, &o->min_version,
       N_("When checking if an element or plugin exists, also check that its version is at least the version "
          "specified"),
       nullptr},
      {"uri-handlers", 'u', 0, G_OPTION_ARG_NONE, &o->uri_handlers,
       N_("Print supported URI schemes, with the elements that implement them"), nullptr},
      {"no-colors", '\0', G_OPTION_FLAG_REVERSE, G_OPTION_ARG_NONE, &o->colored_output,
       N_("Disable colors in output. You can also achieve the same by setting 'TLX_CATALOG_NO_COLORS' environment "
          "variable to any value."),
       nullptr},
      {"sort", '\0', 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(sort_option_parse),
       N_("Sort plugins and features. Sorting keys: name (default), none."), "<sort-key>"},
      {"color", 'C', 0, G_OPTION_ARG_NONE, &o->color, N_("Color output, even when not sending to a tty."), nullptr},
      {"version", '\0', 0, G_OPTION_ARG_NONE, &o->print_version, N_("Print version information and exit"), nullptr},
      {nullptr, '\0', 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
}

void set_up_locale() {
  tlx::tools::set_up_locale(kDomain, TLX_LOCALEDIR, kProgramName);
  g_setenv("G_ENABLE_DIAGNOSTIC", "0", FALSE);
}

// Parses the options (initialising the framework) into options and state;
// the remaining words stay in argv. FALSE after printing why the parse
// failed.
bool parse_options(Options *options, CatalogState &state, gchar ***argv) {
  std::vector<GOptionEntry> entries = option_entries(options);
  g_autoptr(GOptionContext) context = g_option_context_new("[ELEMENT-NAME | PLUGIN-NAME]");
  // The main group carries the state to the --sort callback.
  GOptionGroup *main_group = g_option_group_new(nullptr, nullptr, nullptr, &state, nullptr);
  g_option_group_add_entries(main_group, entries.data());
  g_option_group_set_translation_domain(main_group, kDomain);
  g_option_context_set_main_group(context, main_group);
  g_option_context_add_group(context, tlx_init_get_option_group());
  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse_strv(context, argv, &error)) {
    g_printerr("Error initializing: %s\n", error != nullptr ? error->message : "");
    return false;
  }
  state.colored_output = options->colored_output;
  return true;
}

int print_version() {
  g_print("%s version %d.%d.%d\n", g_get_prgname(), TLX_VERSION_MAJOR, TLX_VERSION_MINOR, TLX_VERSION_MICRO);
  g_autofree gchar *version = tlx_version_string();
  g_print("%s\n", version);
  g_print("%s\n", "Unknown package origin");
  return status(ExitStatus::kSuccess);
}

// The existence check: silent, answered by the status alone.
int check_exists(const char *name, bool check_version, guint major, guint minor, guint micro) {
  g_autoptr(TlxPluginFeature) feature = tlx_registry_lookup_feature(tlx_registry_get(), name);
  if (feature == nullptr) {
    return status(ExitStatus::kNoSuchFeature);
  }
  bool new_enough = !check_version || tlx_plugin_feature_check_version(feature, major, minor, micro);
  return status(new_enough ? ExitStatus::kSuccess : ExitStatus::kTooOld);
}

void decide_colors(CatalogState &state) {
  if (g_getenv("TLX_CATALOG_NO_COLORS") != nullptr) {
    state.colored_output = false;
  }
  if (!(_isatty(fileno(stdout)) && g_log_writer_supports_color(fileno(stdout)))) {
    state.colored_output = false;
  }
}

// A feature page for name, trying element, type finder and tracer in turn:
// 0 after a page, -1 when there is no such feature or its page failed.
int print_feature_page(CatalogState &state, const char *name) {
  struct Kind {
    GType type;
    int (*print)(CatalogState &, TlxPluginFeature *, bool);
  } kinds[] = {
      {TLX_TYPE_ELEMENT_FACTORY, print_element_info},
      {TLX_TYPE_TYPE_FIND_FACTORY, print_typefind_info},
      {TLX_TYPE_TRACER_FACTORY, print_tracer_info},
  };
  for (const Kind &kind : kinds) {
    g_autoptr(TlxPluginFeature) feature = tlx_registry_find_feature(tlx_registry_get(), name, kind.type);
    if (feature != nullptr) {
      return kind.print(state, feature, false);
    }
  }
  return -1;
}

int print_plugin_page(CatalogState &state, const char *name, bool install_info) {
  g_autoptr(TlxPlugin) plugin = tlx_registry_find_plugin(tlx_registry_get(), name);
  if (plugin == nullptr) {
    // The word names a plug-in file: loading it is what was asked for.
    if (!g_file_test(name, G_FILE_TEST_EXISTS)) {
      g_printerr(_("No such element or plugin '%s'\n"), name);
      return status(ExitStatus::kFailure);
    }
    // The module loader would try the name with a module suffix added and
    // report that file instead.
    if (g_file_test(name, G_FILE_TEST_IS_DIR)) {
      g_printerr(_("Could not load plugin file: %s is a directory\n"), name);
      return status(ExitStatus::kFailure);
    }
    if (!g_file_test(name, G_FILE_TEST_IS_REGULAR)) {
      g_printerr(_("Could not load plugin file: %s is not a regular file\n"), name);
      return status(ExitStatus::kFailure);
    }
    g_autoptr(GError) error = nullptr;
    plugin = tlx_plugin_load_file(name, &error);
    if (plugin == nullptr) {
      g_printerr(_("Could not load plugin file: %s\n"), error->message);
      return status(ExitStatus::kFailure);
    }
  }
  if (install_info) {
    print_plugin_automatic_install_info(plugin);
  } else {
    print_plugin_info(state, plugin);
    print_plugin_status(state, plugin);
    print_plugin_features(state, plugin);
  }
  return status(ExitStatus::kSuccess);
}

int print_all_install_info(CatalogState &state) {
  g_auto(PluginList) plugins = tlx_registry_get_plugin_list(tlx_registry_get());
  if (state.sort_by_name) {
    plugins = g_list_sort(plugins, sort_plugins);
  }
  for (GList *l = plugins; l != nullptr; l = l->next) {
    print_plugin_automatic_install_info(TLX_PLUGIN(l->data));
  }
  return status(ExitStatus::kSuccess);
}

int dispatch(CatalogState &state, const Options &options, gchar **words, int n) {
  if (options.uri_handlers) {
    print_all_uri_handlers(state);
    return status(ExitStatus::kSuccess);
  }
  if (n == 1 || options.print_all) {
    if (options.print_blacklist) {
      print_blacklist(state);
    } else if (options.print_install_info) {
      return print_all_install_info(state);
    } else {
      print_element_list(state, options.print_all, options.types);
    }
    return status(ExitStatus::kSuccess);
  }
  const char *name = words[n - 1];
  if (!options.plugin_name && print_feature_page(state, name) == 0) {
    return status(ExitStatus::kSuccess);
  }
  return print_plugin_page(state, name, options.print_install_info);
}

// The version --atleast-version asks for; micro is 0 when only two parts are
// given. False when fewer than two parts parse.
bool parse_min_version(const char *text, guint *major, guint *minor, guint *micro) {
  *major = TLX_VERSION_MAJOR;
  *minor = TLX_VERSION_MINOR;
  *micro = 0;
  return sscanf(text, "%u.%u.%u", major, minor, micro) >= 2;
}

int refuse(const char *message) {
  g_printerr("%s\n", message);
  return status(ExitStatus::kFailure);
}

int run_catalog(gchar **args) {
  set_up_locale();
  Options options;
  g_auto(GStrv) argv = g_strdupv(args);
  CatalogState state;
  if (!parse_options(&options, state, &argv)) return status(ExitStatus::kFailure);
  const int n = static_cast<int>(g_strv_length(argv));
  if (options.print_version) return print_version();
  if (options.print_all && n > 1) return refuse("-a requires no extra arguments");
  if (options.uri_handlers && n > 1) return refuse("-u requires no extra arguments");

  guint major = 0, minor = 0, micro = 0;
  const bool check_version = options.min_version != nullptr;
  if (check_version && !parse_min_version(options.min_version, &major, &minor, &micro)) {
    g_printerr("Can't parse version '%s' passed to --atleast-version\n", options.min_version);
    return status(ExitStatus::kFailure);
  }
  if (options.exists || check_version) {
    if (n == 1) return refuse("--exists requires an extra command line argument");
    if (options.plugin_name) return refuse("Checking for plugins is not supported yet");
    return check_exists(argv[1], check_version, major, minor, micro);
  }
  decide_colors(state);
  return dispatch(state, options, argv, n);
}

}  // namespace

int main() {
  g_auto(GStrv) args = g_win32_get_command_line();
  int result = run_catalog(args);
  if (!tool_output::close_standard_output()) {
    g_printerr("Error writing output\n");
    result = status(ExitStatus::kFailure);
  }
  return result;
}
