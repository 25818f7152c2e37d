// Pipeline descriptions, as tlx-run takes them: parsed on a started
// framework and the result released.
#include "fuzz_support.h"
#include "fuzz_telixa.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string description = fuzz::as_c_string(data, size);
  GError *error = nullptr;
  TlxElement *element = tlx_parse_launch(description.c_str(), &error);
  g_clear_error(&error);
  if (element != nullptr) tlx_object_unref(element);
  return 0;
}
