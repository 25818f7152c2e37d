// krn-selftest: reports what the SIMD compiler library finds on this machine
// and checks its code generation, either for every opcode of its "sys" set
// in up to seven program forms or for every program of a description file.
#include <krn-test/krntest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "file_reader.h"
#include "standard_output.h"

// Where failure reports go; set by the build.
#ifndef KRN_BUG_REPORT_ADDRESS
#define KRN_BUG_REPORT_ADDRESS "the Telixa development kit maintainers"
#endif

namespace {

// The values are the process exit codes, which main casts to int.
enum class ExitStatus { kSuccess = 0, kFailure = 1 };

struct Options {
  std::optional<std::string> file;
  bool help = false;
  bool verbose = false;
};

void print_usage() {
  static const char *const kLines[] = {
      "Usage:",
      "  krn-selftest [file.krn]",
      "",
      "Options:",
      "  --help                    Show help options",
      "  --verbose                 Increase debugging messages",
      "",
      "Environment Variables:",
      "  KRN_DEBUG=<LEVEL>         Set debugging level",
      "  KRN_CODE=[KEYWORDS,...]   Modify code generation",
      "    General keywords:",
      "      backup     Always use backup function",
      "      debug      Generate debuggable code (useful for backtraces on i386)",
      "    SSE keywords:",
      "      -sse2      Disable SSE2",
      "      -sse3      Disable SSE3",
      "      -ssse3     Disable SSEE3",
      "      -sse41     Disable SSE4.1",
      "      -sse42     Disable SSE4.2",
      "      -sse4a     Disable SSE4a",
      "      -sse5      Disable SSE5",
      "      -avx2      Disable AVX2",
      "",
  };
  for (const char *line : kLines) std::printf("%s\n", line);
}

// "--help" anywhere wins; "--verbose" raises the library's debug level, as
// the usage text says; any other argument is the file, the last one counting.
Options read_arguments(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    // Returning at once means that a file or "--verbose" given before "--help" has no effect,
    // since run looks at help first.
    if (std::strcmp(argv[i], "--help") == 0) {
      o.help = true;
      return o;
    }
    if (std::strcmp(argv[i], "--verbose") == 0) o.verbose = true;
    else o.file = argv[i];
  }
  return o;
}

void report_machine() {
  KrnTarget *target = krn_target_get_default();
  std::printf("Krn 0.4.42 - integrated testing tool\n");
  std::printf("Active backend: %s\n", krn_target_get_name(target));
  int l1 = 0, l2 = 0, l3 = 0;
  krn_get_data_cache_sizes(&l1, &l2, &l3);
  std::printf("L1 cache: %d\n", l1);
  std::printf("L2 cache: %d\n", l2);
  std::printf("L3 cache: %d\n", l3);
  int family = 0, model = 0, stepping = 0;
  krn_get_cpu_family_model_stepping(&family, &model, &stepping);
  std::printf("Family/Model/Stepping: %d/%d/%d\n", family, model, stepping);
  std::printf("CPU name: %s\n", krn_get_cpu_name());
  std::printf("Compiler options: ");
  const unsigned flags = krn_target_get_default_flags(target);
  // Tests each of the 32 flag bits and prints the names of those set on one line: flags of 0x5
  // print the names of bits 0 and 2.
  for (int bit = 0; bit < 32; ++bit)
    if (flags & (1u << bit)) std::printf("%s ", krn_target_get_flag_name(target, bit));
  std::printf("\n");
}

// kFailed means that a program gave a wrong result, kUnusable that the file itself was no valid
// test; run asks for a bug report only after the first.
enum class FileResult { kPassed, kFailed, kUnusable };

// Parses text as krn_parse does, its errors going to the library's log, and
// returns how many there were.
int parse_logging_errors(const std::string &text, KrnProgram ***programs, int *n_programs) {
  // The parser fills this array; its entries are read for the log before the one call below frees
  // them, so nothing may keep a pointer to their texts.
  KrnParseError **errors = nullptr;
  int n_errors = 0;
  krn_parse_code(text.c_str(), programs, n_programs, &errors, &n_errors);
  for (int i = 0; i < n_errors; ++i)
    krn_debug_print(1, errors[i]->source, "", errors[i]->line_number, "%s", errors[i]->text);
  krn_parse_error_freev(errors);
  return n_errors;
}

// Tests every program of the file. A file that does not parse, or holds no
// program, has tested nothing and is a failure of its own: the run must not
// end in "No errors detected".
FileResult test_file(const std::string &path) {
  const std::optional<std::string> text = krn_tools::read_whole_file(path.c_str());
  if (!text) {
    std::printf("krn-selftest: could not read file %s\n", path.c_str());
    return FileResult::kUnusable;
  }
  std::printf("Parsing %s\n", path.c_str());
  KrnProgram **programs = nullptr;
  int n = 0;
  // The error count is kept and judged only after the loop, so programs delivered despite parse
  // errors are still tested and freed.
  const int n_errors = parse_logging_errors(*text, &programs, &n);
  FileResult result = FileResult::kPassed;
  for (int i = 0; i < n; ++i) {
    if (!krn_test_compare_output_full(programs[i], 0)) {
      std::printf("FAIL: %s\n", programs[i]->name);
      // A failure is remembered and the loop goes on, so one run names every failing program of
      // the file.
      result = FileResult::kFailed;
    }
    krn_program_free(programs[i]);
  }
  // Each program was freed in the loop; this releases just the array that held the pointers.
  std::free(programs);
  if (n_errors > 0) {
    std::printf("krn-selftest: %s does not parse\n", path.c_str());
    return FileResult::kUnusable;
  }
  if (n == 0) {
    std::printf("krn-selftest: no programs in %s\n", path.c_str());
    return FileResult::kUnusable;
  }
  return result;
}

// The program forms of the opcode test, in the order they run.
enum class Form { kSource, kConst, kParam, kInPlace, kSource2d, kSourceConstN, kSourceConstN2d };

// The prefix goes before the opcode's name to form the program name; the failure word ends the
// "FAIL:" line and tells which form went wrong.
struct FormInfo {
  Form form;
  const char *prefix;
  const char *failure;
};

constexpr FormInfo kForms[] = {
    {Form::kSource, "test_s_", "src"},
    {Form::kConst, "test_const_", "const"},
    {Form::kParam, "test_p_", "param"},
    {Form::kInPlace, "test_inplace_", "inplace"},
    {Form::kSource2d, "test_s_2d_", "src_2d"},
    {Form::kSourceConstN, "test_s_const_n_", "src_const_n"},
    {Form::kSourceConstN2d, "test_s_const_n_2d_", "src_const_n_2d"},
};

// Decides from operand sizes and flags whether an opcode can be written in a form. A size of 0
// means that the operand does not exist, so the constant and parameter forms need a second source.
// Scalar opcodes are left out of the in-place and source forms, and so run only as constant and
// parameter.
bool applies(Form form, const KrnStaticOpcode &op) {
  const bool scalar = op.flags & KRN_STATIC_OPCODE_SCALAR;
  switch (form) {
    case Form::kConst:
    case Form::kParam: return op.src_size[1] != 0;
    case Form::kInPlace:
      // One variable serves as source and destination here, so both sizes must agree: an opcode
      // reading 2 bytes and writing 4 is skipped.
      return op.src_size[0] == op.dest_size[0] &&
             !(op.flags & (KRN_STATIC_OPCODE_ACCUMULATOR | KRN_STATIC_OPCODE_SCALAR));
    default: return !scalar;
  }
}

// Both kinds are named "d1", so the builders can refer to the first destination without knowing
// which one it is.
void add_first_destination(KrnProgram *p, const KrnStaticOpcode &op) {
  if (op.flags & KRN_STATIC_OPCODE_ACCUMULATOR)
    krn_program_add_accumulator(p, op.dest_size[0], "d1");
  else
    krn_program_add_destination(p, op.dest_size[0], "d1");
}

// Sources 2 and 3 as constants of value 1 or as parameters, appended by index.
void build_operand_form(KrnProgram *p, const KrnStaticOpcode &op, bool constants) {
  // Slots are filled from the front in the order destinations, first source, remaining operands;
  // -1 marks an unused one. An opcode with one destination and two sources gives d1, s1, the
  // operand and -1.
  int args[4] = {-1, -1, -1, -1};
  int n = 0;
  add_first_destination(p, op);
  args[n++] = krn_program_find_variable_by_name(p, "d1");
  if (op.dest_size[1]) args[n++] = krn_program_add_destination(p, op.dest_size[1], "d2");
  args[n++] = krn_program_add_source(p, op.src_size[0], "s1");
  const char *names[2][2] = {{"p1", "p2"}, {"c1", "c2"}};
  // The test of n keeps the writes within the four slots: two destinations and s1 already take
  // three, which leaves room for one operand.
  for (int k = 1; k < 3 && n < 4; ++k) {
    if (op.src_size[k] == 0) continue;
    // Source k takes name k - 1, so the second source becomes "c1" or "p1" and the third "c2" or
    // "p2".
    args[n++] = constants ? krn_program_add_constant(p, op.src_size[k], 1, names[1][k - 1])
                          : krn_program_add_parameter(p, op.src_size[k], names[0][k - 1]);
  }
  krn_program_append_2(p, op.name, 0, args[0], args[1], args[2], args[3]);
}

void build_source_form(KrnProgram *p, const KrnStaticOpcode &op) {
  add_first_destination(p, op);
  if (op.dest_size[1]) krn_program_add_destination(p, op.dest_size[1], "d2");
  krn_program_add_source(p, op.src_size[0], "s1");
  if (op.src_size[1]) krn_program_add_source(p, op.src_size[1], "s2");
  if (op.dest_size[1])
    krn_program_append_dds_str(p, op.name, "d1", "d2", "s1", nullptr);
  else
    krn_program_append_str(p, op.name, "d1", "s1", op.src_size[1] ? "s2" : nullptr);
}

// In place, the destination is also the first source; the second source has
// its own size.
void build_in_place_form(KrnProgram *p, const KrnStaticOpcode &op) {
  // A plain destination is enough, since applies lets no accumulator reach this form.
  krn_program_add_destination(p, op.dest_size[0], "d1");
  if (op.dest_size[1]) krn_program_add_destination(p, op.dest_size[1], "d2");
  if (op.src_size[1]) krn_program_add_source(p, op.src_size[1], "s2");
  krn_program_append_str(p, op.name, "d1", "d1", op.src_size[1] ? "s2" : nullptr);
}

bool check_opcode(const FormInfo &info, const KrnStaticOpcode &op) {
  char name[40];
  // The longest prefix has 18 characters, which leaves 21 for the opcode before snprintf cuts the
  // name; the failure line prints the opcode's name in full.
  std::snprintf(name, sizeof name, "%s%s", info.prefix, op.name);
  KrnProgram *p = krn_program_new();
  krn_program_set_name(p, name);
  if (info.form == Form::kSource2d) krn_program_set_2d(p);
  if (info.form == Form::kSourceConstN) krn_program_set_constant_n(p, 8);
  if (info.form == Form::kSourceConstN2d) {
    krn_program_set_2d(p);
    krn_program_set_constant_n(p, 8);
  }
  switch (info.form) {
    case Form::kConst: build_operand_form(p, op, true); break;
    case Form::kParam: build_operand_form(p, op, false); break;
    case Form::kInPlace: build_in_place_form(p, op); break;
    // The four source forms share one body and differ only in the 2D and constant-n settings made
    // above.
    default: build_source_form(p, op); break;
  }
  // A float on either side, source or destination, selects the float comparison.
  const bool is_float = op.flags & (KRN_STATIC_OPCODE_FLOAT_SRC | KRN_STATIC_OPCODE_FLOAT_DEST);
  const bool ok = krn_test_compare_output_full(p, is_float ? KRN_TEST_FLAGS_FLOAT : 0) != 0;
  if (!ok) std::printf("FAIL: %s %s\n", op.name, info.failure);
  krn_program_free(p);
  return ok;
}

bool test_opcodes() {
  std::printf("Opcode test:\n");
  KrnOpcodeSet *set = krn_opcode_set_get("sys");
  bool ok = true;
  // The form is the outer loop, so every opcode that applies is run in one form before the next
  // form starts.
  for (const FormInfo &info : kForms)
    for (int i = 0; i < set->n_opcodes; ++i)
      if (applies(info.form, set->opcodes[i])) ok = check_opcode(info, set->opcodes[i]) && ok;
  return ok;
}

// The library is initialised before anything else, then the arguments are read. Help ends the run
// before the machine report, which otherwise comes ahead of any test.
ExitStatus run(int argc, char **argv) {
  krn_init();
  krn_test_init();
  const Options options = read_arguments(argc, argv);
  if (options.help) {
    print_usage();
    return ExitStatus::kSuccess;
  }
  // Adds one to the level already in force instead of setting a fixed one.
  if (options.verbose) krn_debug_set_level(krn_debug_get_level() + 1);
  report_machine();
  bool ok;
  if (options.file) {
    const FileResult result = test_file(*options.file);
    // Leaves without either closing message, because test_file has already printed the reason.
    if (result == FileResult::kUnusable) return ExitStatus::kFailure;
    ok = result == FileResult::kPassed;
  } else {
    ok = test_opcodes();
  }
  if (!ok) {
    std::printf("Errors detected.  Please send entire output to %s.\n", KRN_BUG_REPORT_ADDRESS);
    return ExitStatus::kFailure;
  }
  std::printf("No errors detected.\n");
  return ExitStatus::kSuccess;
}

}  // namespace

int main(int argc, char **argv) {
  ExitStatus status = run(argc, argv);
  // Standard output is usually buffered, so a full disk may show only when it is closed; that
  // turns even a passed run into a failure.
  if (!tool_output::close_standard_output()) {
    std::fprintf(stderr, "Error writing output\n");
    status = ExitStatus::kFailure;
  }
  return static_cast<int>(status);
}
