// Compilation results, fall-backs, code objects, run-once guards, targets
// and machine queries.
#include <gtest/gtest.h>
#include <krn-test/krntest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the krn library through its public calls: failed compiles and their fall-backs,
// recompiling, detached code objects, targets, the once guard, the test library and the machine
// queries. Several tests share one small program that adds two byte arrays, and a helper that runs
// it by filling an executor by hand. Two backup functions wrap the emulator, one counting its
// calls and one spoiling a result, so a test can tell that the backup ran or that a wrong result
// is noticed. Whoever builds a program frees it.
KrnProgram *add_bytes_program() {
  KrnProgram *p = krn_program_new();
  krn_program_set_name(p, "add_bytes");
  krn_program_add_destination(p, 1, "d1");
  krn_program_add_source(p, 1, "s1");
  krn_program_add_source(p, 1, "s2");
  krn_program_append_str(p, "addb", "d1", "s1", "s2");
  return p;
}

// Runs func on four elements, so out needs room for four bytes. The last pair checks wrap-around:
// 250 + 10 = 260, which is 4 in a byte, giving 11, 22, 33, 4 in all. Callers pass either a program
// or a code object and null for the other.
void run_add(KrnExecutorFunc func, KrnProgram *program, KrnCode *code, unsigned char *out) {
  static unsigned char a[4] = {1, 2, 3, 250}, b[4] = {10, 20, 30, 10};
  KrnExecutor ex;
  // Slots that are not filled below stay null instead of holding stack garbage.
  std::memset(&ex, 0, sizeof ex);
  ex.program = program;
  // With a null program, this slot is the executor's only link to the code object.
  if (code) ex.arrays[KRN_VAR_A2] = code;
  ex.n = 4;
  ex.arrays[KRN_VAR_D1] = out;
  ex.arrays[KRN_VAR_S1] = a;
  ex.arrays[KRN_VAR_S2] = b;
  func(&ex);
}

// Nothing resets this between tests, so a test that checks the count must set it to zero first.
int backup_calls = 0;
// Leaves the work to the emulator, so the results are right and only the counter shows that the
// backup ran.
void counting_backup(KrnExecutor *ex) {
  ++backup_calls;
  krn_executor_emulate(ex);
}

TEST(KrnCompile, IllFormedProgramsFailWithAMessageAndStayCallable) {
  // One faulty program: build adds the fault to a fresh program, message is the exact error text
  // expected, and what labels a failed check.
  struct Case {
    const char *what;
    void (*build)(KrnProgram *);
    const char *message;
  };
  const Case cases[] = {
      {"size mismatch",
       [](KrnProgram *p) {
         krn_program_add_destination(p, 2, "d1");
         krn_program_add_source(p, 1, "s1");
         krn_program_append_str(p, "copyb", "d1", "s1", nullptr);
       },
       "instruction copyb: destination 'd1' has size 2, the opcode writes 1"},
      {"write to a source",
       [](KrnProgram *p) {
         krn_program_add_source(p, 1, "s1");
         krn_program_append_str(p, "copyb", "s1", "s1", nullptr);
       },
       "instruction copyb writes 's1', which is read-only"},
      {"accumulator as plain destination",
       [](KrnProgram *p) {
         // Both variables are two bytes wide, as copyw needs, so the accumulator is the only
         // fault.
         krn_program_add_accumulator(p, 2, "a1");
         krn_program_add_source(p, 2, "s1");
         krn_program_append_str(p, "copyw", "a1", "s1", nullptr);
       },
       "instruction copyw: 'a1' is an accumulator"},
      {"unknown opcode",
       [](KrnProgram *p) { krn_program_append_ds(p, "nosuch", 0, 4); },
       "unknown opcode 'nosuch'"},
      {"program name not an identifier",
       [](KrnProgram *p) { krn_program_set_name(p, "bad%s name"); },
       "program name 'bad%s name' is not a C identifier"},
      {"unknown name",
       [](KrnProgram *p) {
         // The destination is valid, which leaves 'zz' as the only name that can't be resolved.
         krn_program_add_destination(p, 1, "d1");
         krn_program_append_str(p, "copyb", "d1", "zz", nullptr);
       },
       "unknown variable 'zz'"},
  };
  for (const Case &c : cases) {
    // Each fault is compiled on a new program with and without a backup, because the fall-back
    // depends on it.
    for (bool with_backup : {false, true}) {
      KrnProgram *p = krn_program_new();
      // Set before build runs, so that the case about a bad program name can replace it.
      krn_program_set_name(p, "bad");
      c.build(p);
      if (with_backup) krn_program_set_backup_function(p, counting_backup);
      EXPECT_GE(krn_program_compile(p), 0x200) << c.what;
      ASSERT_NE(p->error_msg, nullptr) << c.what;
      EXPECT_STREQ(p->error_msg, c.message) << c.what;
      // Even after a failed compile code_exec can be called: it is the backup if one was set,
      // otherwise the emulator.
      EXPECT_EQ(p->code_exec, with_backup ? counting_backup : krn_executor_emulate) << c.what;
      EXPECT_EQ(krn_test_compare_output_full(p, 0), KRN_TEST_FAILED) << c.what;
      krn_program_free(p);
    }
  }
}

// Compiles the same program twice, first to C text without executable code, then to code that
// runs, and checks that nothing of the first result remains in the way.
TEST(KrnCompile, RepeatedCompilesReplaceTextAndCode) {
  KrnProgram *p = add_bytes_program();
  ASSERT_EQ(krn_program_compile_full(p, krn_target_get_by_name("c"), KRN_TARGET_C_BARE | KRN_TARGET_C_NOEXEC), 0);
  // Copied into a string, since the next compile replaces the program's text.
  const std::string c_text = krn_program_get_asm_code(p);
  EXPECT_NE(c_text.find("krn_op_addb (&var_d1, var_s1, var_s2);"), std::string::npos) << c_text;
  ASSERT_EQ(krn_program_compile_for_target(p, nullptr), 0);
  EXPECT_NE(std::string(krn_program_get_asm_code(p)).find("addb d1, s1, s2"), std::string::npos);
  EXPECT_GT(p->code_size, 0);
  EXPECT_EQ(p->error_msg, nullptr);
  unsigned char out[4] = {};
  run_add(p->code_exec, p, nullptr, out);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{11, 22, 33, 4}));
  krn_program_free(p);
}

// Taking the code moves its ownership to the caller, so it must still run once the program is
// freed, and needs its own krn_code_free.
TEST(KrnCompile, CodeObjectOutlivesItsProgram) {
  KrnProgram *p = add_bytes_program();
  ASSERT_EQ(krn_program_compile(p), 0);
  KrnCode *code = krn_program_take_code(p);
  krn_program_free(p);
  ASSERT_NE(code->exec, nullptr);
  unsigned char out[4] = {};
  run_add(code->exec, nullptr, code, out);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{11, 22, 33, 4}));
  unsigned char emulated[4] = {};
  // The emulator also has to manage without a program, working from the code object alone.
  run_add(krn_executor_emulate, nullptr, code, emulated);
  EXPECT_EQ(0, std::memcmp(out, emulated, 4));
  krn_code_free(code);
}

TEST(KrnTargets, NamesFlagsAndPreambles) {
  KrnTarget *def = krn_target_get_default();
  EXPECT_EQ(krn_target_get_by_name(nullptr), def);
  EXPECT_EQ(krn_target_get_by_name(krn_target_get_name(def)), def);
  EXPECT_TRUE(krn_target_get_executable(def));
  EXPECT_EQ(krn_target_get_by_name("nosuch"), nullptr);
  KrnTarget *c = krn_target_get_by_name("c");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(krn_target_get_executable(c));
  for (KrnTarget *t : {def, c}) {
    const unsigned flags = krn_target_get_default_flags(t);
    // Each bit set in the default flags must have a non-empty name; the unsigned 1u keeps the
    // shift to bit 31 well defined.
    for (int bit = 0; bit < 32; ++bit)
      if (flags & (1u << bit)) {
        EXPECT_STRNE(krn_target_get_flag_name(t, bit), "") << bit;
      }
  }
  EXPECT_STREQ(krn_target_get_asm_preamble(nullptr), krn_target_get_asm_preamble(krn_target_get_name(def)));
  EXPECT_NE(std::string(krn_target_get_asm_preamble("c")).find(krn_target_c_get_typedefs()),
            std::string::npos);
  EXPECT_STREQ(krn_version_string(), "0.4.42");
}

// Eight threads race for one guard. A false return from krn_once_enter makes the caller do the
// setup and publish the value with krn_once_leave; the other threads receive that value through v.
TEST(KrnRuntime, OnceGuardRunsTheSetupExactlyOnceAcrossThreads) {
  static KrnOnce once = KRN_ONCE_INIT;
  static int setups = 0;
  static int value = 42;
  std::vector<std::thread> threads;
  std::vector<void *> seen(8, nullptr);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &seen] {
      void *v = nullptr;
      if (!krn_once_enter(&once, &v)) {
        // A plain int is enough, because the guard admits one thread here and the count is read
        // after the joins.
        ++setups;
        v = &value;
        krn_once_leave(&once, v);
      }
      // Each thread writes its own element of a vector sized beforehand, so no lock is needed.
      seen[t] = v;
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(setups, 1);
  for (void *v : seen) EXPECT_EQ(v, &value);
}

// The order matters: the missing backup is checked before one is set, and the same comparison then
// passes with exactly one backup call.
TEST(KrnRuntime, TestLibraryReportsIndeterminateWithAMessage) {
  krn_test_init();
  KrnProgram *p = add_bytes_program();
  EXPECT_EQ(krn_test_compare_output_full(p, KRN_TEST_FLAGS_BACKUP), KRN_TEST_INDETERMINATE);
  EXPECT_STREQ(p->error_msg, "the program has no backup function");
  EXPECT_EQ(krn_test_compare_output_full_for_target(p, 0, "c"), KRN_TEST_INDETERMINATE);
  EXPECT_STREQ(p->error_msg, "code for target c does not run here");
  backup_calls = 0;
  krn_program_set_backup_function(p, counting_backup);
  EXPECT_EQ(krn_test_compare_output_full(p, KRN_TEST_FLAGS_BACKUP), KRN_TEST_PASSED);
  EXPECT_EQ(backup_calls, 1);
  EXPECT_GT(krn_test_performance_full(p, KRN_TEST_FLAGS_EMULATE, nullptr), 0.0);
  krn_program_free(p);
}

// A backup function that gets one element wrong must be caught.
void wrong_backup(KrnExecutor *ex) {
  // Emulates first, then flips the lowest bit of the last element, so 4 would become 5. This needs
  // at least one element.
  krn_executor_emulate(ex);
  static_cast<unsigned char *>(ex->arrays[KRN_VAR_D1])[ex->n - 1] ^= 1;
}

TEST(KrnRuntime, TestLibraryCatchesADifferentResult) {
  krn_test_init();
  KrnProgram *p = add_bytes_program();
  krn_program_set_backup_function(p, wrong_backup);
  EXPECT_EQ(krn_test_compare_output_full(p, KRN_TEST_FLAGS_BACKUP), KRN_TEST_FAILED);
  krn_program_free(p);
}

TEST(KrnMachine, QueriesGiveRealValuesOnThisMachine) {
  // Starting at -1 makes a query that leaves its output untouched fail the checks below.
  int l1 = -1, l2 = -1, l3 = -1, family = -1, model = -1, stepping = -1;
  krn_get_data_cache_sizes(&l1, &l2, &l3);
  krn_get_cpu_family_model_stepping(&family, &model, &stepping);
  const std::string name = krn_get_cpu_name();
#if defined(__x86_64__)
  EXPECT_GE(l1, 4096);
  EXPECT_GT(l2, l1);
  EXPECT_GT(family, 0);
  EXPECT_NE(name, "unknown");
  // Dropping leading blanks must change nothing, so the name has to start with another character.
  EXPECT_EQ(name, name.substr(name.find_first_not_of(' '))) << "no leading blanks";
#else
  EXPECT_GE(l1, 0);
  EXPECT_FALSE(name.empty());
#endif
  EXPECT_GE(l3, 0);
  EXPECT_GE(stepping, 0);
  EXPECT_GE(model, 0);
}

}  // namespace
