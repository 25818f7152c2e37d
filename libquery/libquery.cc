// libquery: answers build scripts' questions about installed libraries (their
// compile and link flags, versions, variables and requirements) from .lq
// metadata files found along a search path.
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "flags.h"
#include "metadata_file.h"
#include "package_table.h"
#include "session.h"

namespace {

using namespace tlx::libquery;

// main casts these to the process exit code, where 0 tells a calling script that the answer is
// yes.
enum class ExitStatus { kSuccess = 0, kFailure = 1 };

// What the command line asks for.
struct Request {
  bool output_set = false;
  // A union of bits, so several flag options add up; 0 means that no flag option was given.
  unsigned kinds = 0;                      // flag kinds wanted
  std::optional<std::string> variable;     // --variable
  bool own_version = false;
  bool package_versions = false;
  bool exists = false;
  bool print_variables = false;
  bool uninstalled = false;
  bool list_all = false;
  bool provides = false;
  bool print_requires = false;
  bool print_requires_private = false;
  bool validate = false;
  std::string version_check;               // the version option given, or empty
  std::string wanted_version;
  // Allocated by GLib's option parser, hence g_free in the destructor. The same holds for
  // prefix_variable.
  char *wanted_own_version = nullptr;      // --atleast-libquery-version
  // GLib writes a whole gboolean through the address of this field and of the two below it, so a
  // bool would be too small.
  gboolean static_libs = FALSE;
  gboolean short_errors = FALSE;
  gboolean silence_errors = FALSE;
  char *prefix_variable = nullptr;
  ~Request() {
    g_free(wanted_own_version);
    g_free(prefix_variable);
  }
};

// The state the option callbacks reach through the option group.
struct Run {
  Session session;
  Request request;
  // Kept apart from messages.debug, which --debug sets as well. Only the environment variable
  // makes decide_error_printing disregard --silence-errors.
  bool debug_spew_from_environment = false;
};

// The environment and the start-up globals, before the options.
bool read_environment(Run &run) {
  Session &session = run.session;
  // Presence alone counts: the variable turns the output on even when its value is empty.
  if (g_getenv("LIBQUERY_DEBUG_SPEW") != nullptr) {
    run.debug_spew_from_environment = true;
    session.messages.debug = true;
    session.messages.errors = true;
    run.request.silence_errors = FALSE;
    session.messages.debug_spew("LIBQUERY_DEBUG_SPEW variable enabling debug spew\n");
  }
  if (!set_up_default_search_path(session)) return false;
  set_up_search_dirs(session);
  session.sysroot = environment("LIBQUERY_SYSROOT_DIR");
  // Without the environment variable the global becomes "/" while session.sysroot stays absent, so
  // the two differ on purpose of use: one is text for metadata files, the other records whether a
  // sysroot was given. The default "$(top_builddir)" is literal text for make to expand later;
  // expand_value leaves it alone because no brace follows the dollar sign.
  if (!define_global(session, "lq_sysrootdir", session.sysroot.value_or("/")) ||
      !define_global(session, "lq_top_builddir", environment("LIBQUERY_TOP_BUILD_DIR").value_or("$(top_builddir)"))) {
    return false;
  }
  if (g_getenv("LIBQUERY_DISABLE_UNINSTALLED") != nullptr) {
    session.messages.debug_spew("disabling auto-preference for uninstalled packages\n");
    session.prefer_uninstalled = false;
  }
  return true;
}

// The one place that ties an option name to its flag kinds. The command-line entries in
// parse_options must use the same names without the dashes.
constexpr std::pair<const char *, unsigned> kFlagOptions[] = {
    {"--libs", kLibsAll},          {"--libs-only-l", kLibsLower},   {"--libs-only-other", kLibsOther},
    {"--libs-only-L", kLibsUpper}, {"--cflags", kCflagsAll},        {"--cflags-only-I", kCflagsI},
    {"--cflags-only-other", kCflagsOther},
};

// Zero means "not a flag option"; both compatible and apply_output_option use the result as a
// truth value.
unsigned flag_kinds_of(std::string_view option) {
  for (const auto &[name, kinds] : kFlagOptions) {
    if (option == name) return kinds;
  }
  return 0;
}

// A version option differs from the other output options in that it takes a value and may follow
// --exists.
bool is_version_option(std::string_view option) {
  return option == "--atleast-version" || option == "--exact-version" || option == "--max-version";
}

// Whether a further output option may join the ones already given.
bool compatible(const Request &request, std::string_view option) {
  // The first output option is accepted whatever it is; the tests below concern only later ones.
  if (!request.output_set) return true;
  // Flag options combine freely, so "--cflags --libs" prints both kinds on one line.
  if (request.kinds != 0 && flag_kinds_of(option) != 0) return true;
  // The two requirement listings may be asked for together, in either order.
  if (option == "--print-requires-private" && request.print_requires) return true;
  if (option == "--print-requires" && request.print_requires_private) return true;
  // "--exists --atleast-version=2" passes here. After a version option, a second one is turned
  // away because version_check is no longer empty, and so is --exists, which the version option
  // has already switched on.
  return request.exists && request.version_check.empty() && is_version_option(option);
}

// The value is used only by --variable and the version options, and is copied into a string. The
// other options take no argument and must not touch it.
void apply_output_option(Request &request, std::string_view option, const char *value) {
  if (option == "--version") request.own_version = true;
  else if (option == "--modversion") request.package_versions = true;
  else if (unsigned kinds = flag_kinds_of(option)) request.kinds |= kinds;
  else if (option == "--variable") request.variable = value;
  else if (option == "--exists") request.exists = true;
  else if (option == "--print-variables") request.print_variables = true;
  else if (option == "--uninstalled") request.uninstalled = true;
  else if (option == "--list-all") request.list_all = true;
  else if (option == "--print-provides") request.provides = true;
  else if (option == "--print-requires") request.print_requires = true;
  else if (option == "--print-requires-private") request.print_requires_private = true;
  else if (option == "--validate") request.validate = true;
  else if (is_version_option(option)) {
    // A version option is an existence test with a condition, so it sets exists and the run
    // answers by exit status alone. The option's name is kept because
    // resolve_command_line_packages derives the comparison from it.
    request.wanted_version = value;
    request.exists = true;
    request.version_check = option;
  }
  request.output_set = true;
}

// GLib passes a long option with its dashes, such as "--libs", which is the form compared
// throughout. An incompatible option is reported and dropped, and TRUE lets parsing go on, so the
// earlier option wins and the exit status is unaffected.
gboolean on_output_option(const char *option, const char *value, gpointer data, GError **) {
  Request &request = static_cast<Run *>(data)->request;
  if (!compatible(request, option)) {
    fprintf(stderr, "Ignoring incompatible output option \"%s\"\n", option);
    fflush(stderr);
    return TRUE;
  }
  apply_output_option(request, option, value);
  return TRUE;
}

// Splits NAME=VALUE at the first '=' or blank and drops the '=' signs and blanks that follow.
// "prefix = /opt" gives "prefix" and "/opt", and "a=b=c" gives "a" and "b=c". "prefix=" and a bare
// "prefix" have no value and end the run.
gboolean on_define_variable(const char *, const char *value, gpointer data, GError **error) {
  Session &session = static_cast<Run *>(data)->session;
  std::string_view text = value;
  while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
  std::size_t name_end = text.find_first_of("= \t");
  std::string name(text.substr(0, name_end));
  // The guard is needed because substr with npos as its start would throw.
  std::string_view rest = name_end == std::string_view::npos ? "" : text.substr(name_end);
  while (!rest.empty() && (rest.front() == '=' || rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty()) {
    fprintf(stderr, "--define-variable argument does not have a value for the variable\n");
    session.fail();
  } else {
    define_global(session, name, std::string(rest));
  }
  if (!session.fatal) return TRUE;
  // Already reported: stops the parser, and main prints nothing more.
  g_set_error_literal(error, G_OPTION_ERROR, G_OPTION_ERROR_FAILED, "");
  return FALSE;
}

// Serves both --define-prefix and --dont-define-prefix, telling them apart by name; when both are
// given the last one wins.
gboolean on_define_prefix(const char *option, const char *, gpointer data, GError **) {
  static_cast<Run *>(data)->session.parse.define_prefix = std::strcmp(option, "--define-prefix") == 0;
  return TRUE;
}

// GLib removes the options it has handled from argc and argv, leaving the program name and the
// package words. package_words relies on this, so it must run afterwards.
bool parse_options(Run &run, int *argc, char ***argv) {
  Request &request = run.request;
  Messages &messages = run.session.messages;
  // The option table holds callbacks as untyped pointers; GLib casts them back to its callback
  // type, so their signatures must match it exactly.
  auto output = reinterpret_cast<gpointer>(on_output_option);
  constexpr auto kNoArg = G_OPTION_FLAG_NO_ARG;
  constexpr auto kCallback = G_OPTION_ARG_CALLBACK;
  // Entries with an address are written by GLib directly into the request or the session, which
  // must outlive the parse. The empty last entry marks the end of the list.
  const GOptionEntry entries[] = {
      {"version", 0, kNoArg, kCallback, output, "output version of libquery", nullptr},
      {"modversion", 0, kNoArg, kCallback, output, "output version for package", nullptr},
      {"atleast-libquery-version", 0, 0, G_OPTION_ARG_STRING, &request.wanted_own_version,
       "require given version of libquery", "VERSION"},
      {"libs", 0, kNoArg, kCallback, output, "output all linker flags", nullptr},
      {"static", 0, 0, G_OPTION_ARG_NONE, &request.static_libs, "output linker flags for static linking", nullptr},
      {"short-errors", 0, 0, G_OPTION_ARG_NONE, &request.short_errors, "print short errors", nullptr},
      {"libs-only-l", 0, kNoArg, kCallback, output, "output -l flags", nullptr},
      {"libs-only-other", 0, kNoArg, kCallback, output, "output other libs (e.g. -pthread)", nullptr},
      {"libs-only-L", 0, kNoArg, kCallback, output, "output -L flags", nullptr},
      {"cflags", 0, kNoArg, kCallback, output, "output all pre-processor and compiler flags", nullptr},
      {"cflags-only-I", 0, kNoArg, kCallback, output, "output -I flags", nullptr},
      {"cflags-only-other", 0, kNoArg, kCallback, output, "output cflags not covered by the cflags-only-I option",
       nullptr},
      {"variable", 0, 0, kCallback, output, "get the value of variable named NAME", "NAME"},
      {"define-variable", 0, 0, kCallback, reinterpret_cast<gpointer>(on_define_variable),
       "set variable NAME to VALUE", "NAME=VALUE"},
      {"exists", 0, kNoArg, kCallback, output, "return 0 if the module(s) exist", nullptr},
      {"print-variables", 0, kNoArg, kCallback, output, "output list of variables defined by the module", nullptr},
      {"uninstalled", 0, kNoArg, kCallback, output,
       "return 0 if the uninstalled version of one or more module(s) or their dependencies will be used", nullptr},
      {"atleast-version", 0, 0, kCallback, output, "return 0 if the module is at least version VERSION", "VERSION"},
      {"exact-version", 0, 0, kCallback, output, "return 0 if the module is at exactly version VERSION", "VERSION"},
      {"max-version", 0, 0, kCallback, output, "return 0 if the module is at no newer than version VERSION",
       "VERSION"},
      {"list-all", 0, kNoArg, kCallback, output, "list all known packages", nullptr},
      {"debug", 0, 0, G_OPTION_ARG_NONE, &messages.debug, "show verbose debug information", nullptr},
      {"print-errors", 0, 0, G_OPTION_ARG_NONE, &messages.errors,
       "show verbose information about missing or conflicting packages (default unless --exists or "
       "--atleast/exact/max-version given on the command line)",
       nullptr},
      {"silence-errors", 0, 0, G_OPTION_ARG_NONE, &request.silence_errors,
       "be silent about errors (default when --exists or --atleast/exact/max-version given on the command line)",
       nullptr},
      {"errors-to-stdout", 0, 0, G_OPTION_ARG_NONE, &messages.to_stdout,
       "print errors from --print-errors to stdout not stderr", nullptr},
      {"print-provides", 0, kNoArg, kCallback, output, "print which packages the package provides", nullptr},
      {"print-requires", 0, kNoArg, kCallback, output, "print which packages the package requires", nullptr},
      {"print-requires-private", 0, kNoArg, kCallback, output,
       "print which packages the package requires for static linking", nullptr},
      {"validate", 0, kNoArg, kCallback, output, "validate a package's .lq file", nullptr},
      {"define-prefix", 0, kNoArg, kCallback, reinterpret_cast<gpointer>(on_define_prefix),
       "try to override the value of prefix for each .lq file found with a guesstimated value based on the "
       "location of the .lq file",
       nullptr},
      {"dont-define-prefix", 0, kNoArg, kCallback, reinterpret_cast<gpointer>(on_define_prefix),
       "don't try to override the value of prefix for each .lq file found with a guesstimated value based on the "
       "location of the .lq file",
       nullptr},
      {"prefix-variable", 0, 0, G_OPTION_ARG_STRING, &request.prefix_variable,
       "set the name of the variable that libquery automatically sets", "PREFIX"},
      {"msvc-syntax", 0, 0, G_OPTION_ARG_NONE, &run.session.parse.msvc_syntax,
       "output -l and -L flags for the Microsoft compiler (cl)", nullptr},
      {},
  };
  GOptionContext *context = g_option_context_new(nullptr);
  // The address of run becomes the data argument of each callback.
  GOptionGroup *group = g_option_group_new(nullptr, nullptr, nullptr, &run, nullptr);
  g_option_group_add_entries(group, entries);
  g_option_context_set_main_group(context, group);
  GError *error = nullptr;
  bool parsed = g_option_context_parse(context, argc, argv, &error);
  // Frees the group along with the context. The error is a separate object, so its message can
  // still be printed below.
  g_option_context_free(context);
  // A fatal session means that a callback has already reported the problem, so its empty message
  // is not printed.
  if (!parsed && !run.session.fatal) fprintf(stderr, "%s\n", error->message);
  g_clear_error(&error);
  if (!parsed) run.session.fail();
  if (request.prefix_variable != nullptr) run.session.parse.prefix_variable = request.prefix_variable;
  return parsed;
}

// Must run before decide_parse_switches: a command line without an output option becomes --exists
// here, and that decides whether the requirement fields are read.
void decide_error_printing(Run &run) {
  Request &request = run.request;
  Messages &messages = run.session.messages;
  if (!request.output_set) {
    messages.debug_spew("no output option set, defaulting to --exists\n");
    request.exists = true;
  }
  // These queries leave messages.errors as --print-errors or the environment set it, so "--exists
  // foo" fails silently by default.
  if (request.exists || request.list_all) {
    messages.debug_spew(
        "Error printing disabled by default due to use of output options --exists, --atleast/exact/max-version, "
        "--list-all or no output option at all. Value of --print-errors: %d\n",
        messages.errors ? 1 : 0);
  } else {
    messages.debug_spew(
        "Error printing enabled by default due to use of output options besides --exists, "
        "--atleast/exact/max-version or --list-all. Value of --silence-errors: %d\n",
        request.silence_errors ? 1 : 0);
    // With another output option, such as --libs, errors are on unless --silence-errors was given.
    // Debug output requested through the environment outranks that option.
    if (!(request.silence_errors && !run.debug_spew_from_environment)) messages.errors = true;
  }
  messages.debug_spew(messages.errors ? "Error printing enabled\n" : "Error printing disabled\n");
}

// Turns the request into switches that handle_keyword consults, so they must be set before any
// metadata file is loaded.
void decide_parse_switches(Run &run) {
  const Request &request = run.request;
  ParseSettings &parse = run.session.parse;
  parse.ignore_private_libs = !request.static_libs;
  bool compile = (request.kinds & kCflagsAll) != 0;
  bool static_links = request.static_libs && (request.kinds & kLibsAll) != 0;
  // Private requirements are read when their compile flags may matter or the links are static.
  // "--libs foo" skips them; "--cflags foo" and "--libs --static foo" read them.
  parse.ignore_requires_private = !(compile || request.print_requires_private || request.exists || static_links);
  // Queries that need no other package, such as --modversion or --variable, skip public
  // requirements too.
  parse.ignore_requires = request.kinds == 0 && !request.print_requires && !request.exists;
  // Listing visits many files, so a malformed one is reported without ending the run.
  if (request.list_all) parse.strict = false;
}

// Joining the words first lets a requirement be spread over arguments: foo, ">=" and 1.2 given
// separately read the same as one quoted "foo >= 1.2". Index 0 is the program name.
std::string package_words(int argc, char **argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + " ";
  return trim_string(text);
}

// Looks up every package the command line names. Returns false when one is
// missing or has the wrong version, or the run failed.
bool resolve_command_line_packages(Run &run, const std::string &text, FILE *log,
                                   std::vector<PackageRecord *> &packages) {
  Session &session = run.session;
  const Request &request = run.request;
  // The null owner marks entries that come from the command line and belong to no package.
  std::vector<VersionRequirement> entries = parse_module_list(session, nullptr, text, "(command line arguments)");
  if (session.fatal) return false;
  // Goes straight to stderr, whether or not error printing is enabled.
  if (entries.empty()) {
    fprintf(stderr, "Must specify package names on the command line\n");
    fflush(stderr);
    return false;
  }
  // The loop goes on after a missing package or a wrong version, so that one run reports and logs
  // them all. Only a fatal session cuts it short.
  bool all_found = true;
  for (VersionRequirement &entry : entries) {
    // The version option replaces whatever comparison the text contained: "--atleast-version=2
    // 'foo >= 1'" tests foo >= 2. It applies to each package named.
    if (!request.version_check.empty()) {
      const std::string &check = request.version_check;
      entry.comparison = check == "--exact-version"     ? Comparison::kEqual
                         : check == "--atleast-version" ? Comparison::kGreaterEqual
                                                        : Comparison::kLessEqual;
      entry.version = request.wanted_version;
    }
    PackageRecord *package = lookup_package(session, entry.name, !request.short_errors);
    if (session.fatal) return false;
    // Written before the version test, so the log records what was asked for even when the version
    // turns out wrong. An entry without a version is logged as "(null)".
    if (log != nullptr) {
      if (package == nullptr) {
        fprintf(log, "%s NOT-FOUND\n", entry.name.c_str());
      } else {
        fprintf(log, "%s %s %s\n", entry.name.c_str(), comparison_to_str(entry.comparison),
                entry.version ? entry.version->c_str() : "(null)");
      }
    }
    if (package == nullptr) {
      session.messages.verbose_error("No package '%s' found\n", entry.name.c_str());
      all_found = false;
      continue;
    }
    // An absent Version field is compared and reported as an empty string.
    std::string version = package->version.value_or("");
    if (version_test(entry.comparison, version, entry.version.value_or(""))) {
      packages.push_back(package);
      continue;
    }
    std::string name = package->name.value_or("");
    session.messages.verbose_error("Requested '%s %s %s' but version of %s is %s\n", entry.name.c_str(),
                                   comparison_to_str(entry.comparison), entry.version.value_or("").c_str(),
                                   name.c_str(), version.c_str());
    if (package->url) {
      session.messages.verbose_error("You may find new versions of %s at %s\n", name.c_str(), package->url->c_str());
    }
    all_found = false;
  }
  return all_found;
}

// Walks requires_list with an explicit stack and stops at the first uninstalled record. The seen
// set makes requirement cycles end and keeps shared requirements from being walked twice. Private
// requirements are not followed.
bool any_uninstalled(const std::vector<PackageRecord *> &packages) {
  std::unordered_set<const PackageRecord *> seen;
  std::vector<const PackageRecord *> pending(packages.begin(), packages.end());
  while (!pending.empty()) {
    const PackageRecord *record = pending.back();
    pending.pop_back();
    if (!seen.insert(record).second) continue;
    if (record->uninstalled) return true;
    pending.insert(pending.end(), record->requires_list.begin(), record->requires_list.end());
  }
  return false;
}

void print_variable_names(const std::vector<PackageRecord *> &packages) {
  for (std::size_t i = 0; i < packages.size(); ++i) {
    // The empty line separates packages, so none precedes the first or follows the last.
    if (i > 0) g_print("\n");
    // The variables are kept sorted by name (byte order).
    for (const auto &[name, value] : packages[i]->variables) g_print("%s\n", name.c_str());
  }
}

// Prints direct requirements only, by key. For the private list, a package that is also in the
// public list is left out, so that asking for both lists does not print it twice; the sets compare
// record addresses, not names.
void print_requires(const std::vector<PackageRecord *> &packages, bool private_list) {
  for (const PackageRecord *package : packages) {
    std::unordered_set<const PackageRecord *> public_list(package->requires_list.begin(),
                                                          package->requires_list.end());
    for (const PackageRecord *required : private_list ? package->requires_private : package->requires_list) {
      if (private_list && public_list.count(required) != 0) continue;
      // The version condition is stored by key beside the lists. Without one, or with kAny, the
      // key stands alone on its line.
      auto entry = package->required_versions.find(required->key);
      if (entry != package->required_versions.end() && entry->second.comparison != Comparison::kAny) {
        printf("%s %s %s\n", required->key.c_str(), comparison_to_str(entry->second.comparison),
               entry->second.version.value_or("").c_str());
      } else {
        printf("%s\n", required->key.c_str());
      }
    }
  }
}

// Prints what the request asks for about the packages found.
ExitStatus print_answers(const Run &run, const std::vector<PackageRecord *> &packages) {
  const Request &request = run.request;
  if (request.print_variables) print_variable_names(packages);
  // Answers through the exit status alone and leaves before the printing below.
  if (request.uninstalled) return any_uninstalled(packages) ? ExitStatus::kSuccess : ExitStatus::kFailure;
  if (request.package_versions) {
    for (const PackageRecord *package : packages) printf("%s\n", package->version.value_or("").c_str());
  }
  if (request.provides) {
    for (const PackageRecord *package : packages) {
      // Leading slashes are not part of the provided name; a key made only of slashes prints
      // nothing. The precision in the format prints exactly the remaining view.
      std::string_view key = package->key;
      while (!key.empty() && key.front() == '/') key.remove_prefix(1);
      if (!key.empty()) printf("%.*s = %s\n", static_cast<int>(key.size()), key.data(), package->version.value_or("").c_str());
    }
  }
  if (request.print_requires) print_requires(packages, false);
  if (request.print_requires_private) print_requires(packages, true);
  if (request.variable) {
    printf("%s", build_variable_output(run.session, packages, *request.variable).c_str());
    if (request.kinds == 0) printf("\n");
  }
  if (request.kinds != 0) printf("%s\n", build_flags_output(run.session, packages, request.kinds).c_str());
  return ExitStatus::kSuccess;
}

// Resolves the named packages, with the query log when one is asked for.
ExitStatus answer(Run &run, const std::string &words) {
  FILE *log = nullptr;
  // Append mode lets successive runs share one log. If it cannot be opened the run ends before any
  // package is looked up.
  if (auto log_name = environment("LIBQUERY_LOG")) {
    log = fopen(log_name->c_str(), "a");
    if (log == nullptr) {
      fprintf(stderr, "Cannot open log file: %s\n", log_name->c_str());
      return ExitStatus::kFailure;
    }
  }
  std::vector<PackageRecord *> packages;
  bool resolved = resolve_command_line_packages(run, words, log, packages);
  // Closed before the result is examined, so both outcomes release the file.
  if (log != nullptr) fclose(log);
  if (!resolved) return ExitStatus::kFailure;
  // Finding each package with a fitting version is already the whole answer to these requests, so
  // nothing is printed.
  if (run.request.exists || run.request.validate) return ExitStatus::kSuccess;
  return print_answers(run, packages);
}

// The steps depend on their order: the environment supplies defaults, the options fill the
// request, and the two decide functions turn it into settings for the file parser. argc and argv
// are this function's own copies, which the option parser shortens.
ExitStatus run_query(Run &run, int argc, char **argv) {
  Session &session = run.session;
  const Request &request = run.request;
  if (!read_environment(run) || !parse_options(run, &argc, &argv)) return ExitStatus::kFailure;
  decide_error_printing(run);
  decide_parse_switches(run);
  // Both questions about libquery itself are answered before the package table is set up, so they
  // need no metadata files.
  if (request.own_version) {
    printf("%s\n", kLibqueryVersion);
    return ExitStatus::kSuccess;
  }
  if (request.wanted_own_version != nullptr) {
    // Zero or more means that the running version is equal to or newer than the wanted one.
    bool new_enough = compare_version_strings(kLibqueryVersion, request.wanted_own_version) >= 0;
    return new_enough ? ExitStatus::kSuccess : ExitStatus::kFailure;
  }
  init_package_table(session, request.list_all);
  if (session.fatal) return ExitStatus::kFailure;
  if (request.list_all) {
    print_all_packages(session);
    return ExitStatus::kSuccess;
  }
  ExitStatus status = answer(run, package_words(argc, argv));
  // A failure recorded in the session outweighs the status that answer returned.
  return session.fatal ? ExitStatus::kFailure : status;
}

// Whether everything written to standard output reached it: a full disk or
// a device that refuses writes shows only when the stream is flushed, and
// some file systems report a lost write only when it is closed. A standard
// output that was never open fails only when something was written to it.
bool standard_output_delivered() {
  bool flushed = fflush(stdout) == 0 && !ferror(stdout);
  bool closed = fclose(stdout) == 0 || errno == EBADF;
  return flushed && closed;
}

}  // namespace

int main(int argc, char **argv) {
  Run run;
  ExitStatus status = run_query(run, argc, argv);
  if (!standard_output_delivered()) {
    fprintf(stderr, "Error writing output\n");
    status = ExitStatus::kFailure;
  }
  return static_cast<int>(status);
}
