// Caps texts: what parses is written back, and that text must parse again
// into caps that are equal.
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
  TlxCaps *caps = tlx_caps_from_string(text.c_str());
  if (caps == nullptr) return 0;
  gchar *written = tlx_caps_to_string(caps);
  TlxCaps *again = tlx_caps_from_string(written);
  if (again == nullptr || !tlx_caps_is_equal(caps, again)) {
    std::fprintf(stderr, "caps text %s does not read back as the same caps\n", written);
    std::abort();
  }
  tlx_caps_unref(again);
  g_free(written);
  tlx_caps_unref(caps);
  return 0;
}
