// SIMD program files as krnc reads them: parsed, and every program that
// parses compiled for the C target, whose code krnc writes out.
#include <krn/krn.h>

#include <cstdlib>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  krn_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text = fuzz::as_c_string(data, size);
  KrnProgram **programs = nullptr;
  int n_programs = 0;
  KrnParseError **errors = nullptr;
  int n_errors = 0;
  krn_parse_code(text.c_str(), &programs, &n_programs, &errors, &n_errors);
  krn_parse_error_freev(errors);
  KrnTarget *c_target = krn_target_get_by_name("c");
  for (int i = 0; i < n_programs; ++i) {
    (void)krn_parse_get_init_function(programs[i]);
    if (n_errors == 0 && c_target != nullptr) {
      krn_program_compile_full(programs[i], c_target, krn_target_get_default_flags(c_target));
    }
    krn_program_free(programs[i]);
  }
  std::free(programs);
  return 0;
}
