// A stand-in for the test library, linked into a test build of krn-selftest
// so that failing checks can be produced on purpose: a check fails when its
// program's opcode is one of a few chosen ones, or when a floating-point
// opcode is compared without the floating-point flag.
#include <krn-test/krntest.h>

#include <cstring>
#include <initializer_list>

namespace {
bool chosen(const char *op) {
  for (const char *name : {"addb", "splitlw", "accw", "clampsw"})
    if (std::strcmp(op, name) == 0) return true;
  return false;
}
}  // namespace

extern "C" {

void krn_test_init(void) { krn_init(); }

int krn_test_compare_output_full(KrnProgram *p, int flags) {
  if (!KRN_COMPILE_RESULT_IS_SUCCESSFUL(krn_program_check(p)) || p->n_insns != 1) return KRN_TEST_FAILED;
  const KrnStaticOpcode *op = p->insns[0].opcode;
  const bool is_float = op->flags & (KRN_STATIC_OPCODE_FLOAT_SRC | KRN_STATIC_OPCODE_FLOAT_DEST);
  if (is_float != ((flags & KRN_TEST_FLAGS_FLOAT) != 0)) return KRN_TEST_FAILED;
  return chosen(op->name) ? KRN_TEST_FAILED : KRN_TEST_PASSED;
}

int krn_test_compare_output_full_for_target(KrnProgram *p, int flags, const char *) {
  return krn_test_compare_output_full(p, flags);
}

double krn_test_performance_full(KrnProgram *, int, const char *) { return 0.0; }

}  // extern "C"
