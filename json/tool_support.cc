/*
 * Gives the command-line tools their start-up, error messages and bounded input reading. A failed
 * parse or an empty file list ends in the same "Try" line on standard error, and the caller gets
 * false. Input goes through one loop, read_input, which read_input_file wraps for a named file;
 * the caller owns the GBytes returned and must unref it.
 */
#include "tool_support.h"

#include <glib/gi18n.h>

#include <clocale>
#include <cstdio>

namespace tlx::json {

namespace {

void print_try_help() {
  g_printerr(_("Try “%s --help” for more information."), g_get_prgname());
  g_printerr("\n");
}

}  // namespace

void set_up_locale() {
  setlocale(LC_ALL, "");
  bindtextdomain(kTextDomain, TLX_LOCALEDIR);
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  textdomain(kTextDomain);
}

void print_option_error(const char *message) {
  g_printerr(_("Error parsing commandline options: %s\n"), message);
  g_printerr("\n");
  print_try_help();
}

bool parse_command_line(const CommandLineTexts &texts, const GOptionEntry *entries, int *argc, char ***argv) {
  GOptionContext *context = g_option_context_new(texts.parameter);
  g_option_context_set_summary(context, texts.summary);
  g_option_context_set_description(context, texts.description);
  g_option_context_add_main_entries(context, entries, kTextDomain);
  GError *error = nullptr;
  bool parsed = g_option_context_parse(context, argc, argv, &error);
  // The context can go before the result is looked at, because the error is an allocation of its
  // own and is set whenever parsing returns false.
  g_option_context_free(context);
  if (!parsed) {
    print_option_error(error->message);
    g_error_free(error);
  }
  return parsed;
}

bool have_files(char **files) {
  if (files != nullptr && files[0] != nullptr) return true;
  g_printerr(_("%s: missing files"), g_get_prgname());
  g_printerr("\n");
  print_try_help();
  return false;
}

std::string file_uri(GFile *file) {
  g_autofree char *uri = g_file_get_uri(file);
  return uri;
}

GBytes *read_input(GInputStream *stream, GError **error) {
  constexpr gsize kPiece = 64 * 1024;
  GByteArray *content = g_byte_array_new();
  while (true) {
    gsize used = content->len;
    // The array grows by a full piece before the read and is cut back to the bytes that arrived,
    // so a short read leaves no gap.
    g_byte_array_set_size(content, static_cast<guint>(used + kPiece));
    gssize n = g_input_stream_read(stream, content->data + used, kPiece, nullptr, error);
    if (n < 0) {
      g_byte_array_unref(content);
      return nullptr;
    }
    g_byte_array_set_size(content, static_cast<guint>(used + static_cast<gsize>(n)));
    if (n == 0) break;
    // Checked after each piece, so the array exceeds the limit by at most 64 KiB and its length
    // fits guint; exactly 256 MiB still passes.
    if (content->len > kMaxInputSize) {
      g_byte_array_unref(content);
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE,
                  "input larger than the limit of %" G_GSIZE_FORMAT " MiB (%" G_GSIZE_FORMAT " bytes)",
                  kMaxInputSize >> 20, kMaxInputSize);
      return nullptr;
    }
  }
  return g_byte_array_free_to_bytes(content);
}

GBytes *read_input_file(GFile *file, GError **error) {
  g_autoptr(GFileInputStream) stream = g_file_read(file, nullptr, error);
  if (stream == nullptr) return nullptr;
  GBytes *bytes = read_input(G_INPUT_STREAM(stream), error);
  if (bytes == nullptr) return nullptr;
  // A failed close discards the bytes already read.
  if (!g_input_stream_close(G_INPUT_STREAM(stream), nullptr, error)) {
    g_bytes_unref(bytes);
    return nullptr;
  }
  return bytes;
}

}  // namespace tlx::json
