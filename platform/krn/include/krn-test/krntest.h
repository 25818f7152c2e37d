/* The SIMD compiler's test library: runs a program both under the reference
 * emulator and compiled (or through its backup function) on the same random
 * inputs and compares every output byte. */
#ifndef KRN_TEST_H_INCLUDED
#define KRN_TEST_H_INCLUDED

#include <krn/krn.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KRN_TEST_FLAGS_BACKUP 1   /* run the program's backup function */
#define KRN_TEST_FLAGS_FLOAT 2    /* compare 4- and 8-byte elements as floating point */
#define KRN_TEST_FLAGS_EMULATE 4  /* time the emulator */
#define KRN_TEST_SKIP_RESET 8     /* the caller resets the program; keep its compiled code */

#define KRN_TEST_FAILED 0
#define KRN_TEST_PASSED 1
#define KRN_TEST_INDETERMINATE 2

void krn_test_init (void);
int krn_test_compare_output_full (KrnProgram *p, int flags);
int krn_test_compare_output_full_for_target (KrnProgram *p, int flags, const char *target_name);
double krn_test_performance_full (KrnProgram *p, int flags, const char *target_name);

#ifdef __cplusplus
}
#endif

#endif /* KRN_TEST_H_INCLUDED */
