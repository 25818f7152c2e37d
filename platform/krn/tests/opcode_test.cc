// Every opcode of "sys" runs identically in the emulator, in the block
// interpreter of the default target and in C from the "c" target compiled
// by gcc; the emulator itself is pinned on edge values.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <krn-test/krntest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using tlx::test::run_program;

// Frees the program when its pointer goes out of scope, which also covers the early return of a
// failed ASSERT.
struct ProgramDeleter {
  void operator()(KrnProgram *p) const { krn_program_free(p); }
};
using ProgramPtr = std::unique_ptr<KrnProgram, ProgramDeleter>;

// The pointers lead into the opcode set's own table, so callers must not free them.
std::vector<KrnStaticOpcode *> sys_opcodes() {
  KrnOpcodeSet *set = krn_opcode_set_get("sys");
  std::vector<KrnStaticOpcode *> ops;
  for (int i = 0; i < set->n_opcodes; ++i) ops.push_back(&set->opcodes[i]);
  return ops;
}

// The ways a program gets its size: n chosen at random, the same with several rows, or n fixed in
// the program. The numeric values become part of the function names in the gcc test.
enum class Shape { kOneD, kTwoD, kConstantN };

// One instruction of op over array sources; the destination is an
// accumulator for accumulating opcodes.
ProgramPtr single_op_program(const KrnStaticOpcode &op, Shape shape, const std::string &name) {
  ProgramPtr p(krn_program_new());
  krn_program_set_name(p.get(), name.c_str());
  if (shape == Shape::kTwoD) krn_program_set_2d(p.get());
  // 13 is not a multiple of 2, 4, 8 or 16, so code that works in blocks of such a size also has a
  // remainder to handle.
  if (shape == Shape::kConstantN) krn_program_set_constant_n(p.get(), 13);
  int args[5];
  int n = 0;
  // The operands are collected in the order the instruction takes them: destinations first, then
  // sources. The add functions return the variable's slot, and that slot is what goes into args.
  if (op.flags & KRN_STATIC_OPCODE_ACCUMULATOR)
    args[n++] = krn_program_add_accumulator(p.get(), op.dest_size[0], "d1");
  else
    args[n++] = krn_program_add_destination(p.get(), op.dest_size[0], "d1");
  // A size of 0 in the opcode's table means that it has no such operand.
  if (op.dest_size[1]) args[n++] = krn_program_add_destination(p.get(), op.dest_size[1], "d2");
  const char *src_names[] = {"s1", "s2", "s3"};
  for (int k = 0; k < 3; ++k)
    if (op.src_size[k]) args[n++] = krn_program_add_source(p.get(), op.src_size[k], src_names[k]);
  while (n < 4) args[n++] = -1;
  // The call takes four operands whatever the opcode needs, so the loop above fills the unused
  // places with -1. A unary opcode such as absb passes d1, s1, -1, -1.
  krn_program_append_2(p.get(), op.name, 0, args[0], args[1], args[2], args[3]);
  return p;
}

TEST(KrnOpcodes, EveryOpcodeCompilesAndMatchesTheEmulatorOnTheDefaultTarget) {
  // Restarting the generator makes the inputs depend only on the order of the loops below, so a
  // failure shows up again on the next run.
  krn_test_init();
  for (Shape shape : {Shape::kOneD, Shape::kTwoD, Shape::kConstantN}) {
    for (KrnStaticOpcode *op : sys_opcodes()) {
      ProgramPtr p = single_op_program(*op, shape, std::string("t_") + op->name);
      // Compiled here first so that a failure stops the test with the opcode's name. The
      // comparison below would report it only as KRN_TEST_INDETERMINATE. That call compiles the
      // program again, because it isn't told to skip the reset.
      ASSERT_EQ(krn_program_compile(p.get()), KRN_COMPILE_RESULT_OK) << op->name;
      ASSERT_NE(p->code_exec, nullptr);
      EXPECT_EQ(krn_test_compare_output_full(p.get(), 0), KRN_TEST_PASSED)
          << op->name << " shape " << static_cast<int>(shape);
    }
  }
}

TEST(KrnOpcodes, CTargetCompiledByGccMatchesTheEmulator) {
  krn_test_init();
  tlx::test::TempDir dir;
  std::string source = "#include <krn/krn.h>\n";
  // The preamble has to precede the generated functions, which are appended to the same source
  // text.
  source += krn_target_get_asm_preamble("c");
  std::vector<ProgramPtr> programs;
  for (KrnStaticOpcode *op : sys_opcodes()) {
    for (Shape shape : {Shape::kOneD, Shape::kTwoD, Shape::kConstantN}) {
      // All functions end up in one C file, so the shape's number is needed to keep the names
      // apart: addb gives c0_addb, c1_addb and c2_addb. The same name is looked up in the library
      // later.
      const std::string name = std::string("c") + std::to_string(static_cast<int>(shape)) + "_" + op->name;
      ProgramPtr p = single_op_program(*op, shape, name);
      ASSERT_EQ(krn_program_compile_full(p.get(), krn_target_get_by_name("c"), 0),
                KRN_COMPILE_RESULT_OK) << name;
      // For the "c" target the assembly text is C source. It is copied here, and the program is
      // kept, since its record is needed again to run the emulator.
      source += krn_program_get_asm_code(p.get());
      programs.push_back(std::move(p));
    }
  }
  tlx::test::write_file(dir / "ops.c", source);
  const auto so = dir / "ops.so";
  // With -Werror any warning in the generated code fails the test. -ffp-contract=off stops gcc
  // from fusing a multiplication and an addition into one step, which would round once instead of
  // twice and could differ from the emulator.
  const auto cc = run_program("/usr/bin/gcc",
                              {"-std=c99", "-Wall", "-Wextra", "-Werror", "-O2", "-fPIC",
                               "-shared", "-ffp-contract=off", "-I" TLX_SOURCE_DIR "/platform/krn/include",
                               (dir / "ops.c").string(), "-o", so.string(), "-lm"});
  ASSERT_EQ(cc.status, 0) << cc.err.substr(0, 4000);
  // RTLD_NOW resolves every symbol at load time, so a function the generated code calls but nobody
  // defines fails here, with a message, and not in the middle of a comparison.
  void *handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (ProgramPtr &p : programs) {
    auto func = reinterpret_cast<KrnExecutorFunc>(dlsym(handle, p->name));
    ASSERT_NE(func, nullptr) << p->name;
    // Installing the gcc-built function as the backup function lets the comparison below call it
    // through KRN_TEST_FLAGS_BACKUP, without compiling the program for a target.
    krn_program_set_backup_function(p.get(), func);
    EXPECT_EQ(krn_test_compare_output_full(p.get(), KRN_TEST_FLAGS_BACKUP), KRN_TEST_PASSED)
        << p->name;
  }
  // The programs hold pointers into the library, so they are released before it is unloaded.
  programs.clear();
  dlclose(handle);
}

// The emulator (and the default target) on one element: op applied to the
// sources gives want.
struct EdgeCase {
  // Operands and results are bit patterns in the low bytes of 64-bit words, and operands the
  // opcode lacks are 0. For the clamps, a is the value, b the lower and c the upper bound: clampsw
  // with 0xfff0, 0xfff8 and 0x0010 limits -16 to -8. The upper bound is applied last, so clampub
  // of 50 with bounds 100 and 10 gives 10.
  const char *op;
  std::uint64_t a, b, c;
  std::uint64_t want;
  std::uint64_t want2 = 0;  // the second destination, where there is one
};

// Gives the float's bits with the upper half zero, the same form in which emulate_one() returns a
// 4 byte result. Expected floats are thus compared bit for bit, and 0.0 and -0.0 count as
// different, unlike in the library's random comparison.
std::uint64_t f32(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
std::uint64_t f64(double f) {
  std::uint64_t u;
  std::memcpy(&u, &f, 8);
  return u;
}

// The destinations' values after one element.
std::pair<std::uint64_t, std::uint64_t> emulate_one(const KrnStaticOpcode &op, std::uint64_t a,
                                                    std::uint64_t b, std::uint64_t c) {
  ProgramPtr p = single_op_program(op, Shape::kOneD, "edge");
  // Eight bytes hold the widest element, and everything starts at zero so that bytes an opcode
  // doesn't write are the same on both sides.
  unsigned char dest[2][8] = {}, src[3][8] = {};
  const std::uint64_t values[3] = {a, b, c};
  KrnExecutor ex;
  std::memset(&ex, 0, sizeof ex);
  ex.program = p.get();
  ex.n = 1;
  ex.arrays[KRN_VAR_D1] = dest[0];
  ex.arrays[KRN_VAR_D2] = dest[1];
  // All three sources are set even if the opcode takes fewer. Each gets the full 8 bytes, of which
  // the opcode reads its own size from the start, the low-order bytes on a little-endian machine.
  for (int k = 0; k < 3; ++k) {
    std::memcpy(src[k], &values[k], 8);
    ex.arrays[KRN_VAR_S1 + k] = src[k];
  }
  // The default target's code must agree with the emulator here too.
  KrnExecutor compiled = ex;
  unsigned char compiled_dest[2][8] = {};
  compiled.arrays[KRN_VAR_D1] = compiled_dest[0];
  compiled.arrays[KRN_VAR_D2] = compiled_dest[1];
  // A fatal ASSERT can't be used here, because it returns without a value and this function has to
  // return one.
  EXPECT_EQ(krn_program_compile(p.get()), KRN_COMPILE_RESULT_OK);
  p->code_exec(&compiled);
  krn_executor_emulate(&ex);
  // All 16 bytes are compared, not just the element, so a write beyond a narrow destination by one
  // side shows up as well.
  EXPECT_EQ(0, std::memcmp(dest, compiled_dest, sizeof dest)) << op.name;
  EXPECT_EQ(ex.accumulators[0], compiled.accumulators[0]) << op.name;
  // The cast to 32 bits unsigned comes first, as widening a negative accumulator directly would
  // set the upper 32 bits of the result.
  if (op.flags & KRN_STATIC_OPCODE_ACCUMULATOR) return {static_cast<std::uint32_t>(ex.accumulators[0]), 0};
  // Narrow results are extended with zeros. An opcode without a second destination copies 0 bytes
  // and leaves 0, which matches the default of want2.
  std::uint64_t out[2] = {0, 0};
  std::memcpy(&out[0], dest[0], op.dest_size[0]);
  std::memcpy(&out[1], dest[1], op.dest_size[1]);
  return {out[0], out[1]};
}

TEST(KrnOpcodes, EmulatorAndDefaultTargetGiveTheDefinedResultsOnEdgeValues) {
  // Some rows worked out: avgub rounds up, (1 + 2 + 1) / 2 = 2. Shift counts aren't taken modulo
  // the width: shlb by 8 gives 0, and shrsb of 0x80 by 9 gives 0xff, all sign bits. mulhsw squares
  // -32768 to 0x40000000 and keeps the upper half, 0x4000. mergebw puts its first source in the
  // low byte, so 0x12 and 0x34 give 0x3412, whereas splitwb writes the high byte to its first
  // destination.
  const EdgeCase cases[] = {
      {"addb", 0xff, 0x02, 0, 0x01},          {"addssb", 0x7f, 0x01, 0, 0x7f},
      {"addssb", 0x80, 0xff, 0, 0x80},        {"addusb", 0xf0, 0x20, 0, 0xff},
      {"subusb", 0x10, 0x20, 0, 0x00},        {"subssw", 0x8000, 0x0001, 0, 0x8000},
      {"addssl", 0x7fffffff, 1, 0, 0x7fffffff}, {"subssl", 0x80000000, 1, 0, 0x80000000},
      {"avgub", 0x01, 0x02, 0, 0x02},         {"avgsb", 0xff, 0xfe, 0, 0xff},
      {"absb", 0x80, 0, 0, 0x80},             {"absl", 0xffffffff, 0, 0, 1},
      {"signw", 0x8000, 0, 0, 0xffff},        {"shlb", 0x81, 7, 0, 0x80},
      {"shlb", 0x81, 8, 0, 0x00},             {"shrsb", 0x80, 9, 0, 0xff},
      {"shruw", 0x8000, 200, 0, 0},           {"shrsl", 0x80000000, 31, 0, 0xffffffff},
      {"shrsq", 0x8000000000000000ull, 64, 0, ~0ull}, {"shlq", 1, 63, 0, 0x8000000000000000ull},
      {"mullw", 0xffff, 0xffff, 0, 0x0001},   {"mulhuw", 0xffff, 0xffff, 0, 0xfffe},
      {"mulhsw", 0x8000, 0x8000, 0, 0x4000},  {"mulhsl", 0x80000000, 0x80000000, 0, 0x40000000},
      {"mulswl", 0xffff, 0x0002, 0, 0xfffffffe}, {"mululq", 0xffffffff, 0xffffffff, 0, 0xfffffffe00000001ull},
      {"div255w", 255 * 200, 0, 0, 200},      {"convssswb", 0x0100, 0, 0, 0x7f},
      {"convssswb", 0xff00, 0, 0, 0x80},      {"convsuswb", 0xffff, 0, 0, 0x00},
      {"convuuslw", 0x00010000, 0, 0, 0xffff}, {"convsbw", 0x80, 0, 0, 0xff80},
      {"cmpgtsb", 0x01, 0xff, 0, 0xff},       {"cmpgtub", 0x01, 0xff, 0, 0x00},
      {"mergebw", 0x12, 0x34, 0, 0x3412},     {"swapl", 0x11223344, 0, 0, 0x44332211},
      {"swapq", 0x0102030405060708ull, 0, 0, 0x0807060504030201ull},
      {"clampsw", 0xfff0, 0xfff8, 0x0010, 0xfff8}, {"clampub", 200, 10, 100, 100},
      {"clampub", 50, 100, 10, 100},          {"accsadubl", 3, 250, 0, 247},
      {"convfl", f32(1e20f), 0, 0, 0x7fffffff}, {"convfl", f32(-2.9f), 0, 0, 0xfffffffe},
      {"convfl", 0x7fc00000, 0, 0, 0},        {"convdl", f64(-1e300), 0, 0, 0x80000000},
      {"convlf", 0xffffffff, 0, 0, f32(-1.0f)}, {"addf", f32(1.5f), f32(2.25f), 0, f32(3.75f)},
      {"minf", f32(1.0f), 0x7fc00000, 0, 0x7fc00000}, {"maxf", 0x7fc00000, f32(1.0f), 0, f32(1.0f)},
      {"cmpltf", f32(-1.0f), f32(0.0f), 0, 0xffffffff}, {"cmpeqf", 0x7fc00000, 0x7fc00000, 0, 0},
      {"sqrtd", f64(2.25), 0, 0, f64(1.5)},   {"convfd", f32(0.5f), 0, 0, f64(0.5)},
      // Wrapping, saturating and averaging at every size.
      {"subb", 0x01, 0x02, 0, 0xff},          {"addw", 0xffff, 0x0001, 0, 0x0000},
      {"addusw", 0xfff0, 0x0020, 0, 0xffff},  {"subusw", 0x0001, 0x0002, 0, 0},
      {"addssw", 0x7fff, 0x7fff, 0, 0x7fff},  {"avguw", 0xffff, 0xffff, 0, 0xffff},
      {"avgul", 0xffffffff, 0xfffffffe, 0, 0xffffffff}, {"avgsl", 0x80000000, 0x80000000, 0, 0x80000000},
      {"minsw", 0x8000, 0x7fff, 0, 0x8000},   {"maxsw", 0x8000, 0x7fff, 0, 0x7fff},
      {"minul", 0x80000000, 1, 0, 1},         {"maxub", 0x80, 0x7f, 0, 0x80},
      {"andnb", 0xff, 0x0f, 0, 0xf0},         {"xorw", 0xff00, 0x0ff0, 0, 0xf0f0},
      {"orl", 0x80000000, 1, 0, 0x80000001},
      // Shift counts at and beyond the width.
      {"shrul", 0x80000000, 31, 0, 1},        {"shrul", 0x80000000, 32, 0, 0},
      {"shll", 1, 32, 0, 0},                  {"shrsw", 0x8000, 15, 0, 0xffff},
      {"shrsw", 0x4000, 16, 0, 0},            {"shruq", ~0ull, 63, 0, 1},
      {"shlq", 1, 64, 0, 0},
      {"cmpeql", 5, 5, 0, 0xffffffff},        {"cmpgtsl", 0x80000000, 0x7fffffff, 0, 0},
      {"cmpgtuw", 0x8000, 0x7fff, 0, 0xffff}, {"cmpeqq", 3, 3, 0, ~0ull},
      {"cmpgtsq", 0x8000000000000000ull, 0, 0, 0},
      // Products: low and high halves, widening.
      {"mulhub", 0xff, 0xff, 0, 0xfe},        {"mulhsb", 0x80, 0x80, 0, 0x40},
      {"mullb", 0x10, 0x10, 0, 0x00},         {"mulll", 0x10000, 0x10000, 0, 0},
      {"mulhul", 0x80000000, 4, 0, 2},        {"mulsbw", 0x80, 0x7f, 0, 0xc080},
      {"mulubw", 0xff, 0xff, 0, 0xfe01},      {"muluwl", 0xffff, 0xffff, 0, 0xfffe0001},
      {"mulslq", 0x80000000, 0x7fffffff, 0, 0xc000000080000000ull},
      // Conversions.
      {"convubw", 0x80, 0, 0, 0x0080},        {"convswl", 0x8000, 0, 0, 0xffff8000},
      {"convuwl", 0x8000, 0, 0, 0x8000},      {"convslq", 0x80000000, 0, 0, 0xffffffff80000000ull},
      {"convulq", 0x80000000, 0, 0, 0x80000000}, {"convwb", 0x1234, 0, 0, 0x34},
      {"convuuswb", 0x0100, 0, 0, 0xff},      {"convsuswb", 0x0080, 0, 0, 0x80},
      {"convlw", 0x12345678, 0, 0, 0x5678},   {"convssslw", 0xffff7fff, 0, 0, 0x8000},
      {"convsuslw", 0x00010000, 0, 0, 0xffff}, {"convql", 0x1122334455667788ull, 0, 0, 0x55667788},
      // Halves: merging, selecting, splitting (high half first), byte swaps.
      {"mergewl", 0x1234, 0x5678, 0, 0x56781234}, {"mergelq", 0x11111111, 0x22222222, 0, 0x2222222211111111ull},
      {"select0wb", 0x1234, 0, 0, 0x34},      {"select1wb", 0x1234, 0, 0, 0x12},
      {"select0lw", 0x12345678, 0, 0, 0x5678}, {"select1lw", 0x12345678, 0, 0, 0x1234},
      {"select0ql", 0x1122334455667788ull, 0, 0, 0x55667788},
      {"select1ql", 0x1122334455667788ull, 0, 0, 0x11223344},
      {"splitwb", 0x1234, 0, 0, 0x12, 0x34},  {"splitlw", 0x12345678, 0, 0, 0x1234, 0x5678},
      {"splitql", 0x1122334455667788ull, 0, 0, 0x11223344, 0x55667788},
      {"swapw", 0x1234, 0, 0, 0x3412},        {"accl", 5, 0, 0, 5},
      {"addq", ~0ull, 1, 0, 0},               {"subq", 0, 1, 0, ~0ull},
      {"andnq", ~0ull, 0xff, 0, ~0ull ^ 0xff},
      // Floating point: signed zeros, infinities, NaN, rounding.
      {"subf", f32(1.0f), f32(0.25f), 0, f32(0.75f)}, {"mulf", f32(-2.0f), f32(0.5f), 0, f32(-1.0f)},
      {"divf", f32(1.0f), f32(0.0f), 0, f32(std::numeric_limits<float>::infinity())},
      {"sqrtf", f32(6.25f), 0, 0, f32(2.5f)}, {"cmplef", f32(1.0f), f32(1.0f), 0, 0xffffffff},
      {"maxf", f32(-0.0f), f32(0.0f), 0, f32(0.0f)}, {"minf", f32(-0.0f), f32(0.0f), 0, f32(0.0f)},
      {"convlf", 0x01000001, 0, 0, f32(16777216.0f)},
      {"addd", f64(0.1), f64(0.2), 0, f64(0.1 + 0.2)}, {"subd", f64(1.0), f64(3.0), 0, f64(-2.0)},
      {"muld", f64(1e300), f64(1e300), 0, f64(std::numeric_limits<double>::infinity())},
      {"divd", f64(1.0), f64(4.0), 0, f64(0.25)}, {"mind", f64(1.0), f64(2.0), 0, f64(1.0)},
      {"maxd", f64(std::numeric_limits<double>::quiet_NaN()), f64(2.0), 0, f64(2.0)},
      {"cmpeqd", f64(0.0), f64(-0.0), 0, ~0ull}, {"cmpltd", f64(1.0), f64(1.0), 0, 0},
      {"cmpled", f64(1.0), f64(1.0), 0, ~0ull}, {"convld", 0x80000000, 0, 0, f64(-2147483648.0)},
      {"convdf", f64(1e300), 0, 0, f32(std::numeric_limits<float>::infinity())},
      {"convdl", f64(2147483647.9), 0, 0, 0x7fffffff},
      {"convdl", f64(std::numeric_limits<double>::quiet_NaN()), 0, 0, 0},
  };
  // Float rows fix choices that the random comparison tolerates. minf and maxf give the second
  // source when either is NaN or both are zeros, so maxf of NaN and 1.0 is 1.0 while minf of 1.0
  // and NaN is NaN. Conversions to integers cut off the fraction, -2.9 becoming -2, saturate when
  // out of range, and turn NaN into 0. convlf of 16777217 rounds to 16777216, the nearest even
  // float.
  for (const EdgeCase &c : cases) {
    KrnStaticOpcode *op = krn_opcode_find(krn_opcode_set_get("sys"), c.op);
    // A name missing from the set ends the test here, before the pointer is used.
    ASSERT_NE(op, nullptr) << c.op;
    const auto [got, got2] = emulate_one(*op, c.a, c.b, c.c);
    EXPECT_EQ(got, c.want) << c.op << " " << c.a << " " << c.b;
    EXPECT_EQ(got2, c.want2) << c.op << " second destination";
  }
}

TEST(KrnOpcodes, SwapFlagExchangesTheSources) {
  ProgramPtr p(krn_program_new());
  krn_program_set_name(p.get(), "swapped");
  const int d = krn_program_add_destination(p.get(), 1, "d1");
  const int s = krn_program_add_source(p.get(), 1, "s1");
  const int c = krn_program_add_constant(p.get(), 1, 100, "c1");
  // Without the flag subb would compute s1 - c1. With it the constant comes first, so the inputs
  // 1, 2 and 3 give 100 - 1 = 99, 98 and 97.
  krn_program_append_2(p.get(), "subb", KRN_INSN_FLAG_SWAP, d, s, c, -1);
  unsigned char out[3] = {}, in[3] = {1, 2, 3};
  KrnExecutor ex;
  std::memset(&ex, 0, sizeof ex);
  ex.program = p.get();
  ex.n = 3;
  // The slots returned when the variables were added also index the executor's arrays. The
  // constant needs no entry, since its value is part of the program.
  ex.arrays[d] = out;
  ex.arrays[s] = in;
  // The code is called directly below, so it has to be compiled first. The comparison at the end
  // then repeats the check against the emulator on random inputs.
  ASSERT_EQ(krn_program_compile(p.get()), KRN_COMPILE_RESULT_OK);
  p->code_exec(&ex);
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{99, 98, 97}));
  krn_test_init();
  EXPECT_EQ(krn_test_compare_output_full(p.get(), 0), KRN_TEST_PASSED);
}

}  // namespace
