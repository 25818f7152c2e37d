// Pipeline descriptions, as tlx-run takes them, parsed on a started
// framework. The first byte picks the way in: bits 0-2 are the parse flags,
// bit 3 reads the rest as argument words (one a line, as tlx-run's command
// line gives them) instead of one text, and bit 4 parses a bin description
// with its unlinked pads ghosted. The missing elements are asked for and
// everything is released.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_telixa.h"

namespace {

constexpr unsigned kFlagBits = 0x7;
constexpr unsigned kWordsBit = 0x8;
constexpr unsigned kBinBit = 0x10;

TlxElement *parse(unsigned mode, const std::string &text, TlxParseContext *context, GError **error) {
  auto flags = static_cast<TlxParseFlags>(mode & kFlagBits);
  if (mode & kBinBit) return tlx_parse_bin_from_description_full(text.c_str(), TRUE, context, flags, error);
  if (!(mode & kWordsBit)) return tlx_parse_launch_full(text.c_str(), context, flags, error);
  gchar **words = g_strsplit(text.c_str(), "\n", -1);
  TlxElement *element = tlx_parse_launchv_full(const_cast<const gchar **>(words), context, flags, error);
  g_strfreev(words);
  return element;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::string text = fuzz::as_c_string(data + 1, size - 1);
  TlxParseContext *context = tlx_parse_context_new();
  GError *error = nullptr;
  TlxElement *element = parse(data[0], text, context, &error);
  g_clear_error(&error);
  g_strfreev(tlx_parse_context_get_missing_elements(context));
  tlx_parse_context_free(context);
  if (element != nullptr) tlx_object_unref(element);
  return 0;
}
