// Structure texts: what parses is written back, and that text must parse
// again into an equal structure.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_telixa.h"

// Compares the two parsed structures and not their texts, so an input may be written back in
// another form without failing the run. Text that the first parse refuses ends the run early.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text = fuzz::as_c_string(data, size);
  gchar *end = nullptr;
  TlxStructure *structure = tlx_structure_from_string(text.c_str(), &end);
  if (structure == nullptr) return 0;
  gchar *written = tlx_structure_to_string(structure);
  TlxStructure *again = tlx_structure_from_string(written, nullptr);
  // The null test comes first, so the comparison only gets two real structures.
  if (again == nullptr || !tlx_structure_is_equal(structure, again)) {
    std::fprintf(stderr, "structure text %s does not read back as the same structure\n", written);
    std::abort();
  }
  tlx_structure_free(again);
  g_free(written);
  tlx_structure_free(structure);
  return 0;
}
