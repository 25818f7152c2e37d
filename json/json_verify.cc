// json-verify: parses JSON files and reports the ones that are not valid.
#include <gio/gio.h>
#include <glib/gi18n.h>
#include <json-glib/json-glib.h>

#include <string>
#include <string_view>

#include "guard.h"
#include "json_glib_compat.h"
#include "tool_support.h"

namespace {

using tlx::json::file_uri;

// The values are the process exit codes, since main casts them straight to int; scripts that test
// for 0 rely on them.
enum class ExitStatus { kSuccess = 0, kFailure = 1 };

// Owns the word array that the option parser allocates and frees it with g_strfreev, which accepts
// null when no word was given. A copy would free the array twice, so the struct is passed by
// reference.
struct Options {
  gboolean strict = FALSE;
  char **files = nullptr;  // the remaining words
  ~Options() { g_strfreev(files); }
};

// The entries hold the addresses of the fields in options, so the parse writes straight into the
// caller's object.
bool parse_options(int *argc, char ***argv, Options &options) {
  GOptionEntry entries[] = {
      {"strict", 's', 0, G_OPTION_ARG_NONE, &options.strict, nullptr, nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &options.files, nullptr, nullptr},
      {},
  };
  g_autofree char *parameter = g_strdup_printf("%s...", _("FILE"));
  tlx::json::CommandLineTexts texts = {parameter, _("Validate JSON files."),
                                       _("json-verify validates JSON data at the given URI.")};
  return tlx::json::parse_command_line(texts, entries, argc, argv);
}

// Parses the bytes: the strict check first when the parser is strict, and
// always the nesting limit, which keeps json-glib's recursion in bounds.
bool parse_bytes(JsonParser *parser, GBytes *bytes, GError **error) {
  gsize size = 0;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  // The view borrows the memory of bytes, so bytes must stay alive until the parse below has
  // ended.
  std::string_view text(data, size);
  // The lenient call passes false, so values are not checked: 1e999 does not fail here, while deep
  // nesting does. The && below keeps json-glib from seeing a text that failed.
  bool checked = json_parser_get_strict(parser) ? tlx::json::check_strict(text, error)
                                                : tlx::json::check_lenient(text, false, error);
  return checked && json_parser_load_from_data(parser, data, static_cast<gssize>(size), error);
}

// Returns 1 when the file was read and parsed, 0 otherwise.
int verify_one_file(JsonParser *parser, GFile *file) {
  std::string uri = file_uri(file);
  GError *error = nullptr;
  g_autoptr(GBytes) bytes = tlx::json::read_input_file(file, &error);
  if (bytes == nullptr) {
    g_printerr(_("%s: %s: error reading file: %s\n"), g_get_prgname(), uri.c_str(), error->message);
    g_error_free(error);
    return 0;
  }
  if (!parse_bytes(parser, bytes, &error)) {
    g_printerr(_("%s: %s: error parsing file: %s\n"), g_get_prgname(), uri.c_str(), error->message);
    g_error_free(error);
    return 0;
  }
  return 1;
}

ExitStatus verify_files(const Options &options) {
  g_autoptr(JsonParser) parser = json_parser_new();
  json_parser_set_strict(parser, options.strict);
  bool all_valid = true;
  // Dereferences files at once, so it must not be null; run calls have_files before coming here.
  for (char **word = options.files; *word != nullptr; ++word) {
    g_autoptr(GFile) file = g_file_new_for_commandline_arg(*word);
    // A failure is only remembered, so later files are still checked and reported.
    if (verify_one_file(parser, file) == 0) all_valid = false;
  }
  return all_valid ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

ExitStatus run(int argc, char **argv) {
  tlx::json::set_up_locale();
  Options options;
  if (!parse_options(&argc, &argv, options) || !tlx::json::have_files(options.files)) {
    return ExitStatus::kFailure;
  }
  return verify_files(options);
}

}  // namespace

int main(int argc, char **argv) { return static_cast<int>(run(argc, argv)); }
