// The JSON tools' read path: the lenient checks, json-glib's parser, then
// what json-pretty writes back. A text the strict checker accepts and
// json-glib reads must come out of the generator as strict JSON again, as
// json-pretty promises never to write invalid JSON.
#include <glib.h>
#include <json-glib/json-glib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_glib.h"
#include "fuzz_support.h"
#include "guard.h"

namespace {

// Parses like the tools do; null when a check or json-glib refused the text.
JsonParser *parse(std::string_view text) {
  GError *error = nullptr;
  if (!tlx::json::check_lenient(text, true, &error)) {
    g_clear_error(&error);
    return nullptr;
  }
  JsonParser *parser = json_parser_new();
  if (!json_parser_load_from_data(parser, text.data(), static_cast<gssize>(text.size()), &error)) {
    g_clear_error(&error);
    g_object_unref(parser);
    return nullptr;
  }
  return parser;
}

// Writes the document as json-pretty does (compact or indented) and checks
// the text is strict JSON.
void check_generated(JsonParser *parser, bool pretty) {
  if (json_parser_get_root(parser) == nullptr) return;
  JsonGenerator *generator = json_generator_new();
  json_generator_set_pretty(generator, pretty);
  json_generator_set_root(generator, json_parser_get_root(parser));
  gsize length = 0;
  char *text = json_generator_to_data(generator, &length);
  length = tlx::json::repair_generated_numbers(text, length);
  // As json-pretty does: control characters the generator left raw become escapes.
  if (auto escaped = tlx::json::escape_raw_control_characters(std::string_view(text, length))) {
    g_free(text);
    text = static_cast<char *>(g_memdup2(escaped->c_str(), escaped->size() + 1));
    length = escaped->size();
  }
  GError *error = nullptr;
  if (!tlx::json::check_strict(std::string_view(text, length), &error)) {
    std::fprintf(stderr, "generated text is not strict JSON (%s):\n%.*s\n", error->message,
                 static_cast<int>(length), text);
    std::abort();
  }
  g_free(text);
  g_object_unref(generator);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quiet_glib_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  JsonParser *parser = parse(text);
  if (parser == nullptr) return 0;
  GError *error = nullptr;
  bool strict = tlx::json::check_strict(text, &error);
  g_clear_error(&error);
  if (strict) {
    check_generated(parser, false);
    check_generated(parser, true);
  }
  g_object_unref(parser);
  return 0;
}
