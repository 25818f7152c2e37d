// The description parser: what a file declares reaches the program record,
// every faulty line is reported with its number, and bytecode rebuilds the
// same record.
#include <gtest/gtest.h>
#include <krn/krn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns the programs and frees them in the destructor, so a test that an ASSERT ends early does not
// leak them. Pass it by reference: a copy would free the same programs twice.
struct Parsed {
  std::vector<KrnProgram *> programs;
  std::vector<std::pair<int, std::string>> errors;
  bool array_null = true;
  ~Parsed() {
    for (KrnProgram *p : programs) krn_program_free(p);
  }
};

// The program array is freed here while the programs live on in out. Error lines and texts are
// copied first, because the errors are freed before returning.
void parse(const char *text, Parsed &out) {
  KrnProgram **programs = nullptr;
  KrnParseError **errors = nullptr;
  int n_programs = -1, n_errors = -1;
  krn_parse_code(text, &programs, &n_programs, &errors, &n_errors);
  out.array_null = programs == nullptr;
  for (int i = 0; i < n_programs; ++i) out.programs.push_back(programs[i]);
  std::free(programs);
  for (int i = 0; i < n_errors; ++i) {
    EXPECT_STREQ(errors[i]->source, "<input>");
    out.errors.emplace_back(errors[i]->line_number, errors[i]->text);
  }
  krn_parse_error_freev(errors);
}

TEST(KrnParse, DeclarationsReachTheProgramRecord) {
  Parsed r;
  parse(R"(.init setup_kernels
.function blend
.backup blend_ref
.2d
.n multiple 4
.n min 8
.n max 64
.m 3
.dest 2 out int16_t align 16
.source 1 in uint8_t
.accumulator 4 total
.const 2 half 0x80
.const 8 wide -2
.const 4 third 0.5f
.param 2 gain
.floatparam 4 scale
.longparam 8 big
.doubleparam 8 ratio
.temp 2 t
convubw t, in
swap subw out, t, half
.function second
.dest 1 d
.source 1 s
copyb d, s
)", r);
  // These two checks must end the test on failure, since later lines index both programs. The
  // message is evaluated only on failure, so front() does not run on an empty vector.
  ASSERT_TRUE(r.errors.empty()) << r.errors.front().second;
  ASSERT_EQ(r.programs.size(), 2u);
  KrnProgram *p = r.programs[0];
  EXPECT_STREQ(p->name, "blend");
  EXPECT_STREQ(p->backup_name, "blend_ref");
  EXPECT_STREQ(krn_parse_get_init_function(p), "setup_kernels");
  // The init function belongs to the whole file: named once, before the first .function, it is
  // reported for each program.
  EXPECT_STREQ(krn_parse_get_init_function(r.programs[1]), "setup_kernels");
  EXPECT_EQ(p->is_2d, 1);
  EXPECT_EQ(p->n_multiple, 4);
  EXPECT_EQ(p->n_minimum, 8);
  EXPECT_EQ(p->n_maximum, 64);
  EXPECT_EQ(p->constant_m, 3);
  EXPECT_EQ(p->vars[KRN_VAR_D1].size, 2);
  EXPECT_STREQ(p->vars[KRN_VAR_D1].type_name, "int16_t");
  EXPECT_EQ(p->vars[KRN_VAR_D1].alignment, 16);
  EXPECT_EQ(p->vars[KRN_VAR_S1].alignment, 1);
  EXPECT_EQ(p->vars[KRN_VAR_A1].size, 4);
  EXPECT_EQ(p->vars[KRN_VAR_C1].value, static_cast<krn_int64>(0x80));
  EXPECT_EQ(p->vars[KRN_VAR_C2].value, -2);
  // 0.5f is stored as its single-precision bits: sign 0, exponent 126, fraction 0, which makes
  // 0x3f000000.
  EXPECT_EQ(p->vars[KRN_VAR_C3].value, 0x3f000000);
  // The four parameter directives share one run of slots in order of declaration; param_type is
  // what tells the 8-byte integer from the 8-byte double.
  EXPECT_EQ(p->vars[KRN_VAR_P1].param_type, KRN_PARAM_TYPE_INT);
  EXPECT_EQ(p->vars[KRN_VAR_P2].param_type, KRN_PARAM_TYPE_FLOAT);
  EXPECT_EQ(p->vars[KRN_VAR_P3].param_type, KRN_PARAM_TYPE_INT64);
  EXPECT_EQ(p->vars[KRN_VAR_P4].param_type, KRN_PARAM_TYPE_DOUBLE);
  EXPECT_EQ(p->vars[KRN_VAR_T1].size, 2);
  // An undeclared slot has size 0 and no name; the C target relies on that size to skip it.
  EXPECT_EQ(p->vars[KRN_VAR_D2].size, 0);
  EXPECT_EQ(p->vars[KRN_VAR_D2].name, nullptr);
  ASSERT_EQ(p->n_insns, 2);
  EXPECT_STREQ(p->insns[1].opcode->name, "subw");
  // Swap is kept as a flag while the sources stay in written order, t then half; the exchange is
  // left to the code that uses the instruction. The absent third source reads 0.
  EXPECT_EQ(p->insns[1].flags, static_cast<unsigned>(KRN_INSN_FLAG_SWAP));
  EXPECT_EQ(p->insns[1].dest_args[0], KRN_VAR_D1);
  EXPECT_EQ(p->insns[1].src_args[0], KRN_VAR_T1);
  EXPECT_EQ(p->insns[1].src_args[1], KRN_VAR_C1);
  EXPECT_EQ(p->insns[1].src_args[2], 0);
  EXPECT_EQ(krn_program_compile(p), KRN_COMPILE_RESULT_OK) << p->error_msg;
}

// Empty text, comments and a lone .init are valid input, so the parser must give a null array and
// no error.
TEST(KrnParse, FileWithoutProgramsGivesNoArray) {
  for (const char *text : {"", "# nothing\n\n", ".init f\n"}) {
    Parsed r;
    parse(text, r);
    EXPECT_TRUE(r.array_null) << text;
    EXPECT_TRUE(r.errors.empty()) << text;
  }
}

struct ErrorCase {
  const char *text;
  int line;
  const char *message;
};

TEST(KrnParse, EveryFaultyLineIsReportedWithItsNumber) {
  // Each text must give exactly one error, so a faulty line may not set off others. The repeated
  // f, for instance, is followed by its own .dest 1 d, which must not count as a second d.
  const ErrorCase cases[] = {
      {".dest 1 d\n", 1, ".dest outside a .function"},
      {"copyb d, s\n", 1, "copyb outside a .function"},
      {".function 9lives\n", 1, "function name '9lives' is not a C identifier"},
      {".function f\n.frobnicate\n", 2, "unknown directive '.frobnicate'"},
      {".function f\n.dest 3 d\n", 2, "size '3' is not 1, 2, 4 or 8"},
      {".function f\n.dest 1 a-b\n", 2, "variable name 'a-b' is not a C identifier"},
      {".function f\n.dest 1 d\n.source 1 d\n", 3, "variable 'd' is declared twice"},
      {".function f\n.dest 1 d\n.function g\n.function f\n.dest 1 d\n", 4, "function 'f' is defined twice"},
      {".function f\n.dest 1 d\n.source 1 s\nfoo d, s\n", 4, "unknown opcode 'foo'"},
      {".function f\n.dest 1 d\n.source 1 s\naddb d, s\n", 4, "opcode addb takes 3 operands, not 2"},
      {".function f\n.dest 1 d\ncopyb d, x\n", 3, "unknown variable 'x'"},
      {".function f\n.const 4 k zero\n", 2, "constant value 'zero' is not a number"},
      {".function f\n.n 0\n", 2, "'0' is not a positive number"},
      {".function f\n.n often 4\n", 2, "unknown .n setting 'often'"},
      {".function f\n.floatparam 8 x\n", 2, ".floatparam needs size 4"},
      {".function f\n.dest 1 d align\n", 2, "align needs a value"},
      {".function f\n.dest 1 d uint8_t extra\n", 2, "unexpected 'extra'"},
      {".function f\n.dest 1 a\n.dest 1 b\n.dest 1 c\n.dest 1 d\n.dest 1 e\n", 6,
       "too many destinations (at most 4)"},
      {".init a\n.init b\n", 2, "the init function is named twice"},
      {".function f\n.backup\n", 2, "usage: .backup NAME"},
      {".function f\n.backup f\n", 2, "a program can't be its own backup function"},
      {".function f\n.dest 1 d\nswap\n", 3, "swap needs an instruction"},
  };
  for (const ErrorCase &c : cases) {
    Parsed r;
    parse(c.text, r);
    ASSERT_EQ(r.errors.size(), 1u) << c.text;
    EXPECT_EQ(r.errors[0].first, c.line) << c.text;
    EXPECT_EQ(r.errors[0].second, c.message) << c.text;
  }
}

TEST(KrnParse, ParsingGoesOnAfterAnError) {
  Parsed r;
  parse(".function f\n.dest 5 d\n.dest 1 e\nbogus e\n.function g\n", r);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].first, 2);
  EXPECT_EQ(r.errors[1].first, 4);
  EXPECT_EQ(r.programs.size(), 2u);
}

TEST(KrnParse, EachRepeatedFunctionNameIsOneError) {
  // Errors once grew with the square of the repeats (one per earlier copy).
  std::string text;
  for (int i = 0; i < 2000; ++i) text += ".function f\n.dest 1 d\n";
  Parsed r;
  parse(text.c_str(), r);
  ASSERT_EQ(r.errors.size(), 1999u);
  EXPECT_EQ(r.errors[0].first, 3);
  EXPECT_EQ(r.errors.back().first, 3999);
}

// Fields that bytecode carries, compared slot by slot.
void expect_same_record(const KrnProgram *a, const KrnProgram *b) {
  EXPECT_STREQ(a->name, b->name);
  EXPECT_EQ(a->is_2d, b->is_2d);
  EXPECT_EQ(a->constant_n, b->constant_n);
  EXPECT_EQ(a->n_multiple, b->n_multiple);
  EXPECT_EQ(a->n_minimum, b->n_minimum);
  EXPECT_EQ(a->n_maximum, b->n_maximum);
  EXPECT_EQ(a->constant_m, b->constant_m);
  for (int slot = 0; slot < KRN_N_VARIABLES; ++slot) {
    const KrnVariable &x = a->vars[slot], &y = b->vars[slot];
    EXPECT_EQ(x.size, y.size) << slot;
    // For an unused slot only the size has to agree.
    if (x.size == 0) continue;
    EXPECT_STREQ(x.name, y.name);
    EXPECT_EQ(x.type_name == nullptr, y.type_name == nullptr);
    if (x.type_name && y.type_name) {
      EXPECT_STREQ(x.type_name, y.type_name);
    }
    EXPECT_EQ(x.alignment, y.alignment);
    EXPECT_EQ(x.vartype, y.vartype);
    EXPECT_EQ(x.param_type, y.param_type);
    EXPECT_EQ(x.value, y.value);
  }
  // The loop below indexes both arrays by one count, so unequal counts must stop here. ASSERT
  // returns from this helper alone; the calling test goes on.
  ASSERT_EQ(a->n_insns, b->n_insns);
  // The raw comparison covers the opcode pointer, so both programs must refer to the same opcode
  // entry, and any padding must match too.
  for (int i = 0; i < a->n_insns; ++i)
    EXPECT_EQ(0, std::memcmp(&a->insns[i], &b->insns[i], sizeof a->insns[i])) << i;
}

// The second program is empty, so the encoding is also tried without variables or instructions.
TEST(KrnBytecode, RoundTripRebuildsTheSameProgram) {
  Parsed r;
  parse(R"(.function full
.2d
.n multiple 4
.n min 8
.n max 640
.m 3
.dest 2 out int16_t align 16
.dest 1 lo
.source 2 in
.accumulator 4 total
.const 8 wide -2
.const 1 one 1
.param 2 gain
.doubleparam 8 ratio
.temp 1 t16
splitwb t16, lo, in
swap subw out, in, in
accl total, wide_low
.function empty
)", r);
  // The line naming an unknown variable is dropped; the rest still encodes.
  ASSERT_EQ(r.errors.size(), 1u);
  ASSERT_EQ(r.programs.size(), 2u);
  for (KrnProgram *p : r.programs) {
    KrnBytecode *bc = krn_bytecode_from_program(p);
    ASSERT_NE(bc, nullptr);
    ASSERT_GT(bc->length, 1);
    EXPECT_EQ(bc->bytes[bc->length - 1], 0) << "ends with the end record";
    KrnProgram *q = krn_program_new_from_static_bytecode(bc->bytes);
    expect_same_record(p, q);
    // Encoding the rebuilt program again must give identical bytes, which can also catch a lost
    // field that expect_same_record does not compare. The length check comes first so that memcmp
    // stays inside both buffers.
    KrnBytecode *again = krn_bytecode_from_program(q);
    ASSERT_EQ(again->length, bc->length);
    EXPECT_EQ(0, std::memcmp(again->bytes, bc->bytes, bc->length));
    krn_bytecode_free(again);
    krn_bytecode_free(bc);
    krn_program_free(q);
  }
}

// Pins the exact bytes. The round trip could still pass if encoder and decoder changed together;
// this test would not. Comparing whole vectors checks the length as well.
TEST(KrnBytecode, SmallProgramHasTheDocumentedBytes) {
  KrnProgram *p = krn_program_new();
  krn_program_set_name(p, "f");
  KrnBytecode *bc = krn_bytecode_from_program(p);
  const std::vector<int> want = {1, 1, 1, 'f', 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<int>(bc->bytes, bc->bytes + bc->length), want);
  krn_bytecode_free(bc);
  krn_program_free(p);
}

// Bad bytes still yield a program; the fault shows when it is compiled, as a result of at least
// 0x200 with a message.
TEST(KrnBytecode, MalformedBytecodeGivesAProgramThatFailsToCompile) {
  const krn_uint8 bad_version[] = {9, 0};
  const krn_uint8 bad_tag[] = {1, 77, 0};
  const krn_uint8 bad_opcode[] = {1, 4, 0xff, 0x7f, 0, 0, 0, 0, 0, 0, 0};
  // The loader gets a pointer without a length, so it has to find the end from the bytes
  // themselves.
  for (const krn_uint8 *bytes : {bad_version, bad_tag, bad_opcode}) {
    KrnProgram *p = krn_program_new_from_static_bytecode(bytes);
    EXPECT_GE(krn_program_compile(p), 0x200);
    EXPECT_STREQ(p->error_msg, "bytecode is malformed");
    // code_exec must be set even though the compile failed.
    EXPECT_NE(p->code_exec, nullptr);
    krn_program_free(p);
  }
}

}  // namespace
