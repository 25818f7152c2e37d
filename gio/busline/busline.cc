// busline: a command-line client of D-Bus. It emits signals, calls methods,
// introspects, monitors and waits for names, and answers a shell's
// completion script.
#include <glib/gi18n.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bus_options.h"
#include "commands.h"
#include "completion.h"
#include "standard_output.h"
#include "gio_win32.h"
#include "glib_win32.h"

namespace busline {
namespace {

enum class ExitStatus { kSuccess = 0, kFailure = 1 };

void select_locale_and_domain() {
  setlocale(LC_ALL, "");
  textdomain(GETTEXT_PACKAGE);
  bindtextdomain(GETTEXT_PACKAGE, _glib_get_locale_dir());
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}

// The general usage, on standard output or standard error.
void print_bus_usage(const ArgVector &args, bool to_stdout) {
  g_autoptr(GOptionContext) context = g_option_context_new(_("COMMAND"));
  g_option_context_set_help_enabled(context, FALSE);
  // Parsing a copy of the words names the program in GLib's help text.
  {
    g_auto(GStrv) copy = args.count() > 0 ? g_strdupv(args.words()) : nullptr;
    g_option_context_set_ignore_unknown_options(context, TRUE);
    if (copy != nullptr) g_option_context_parse_strv(context, &copy, nullptr);
  }
  g_autofree gchar *program = args.count() > 0 ? g_path_get_basename(args[0]) : g_strdup("busline-tool");
  g_autofree gchar *description = g_strdup_printf(
      _("Commands:\n"
        "  help         Shows this information\n"
        "  introspect   Introspect a remote object\n"
        "  monitor      Monitor a remote object\n"
        "  call         Invoke a method on a remote object\n"
        "  emit         Emit a signal\n"
        "  wait         Wait for a bus name to appear\n"
        "\n"
        "Use “%s COMMAND --help” to get help on each command.\n"),
      program);
  g_option_context_set_description(context, description);
  g_autofree gchar *help = g_option_context_get_help(context, FALSE, nullptr);
  if (to_stdout)
    g_print("%s", help);
  else
    g_printerr("%s", help);
}

using Command = bool (*)(ArgVector &, BusOptions &, const Completion &);

// The command that reads or writes the bus, or nullptr for any other word.
Command find_command(const char *word) {
  struct Entry {
    const char *name;
    Command run;
  };
  static constexpr Entry kCommands[] = {
      {"emit", run_emit},       {"call", run_call},       {"introspect", run_introspect},
      {"monitor", run_monitor}, {"wait", run_wait},
  };
  for (const auto &entry : kCommands)
    if (std::strcmp(word, entry.name) == 0) return entry.run;
  return nullptr;
}

// Runs a completion request; the line is split by the shell's rules and
// dispatched again with the words under and before the cursor. Status 1 only
// when the line or the point can't be read.
ExitStatus run_completion(const char *line, const char *point_text) {
  char *end = nullptr;
  errno = 0;
  const long point = std::strtol(point_text, &end, 10);
  if (*point_text == '\0' || *end != '\0' || errno != 0 || point < 0) return ExitStatus::kFailure;
  gchar **words = nullptr;
  if (!g_shell_parse_argv(line, nullptr, &words, nullptr)) return ExitStatus::kFailure;
  ArgVector args(words);

  const std::string_view text(line);
  // A point past the end of the line is taken as its end.
  const size_t cursor = std::min<size_t>(static_cast<size_t>(point), text.size());
  Completion completion{true, "", ""};
  if (auto current = word_at_point(text, cursor)) {
    completion.current = current->word;
    completion.previous = word_before(text, current->start);
  }

  if (args.count() >= 2 && std::strcmp(args[1], "help") == 0) return ExitStatus::kSuccess;
  Command command = args.count() >= 2 ? find_command(args[1]) : nullptr;
  if (command == nullptr) {
    print_command_words();
    return ExitStatus::kSuccess;
  }
  BusOptions options;
  command(args, options, completion);
  return ExitStatus::kSuccess;
}

ExitStatus run(ArgVector &args) {
  if (args.count() < 2) {
    print_bus_usage(args, false);
    return ExitStatus::kFailure;
  }
  const char *word = args[1];
  if (std::strcmp(word, "help") == 0) {
    print_bus_usage(args, true);
    return ExitStatus::kSuccess;
  }
  if (Command command = find_command(word)) {
    BusOptions options;
    return command(args, options, Completion{}) ? ExitStatus::kSuccess : ExitStatus::kFailure;
  }
  if (std::strcmp(word, "_win32_run_session_bus") == 0) {
    g_win32_run_session_bus(nullptr, nullptr, nullptr, 0);
    return ExitStatus::kSuccess;
  }
  if (std::strcmp(word, "complete") == 0 && args.count() == 4)
    return run_completion(args[2], args[3]);
  g_printerr(_("Unknown command '%s'\n"), word);
  print_bus_usage(args, false);
  return ExitStatus::kFailure;
}

}  // namespace
}  // namespace busline

int main(int argc, char **argv) {
  busline::select_locale_and_domain();
  gchar **words = g_new0(gchar *, argc + 1);
  for (int i = 0; i < argc; ++i) words[i] = g_strdup(argv[i]);
  busline::ArgVector args(words);
  busline::ExitStatus status = busline::run(args);
  if (!tool_output::close_standard_output()) {
    g_printerr("Error writing output\n");
    status = busline::ExitStatus::kFailure;
  }
  return static_cast<int>(status);
}
