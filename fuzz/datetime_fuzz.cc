// Date-time texts (ISO 8601, as tags and values carry them): what parses is
// written back, and that text must parse again to the same text.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_telixa.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text = fuzz::as_c_string(data, size);
  TlxDateTime *datetime = tlx_date_time_new_from_iso8601_string(text.c_str());
  if (datetime == nullptr) return 0;
  gchar *written = tlx_date_time_to_iso8601_string(datetime);
  if (written != nullptr) {
    TlxDateTime *again = tlx_date_time_new_from_iso8601_string(written);
    gchar *rewritten = again != nullptr ? tlx_date_time_to_iso8601_string(again) : nullptr;
    if (g_strcmp0(written, rewritten) != 0) {
      std::fprintf(stderr, "date-time text %s reads back as %s\n", written, rewritten ? rewritten : "nothing");
      std::abort();
    }
    g_free(rewritten);
    if (again != nullptr) tlx_date_time_unref(again);
    g_free(written);
  }
  tlx_date_time_unref(datetime);
  return 0;
}
