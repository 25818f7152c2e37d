// Tag-list texts: what parses is written back and read again.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_telixa.h"

// Takes text that parses as a tag list through one write and a second parse, and aborts if the
// second parse gives no list.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text = fuzz::as_c_string(data, size);
  TlxTagList *list = tlx_tag_list_new_from_string(text.c_str());
  if (list == nullptr) return 0;
  gchar *written = tlx_tag_list_to_string(list);
  TlxTagList *again = tlx_tag_list_new_from_string(written);
  // Only a null result fails here; the two lists are not compared.
  if (again == nullptr) {
    std::fprintf(stderr, "tag list text %s does not read back\n", written);
    std::abort();
  }
  tlx_tag_list_unref(again);
  g_free(written);
  tlx_tag_list_unref(list);
  return 0;
}
