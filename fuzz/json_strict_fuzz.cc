// The strict JSON checker json-verify --strict runs before json-glib: any
// bytes, checked as one JSON text.
#include <glib.h>

#include "fuzz_glib.h"
#include "fuzz_support.h"
#include "guard.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quiet_glib_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  GError *error = nullptr;
  if (!tlx::json::check_strict(fuzz::as_text(data, size), &error)) g_clear_error(&error);
  return 0;
}
