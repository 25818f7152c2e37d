// json-pretty: reads JSON files and writes each one again, compact or
// indented, to standard output or to one output file.
#include <gio/gio.h>
#include <glib/gi18n.h>
#include <io.h>
#include <json-glib/json-glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "guard.h"
#include "output_file.h"
#include "tool_support.h"

namespace {

using tlx::json::file_uri;

enum class ExitStatus { kSuccess = 0, kFailure = 1 };

// Widest indentation accepted: a larger one only makes json-glib's generator
// allocate without bound.
constexpr int kMaxIndentSpaces = 1024;

constexpr int kStandardOutput = 1;

struct Options {
  gboolean prettify = FALSE;
  int indent_spaces = 2;
  char *output = nullptr;    // file name, or null for standard output
  char **files = nullptr;    // the remaining words
  ~Options() {
    g_free(output);
    g_strfreev(files);
  }
};

bool parse_options(int *argc, char ***argv, Options &options) {
  GOptionEntry entries[] = {
      {"prettify", 'p', 0, G_OPTION_ARG_NONE, &options.prettify, N_("Prettify output"), nullptr},
      {"indent-spaces", 'i', 0, G_OPTION_ARG_INT, &options.indent_spaces, N_("Indentation spaces"),
       N_("SPACES")},
      {"output", 'o', 0, G_OPTION_ARG_FILENAME, &options.output, N_("Output file"), N_("FILE")},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &options.files, nullptr, N_("FILE…")},
      {},
  };
  tlx::json::CommandLineTexts texts = {nullptr, _("Format JSON files."), _("json-pretty formats JSON resources.")};
  if (!tlx::json::parse_command_line(texts, entries, argc, argv)) return false;
  if (options.indent_spaces < 0 || options.indent_spaces > kMaxIndentSpaces) {
    g_autofree char *message = g_strdup_printf(
        "indentation of %d spaces for --indent-spaces is out of range (0 to %d)",
        options.indent_spaces, kMaxIndentSpaces);
    tlx::json::print_option_error(message);
    return false;
  }
  return true;
}

// Writing to the same file as a later input would cut that input before it
// is read, so with several inputs the output may not be one of them.
bool output_is_an_input(const Options &options) {
  struct stat output_stat;
  if (options.output == nullptr || options.files[1] == nullptr ||
      stat(options.output, &output_stat) != 0) {
    return false;
  }
  for (char **word = options.files; *word != nullptr; ++word) {
    g_autoptr(GFile) file = g_file_new_for_commandline_arg(*word);
    g_autofree char *path = g_file_get_path(file);
    struct stat input_stat;
    if (path != nullptr && stat(path, &input_stat) == 0 && input_stat.st_dev == output_stat.st_dev &&
        input_stat.st_ino == output_stat.st_ino) {
      return true;
    }
  }
  return false;
}

// Parses the document after checking that json-glib can read it without
// crashing and without changing any value.
bool parse_bytes(JsonParser *parser, GBytes *bytes, GError **error) {
  gsize size = 0;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  if (!tlx::json::check_lenient(std::string_view(data, size), true, error)) return false;
  g_autoptr(GInputStream) memory = g_memory_input_stream_new_from_bytes(bytes);
  return json_parser_load_from_stream(parser, memory, nullptr, error);
}

// The generator's text with its faulty number forms mended, or null with the
// error when the result would still not be valid JSON.
char *generate(JsonParser *parser, JsonGenerator *generator, gsize *length, GError **error) {
  json_generator_set_root(generator, json_parser_get_root(parser));
  char *text = json_generator_to_data(generator, length);
  *length = tlx::json::repair_generated_numbers(text, *length);
  if (auto escaped = tlx::json::escape_raw_control_characters(std::string_view(text, *length))) {
    g_free(text);
    text = static_cast<char *>(g_memdup2(escaped->c_str(), escaped->size() + 1));
    *length = escaped->size();
  }
  if (!tlx::json::check_strict(std::string_view(text, *length), error)) {
    g_free(text);
    return nullptr;
  }
  return text;
}

// Writes all of the bytes, repeating calls a signal interrupted. Returns
// false with errno set on failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    unsigned int chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned int>(bytes.size());
    int written = _write(fd, bytes.data(), chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes the text and a line end to the descriptor. Returns 1 on success.
int write_text(int fd, const std::string &uri, std::string_view text) {
  if (!write_all(fd, text)) {
    g_printerr(_("%s: %s: error writing to stdout"), g_get_prgname(), uri.c_str());
    return 0;
  }
  if (!write_all(fd, "\n")) {
    // The line end's failure is reported and the run goes on with the next
    // file (logging it at error level would abort the process).
    g_printerr("%s: %s\n", g_get_prgname(), g_strerror(errno));
    return 0;
  }
  return 1;
}

// Writes the text to the output file, which shows the new text whole or
// keeps its old content. Returns 1 on success.
int write_output_file(const char *name, const std::string &uri, std::string_view text) {
  tool_output::OutputFile output(name, true);
  if (!output.open()) {
    g_printerr(_("%s: %s: error opening file: %s\n"), g_get_prgname(), name, g_strerror(errno));
    return 0;
  }
  // Nothing is buffered in the stream: the text goes to its descriptor.
  if (write_text(fileno(output.stream()), uri, text) == 0) return 0;
  if (!output.commit()) {
    g_printerr("%s: %s: error saving file: %s\n", g_get_prgname(), name, g_strerror(errno));
    return 0;
  }
  return 1;
}

int write_destination(const Options &options, const std::string &uri, std::string_view text) {
  if (options.output == nullptr) return write_text(kStandardOutput, uri, text);
  return write_output_file(options.output, uri, text);
}

// Returns 1 when the file was parsed and written, 0 otherwise.
int format_one_file(JsonParser *parser, JsonGenerator *generator, GFile *file, const Options &options) {
  std::string uri = file_uri(file);
  GError *error = nullptr;
  GFileInputStream *stream = g_file_read(file, nullptr, &error);
  if (stream == nullptr) {
    g_printerr(_("%s: %s: error opening file: %s\n"), g_get_prgname(), uri.c_str(), error->message);
    g_error_free(error);
    return 0;
  }
  int result = 0;
  // The guard needs the bytes in one piece before json-glib sees them.
  g_autoptr(GBytes) bytes = tlx::json::read_input(G_INPUT_STREAM(stream), &error);
  if (bytes == nullptr) {
    g_printerr(_("%s: %s: error reading file: %s\n"), g_get_prgname(), uri.c_str(), error->message);
    g_clear_error(&error);
  } else if (!parse_bytes(parser, bytes, &error)) {
    g_printerr(_("%s: %s: error parsing file: %s\n"), g_get_prgname(), uri.c_str(), error->message);
    g_clear_error(&error);
  } else {
    gsize length = 0;
    g_autofree char *text = generate(parser, generator, &length, &error);
    if (text == nullptr) {
      g_printerr("%s: %s: error formatting file: %s\n", g_get_prgname(), uri.c_str(), error->message);
      g_clear_error(&error);
    } else {
      result = write_destination(options, uri, std::string_view(text, length));
    }
  }
  if (!g_input_stream_close(G_INPUT_STREAM(stream), nullptr, &error)) {
    g_printerr(_("%s: %s: error closing: %s\n"), g_get_prgname(), uri.c_str(), error->message);
    g_clear_error(&error);
    result = 0;
  }
  g_object_unref(stream);
  return result;
}

ExitStatus format_files(const Options &options) {
  g_autoptr(JsonParser) parser = json_parser_new();
  g_autoptr(JsonGenerator) generator = json_generator_new();
  json_generator_set_pretty(generator, options.prettify);
  json_generator_set_indent(generator, static_cast<guint>(options.indent_spaces));
  bool all_formatted = true;
  for (char **word = options.files; *word != nullptr; ++word) {
    g_autoptr(GFile) file = g_file_new_for_commandline_arg(*word);
    if (format_one_file(parser, generator, file, options) == 0) all_formatted = false;
  }
  return all_formatted ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

ExitStatus run(int argc, char **argv) {
  tlx::json::set_up_locale();
  Options options;
  if (!parse_options(&argc, &argv, options) || !tlx::json::have_files(options.files)) {
    return ExitStatus::kFailure;
  }
  if (output_is_an_input(options)) {
    g_printerr("%s: %s: the output file is also one of several input files\n", g_get_prgname(),
               options.output);
    return ExitStatus::kFailure;
  }
  return format_files(options);
}

}  // namespace

int main(int argc, char **argv) { return static_cast<int>(run(argc, argv)); }
