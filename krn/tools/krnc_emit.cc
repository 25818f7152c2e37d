// The implementation file and the writers it shares with the header and
// test outputs. Every template is written with printf so that the generated
// text is exactly the one documented for each piece.
#include "krnc_emit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace krnc {

namespace {

// The sixteenth temporary has no enumerator of its own and is written as its index.
const char *const kEnumNames[KRN_N_USED_VARIABLES] = {
    "KRN_VAR_D1", "KRN_VAR_D2", "KRN_VAR_D3", "KRN_VAR_D4", "KRN_VAR_S1", "KRN_VAR_S2",
    "KRN_VAR_S3", "KRN_VAR_S4", "KRN_VAR_S5", "KRN_VAR_S6", "KRN_VAR_S7", "KRN_VAR_S8",
    "KRN_VAR_A1", "KRN_VAR_A2", "KRN_VAR_A3", "KRN_VAR_A4", "KRN_VAR_C1", "KRN_VAR_C2",
    "KRN_VAR_C3", "KRN_VAR_C4", "KRN_VAR_C5", "KRN_VAR_C6", "KRN_VAR_C7", "KRN_VAR_C8",
    "KRN_VAR_P1", "KRN_VAR_P2", "KRN_VAR_P3", "KRN_VAR_P4", "KRN_VAR_P5", "KRN_VAR_P6",
    "KRN_VAR_P7", "KRN_VAR_P8", "KRN_VAR_T1", "KRN_VAR_T2", "KRN_VAR_T3", "KRN_VAR_T4",
    "KRN_VAR_T5", "KRN_VAR_T6", "KRN_VAR_T7", "KRN_VAR_T8", "KRN_VAR_T9", "KRN_VAR_T10",
    "KRN_VAR_T11", "KRN_VAR_T12", "KRN_VAR_T13", "KRN_VAR_T14", "KRN_VAR_T15", "47"};

// The first slot of each class, where each_used starts. Subtracting one gives the index within the
// class: a3 is slot 14, and 14 - 12 is 2.
constexpr int kDests = KRN_VAR_D1, kSources = KRN_VAR_S1, kAccs = KRN_VAR_A1,
              kConsts = KRN_VAR_C1, kParams = KRN_VAR_P1, kTemps = KRN_VAR_T1;

// Slots of one class that are in use, in slot order.
template <typename F>
void each_used(const KrnProgram *p, int first, int count, F f) {
  // A size of 0 marks a free slot. Gaps are skipped without renumbering, so a variable keeps its
  // own name when an earlier slot is unused.
  for (int slot = first; slot < first + count; ++slot)
    if (p->vars[slot].size != 0) f(slot, p->vars[slot]);
}

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so it is limited to the 511
  // characters that fit beside the terminator. A negative result means a formatting error and
  // gives an empty string.
  return n < 0 ? std::string() : std::string(buf, std::min<size_t>(n, sizeof buf - 1));
}

// For values the emitter has no text for. It aborts the process, so the commit in the calling tool
// isn't reached and no such output replaces the named file.
[[noreturn]] void assertion_failed(int line, const char *text) {
  krn_debug_print(1, __FILE__, "", line, "%s", text);
  std::abort();
}

// A declared type name wins; otherwise the size in bytes picks an unsigned type, so a size of 2
// gives krn_uint16.
std::string pointer_type(const KrnVariable &v) {
  if (v.type_name) return map_type_name(v.type_name);
  return "krn_uint" + std::to_string(v.size * 8);
}

// The suffix completes the name of the generated krn_program_add_parameter call, so it must match
// the library's function names; a plain int has none.
const char *param_suffix(int param_type) {
  switch (param_type) {
    case KRN_PARAM_TYPE_INT: return "";
    case KRN_PARAM_TYPE_FLOAT: return "_float";
    case KRN_PARAM_TYPE_INT64: return "_int64";
    case KRN_PARAM_TYPE_DOUBLE: return "_double";
    default: assertion_failed(__LINE__, "assertion failed: 0");
  }
}

}  // namespace

// Replaces the standard integer names by the library's own, which the typedefs in the generated
// file provide. The whole name must match, so "int16_t" becomes "krn_int16" and anything else is
// passed through unchanged.
std::string map_type_name(const char *type_name) {
  static const char *const kMapped[][2] = {
      {"int8_t", "krn_int8"},   {"int16_t", "krn_int16"},   {"int32_t", "krn_int32"},
      {"int64_t", "krn_int64"}, {"uint8_t", "krn_uint8"},   {"uint16_t", "krn_uint16"},
      {"uint32_t", "krn_uint32"}, {"uint64_t", "krn_uint64"}};
  for (const auto &pair : kMapped)
    if (std::strcmp(type_name, pair[0]) == 0) return pair[1];
  return type_name;
}

// Every piece of output goes through here. The text is a printf format, so names and library text
// must be passed as arguments for "%s", and a literal percent sign has to be doubled.
void Emitter::put(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(out_, format, args);
  va_end(args);
}

// Below a compatibility threshold a feature ends the run: the message names
// the program and writing stops.
bool Emitter::require(bool allowed, const KrnProgram *p) {
  // After the first refusal everything is refused, which also keeps the message from being printed
  // again for later features.
  if (allowed || incompatible_) return allowed && !incompatible_;
  std::fprintf(stderr, "Feature used that is incompatible with --compat in program %s\n", p->name);
  incompatible_ = true;
  return false;
}

void Emitter::emit_prototype(const KrnProgram *p, const char *name) {
  put("%s (", name);
  bool first = true;
  auto separator = [&] {
    if (!first) put(", ");
    first = false;
  };
  auto pointer = [&](int slot, const KrnVariable &v, bool is_const, bool stride) {
    separator();
    put("%s%s * KRN_RESTRICT %s", is_const ? "const " : "", pointer_type(v).c_str(), krn_target_c_get_variable_name(slot));
    if (stride && p->is_2d) put(", int %s_stride", krn_target_c_get_variable_name(slot));
  };
  each_used(p, kDests, 4, [&](int slot, const KrnVariable &v) { pointer(slot, v, false, true); });
  each_used(p, kAccs, 4, [&](int slot, const KrnVariable &v) { pointer(slot, v, false, false); });
  each_used(p, kSources, 8, [&](int slot, const KrnVariable &v) { pointer(slot, v, true, true); });
  each_used(p, kParams, 8, [&](int slot, const KrnVariable &v) {
    static const char *const kTypes[] = {"int", "float", "krn_int64", "double"};
    if (v.param_type < 0 || v.param_type > 3) assertion_failed(__LINE__, "assertion failed: 0");
    if (v.param_type == KRN_PARAM_TYPE_FLOAT) require(s_.compat >= kCompatFloatParams, p);
    if (v.param_type >= KRN_PARAM_TYPE_INT64) require(s_.compat >= kCompatWideParams, p);
    separator();
    put("%s %s", kTypes[v.param_type], krn_target_c_get_variable_name(slot));
  });
  if (p->constant_n == 0) {
    separator();
    put("int n");
  }
  if (p->is_2d && p->constant_m == 0) {
    separator();
    put("int m");
  }
  put(")");
}

// Internal visibility takes precedence over a decorator if both are set. The backup function is
// declared plainly, without either, because it is supplied from outside the generated code.
void Emitter::emit_header_decl(const KrnProgram *p) {
  if (s_.internal)
    put("KRN_INTERNAL void ");
  else if (s_.decorator)
    put("%s void ", s_.decorator->c_str());
  else
    put("void ");
  emit_prototype(p, p->name);
  put(";\n");
  if (p->backup_name) {
    put("void ");
    emit_prototype(p, p->backup_name);
    put(";\n");
  }
}

// Compiles p for target "c" and writes the body; a failure is reported with
// failure_format and fails the run at its end.
bool Emitter::compile_c_body(KrnProgram *p, unsigned flags, const char *failure_format) {
  // The result of the compilation is text, read back from the program as its assembly code; for
  // target "c" that is the body of a C function.
  const KrnCompileResult result = krn_program_compile_full(p, krn_target_get_by_name("c"), flags);
  if (!KRN_COMPILE_RESULT_IS_SUCCESSFUL(result)) {
    std::fprintf(stderr, failure_format, p->name);
    compile_failed_ = true;
    return false;
  }
  put("%s\n", krn_program_get_asm_code(p));
  return true;
}

// Writes two definitions of the same function, of which the preprocessor keeps one. With
// DISABLE_KRN it is plain C that needs no library; otherwise it is the executor version, preceded
// by the backup function to which its set-up refers.
void Emitter::emit_program_block(KrnProgram *p) {
  put("\n");
  put("/* %s */\n", p->name);
  put("#ifdef DISABLE_KRN\n");
  put("void\n");
  emit_prototype(p, p->name);
  put("{\n");
  // A named backup is called directly. Without one the body is compiled with the NOEXEC flag,
  // since this function has plain arguments and no executor to read them from.
  if (p->backup_name)
    emit_backup_call(p);
  else
    compile_c_body(p, KRN_TARGET_C_BARE | KRN_TARGET_C_NOEXEC, "Failed to compile no krn for '%s'\n");
  put("}\n");
  put("\n");
  put("#else\n");
  if (s_.backups) emit_backup_function(p);
  emit_executor(p, false);
  put("#endif\n");
  put("\n");
}

// The named backup function takes the arguments in its prototype's order:
// destinations, accumulators, sources, parameters, then n and m where the
// prototype has them (a constant count is no argument).
void Emitter::emit_backup_call(const KrnProgram *p) {
  std::string args;
  auto array = [&](int slot, const KrnVariable &) {
    args += format("%s, ", krn_target_c_get_variable_name(slot));
    if (p->is_2d) args += format("%s_stride, ", krn_target_c_get_variable_name(slot));
  };
  each_used(p, kDests, 4, array);
  each_used(p, kAccs, 4, [&](int slot, const KrnVariable &) { args += format("%s, ", krn_target_c_get_variable_name(slot)); });
  each_used(p, kSources, 8, array);
  each_used(p, kParams, 8, [&](int slot, const KrnVariable &) { args += format("%s, ", krn_target_c_get_variable_name(slot)); });
  put("  %s (%s);\n", p->backup_name, with_counts(p, args, "n", "m").c_str());
}

// Appends n and m to an argument list where the prototype has them; without
// either, the list loses its trailing separator.
std::string Emitter::with_counts(const KrnProgram *p, std::string args, const char *n, const char *m) {
  // With the list "d1, s1, " a free n gives "d1, s1, n", a constant n with a free m gives "d1, s1,
  // m", and two fixed counts give "d1, s1". The separator before m is needed only when n was
  // written, as the list already ends in one.
  const bool pass_n = p->constant_n == 0, pass_m = p->is_2d && p->constant_m == 0;
  if (pass_n) args += n;
  if (pass_m) args += std::string(pass_n ? ", " : "") + m;
  if (!pass_n && !pass_m)
    while (!args.empty() && (args.back() == ' ' || args.back() == ',')) args.pop_back();
  return args;
}

// The generated function takes a KrnExecutor, so its body has to fetch the arguments from there.
// It is static and must stand before the set-up code that passes its address to the library.
void Emitter::emit_backup_function(KrnProgram *p) {
  put("static void\n");
  if (s_.compat < kCompatWideParams)
    put("_backup_%s (KrnExecutor * ex)\n", p->name);
  else
    put("_backup_%s (KrnExecutor * KRN_RESTRICT ex)\n", p->name);
  put("{\n");
  // In test mode the body is compiled even if a backup function is named, so the test program
  // doesn't need that function to link.
  if (p->backup_name && s_.mode != Mode::kTest)
    emit_backup_body_call(p);
  else
    compile_c_body(p, KRN_TARGET_C_BARE, "Failed to compile backup code for '%s'\n");
  put("}\n");
  put("\n");
}

// Accumulators go through locals of their prototype type, stored into the
// executor after the call; a double is rebuilt from its two words.
void Emitter::emit_backup_body_call(const KrnProgram *p) {
  each_used(p, kAccs, 4, [&](int slot, const KrnVariable &v) {
    put("  %s %s = 0;\n", pointer_type(v).c_str(), krn_target_c_get_variable_name(slot));
  });
  std::string args;
  each_used(p, kDests, 4, [&](int slot, const KrnVariable &) {
    args += format("ex->arrays[%s], ", kEnumNames[slot]);
    if (p->is_2d) args += format("ex->params[%s], ", kEnumNames[slot]);
  });
  each_used(p, kAccs, 4, [&](int slot, const KrnVariable &) { args += format("&%s, ", krn_target_c_get_variable_name(slot)); });
  each_used(p, kSources, 8, [&](int slot, const KrnVariable &) {
    args += format("ex->arrays[%s], ", kEnumNames[slot]);
    if (p->is_2d) args += format("  ex->params[%s], ", kEnumNames[slot]);
  });
  each_used(p, kParams, 8, [&](int slot, const KrnVariable &v) {
    switch (v.param_type) {
      case KRN_PARAM_TYPE_INT: args += format("ex->params[%s],", kEnumNames[slot]); break;
      case KRN_PARAM_TYPE_FLOAT: args += format("((krn_union32 * )&ex->params[%s])->f, ", kEnumNames[slot]); break;
      case KRN_PARAM_TYPE_INT64:
        args += format("(ex->params[%s] & 0xffffffff) | ((krn_uint64)(ex->params[%s]) << 32), ",
                       kEnumNames[slot], kEnumNames[slot + 8]);
        break;
      case KRN_PARAM_TYPE_DOUBLE:
        args += format("krn_double_from_words (ex->params[%s], ex->params[%s]), ", kEnumNames[slot],
                       kEnumNames[slot + 8]);
        break;
      default: assertion_failed(__LINE__, "assertion failed: 0");
    }
  });
  put("  %s (%s);\n", p->backup_name, with_counts(p, args, "ex->n", "KRN_EXECUTOR_M(ex)").c_str());
  each_used(p, kAccs, 4, [&](int slot, const KrnVariable &) {
    put("  ex->accumulators[%d] = %s;\n", slot - kAccs, krn_target_c_get_variable_name(slot));
  });
}

void Emitter::emit_executor(KrnProgram *p, bool header) {
  const char *kind = s_.code_object ? "KrnCode *_krn_code_%s;\n" : "KrnProgram *_krn_program_%s;\n";
  if (!s_.lazy_init) {
    put("%s", header ? "extern " : (s_.inline_functions ? "" : "static "));
    put(kind, p->name);
  }
  put(header ? "static inline void\n" : "void\n");
  emit_prototype(p, p->name);
  if (stopped()) return;
  put("\n");
  put("{\n");
  put("  KrnExecutor _ex, *ex = &_ex;\n");
  if (!s_.lazy_init) {
    if (s_.code_object) put("  KrnCode *c = _krn_code_%s;\n", p->name);
    else put("  KrnProgram *p = _krn_program_%s;\n", p->name);
  } else {
    put("  static KrnOnce once = KRN_ONCE_INIT;\n");
    put(s_.code_object ? "  KrnCode *c;\n" : "  KrnProgram *p;\n");
  }
  put("  KrnExecutorFunc func = NULL;\n");
  put("\n");
  if (s_.lazy_init) {
    if (s_.code_object) {
      put("  if (!krn_once_enter (&once, (void **) &c)) {\n");
      put("    KrnProgram *p;\n");
    } else {
      put("  if (!krn_once_enter (&once, (void **) &p)) {\n");
    }
    put("\n");
    emit_program_setup(p, header);
    if (stopped()) return;
    put("\n");
    if (s_.target)
      put("    krn_program_compile_for_target (p, krn_target_get_by_name (\"%s\"));\n", s_.target->c_str());
    else
      put("    krn_program_compile (p);\n");
    if (s_.code_object) {
      put("    c = krn_program_take_code (p);\n");
      put("    krn_program_free (p);\n");
      put("    krn_once_leave (&once, c);\n");
    } else {
      put("    krn_once_leave (&once, p);\n");
    }
    put("  }\n");
  }
  if (s_.code_object) {
    put("  ex->arrays[KRN_VAR_A2] = c;\n");
    put("  ex->program = 0;\n");
  } else {
    put("  ex->program = p;\n");
  }
  put("\n");
  if (p->constant_n) put("  ex->n = %d;\n", p->constant_n); else put("  ex->n = n;\n");
  if (p->is_2d) {
    if (p->constant_m) put("  KRN_EXECUTOR_M(ex) = %d;\n", p->constant_m);
    else put("  KRN_EXECUTOR_M(ex) = m;\n");
  }
  auto array = [&](int slot, bool source) {
    put(source ? "  ex->arrays[%s] = (void *)%s;\n" : "  ex->arrays[%s] = %s;\n", kEnumNames[slot],
        krn_target_c_get_variable_name(slot));
    if (p->is_2d) put("  ex->params[%s] = %s_stride;\n", kEnumNames[slot], krn_target_c_get_variable_name(slot));
  };
  each_used(p, kDests, 4, [&](int slot, const KrnVariable &) { array(slot, false); });
  each_used(p, kSources, 8, [&](int slot, const KrnVariable &) { array(slot, true); });
  each_used(p, kParams, 8, [&](int slot, const KrnVariable &v) {
    const char *name = krn_target_c_get_variable_name(slot);
    switch (v.param_type) {
      case KRN_PARAM_TYPE_INT: put("  ex->params[%s] = %s;\n", kEnumNames[slot], name); break;
      case KRN_PARAM_TYPE_FLOAT:
        put("  {\n");
        put("    krn_union32 tmp;\n");
        put("    tmp.f = %s;\n", name);
        put("    ex->params[%s] = tmp.i;\n", kEnumNames[slot]);
        put("  }\n");
        break;
      case KRN_PARAM_TYPE_INT64:
      case KRN_PARAM_TYPE_DOUBLE:
        put("  {\n");
        put("    krn_union64 tmp;\n");
        put(v.param_type == KRN_PARAM_TYPE_INT64 ? "    tmp.i = %s;\n" : "    tmp.f = %s;\n", name);
        put("    ex->params[%s] = ((krn_uint64) tmp.i) & 0xffffffff;\n", kEnumNames[slot]);
        put("    ex->params[%s] = ((krn_uint64) tmp.i) >> 32;\n", kEnumNames[slot + 8]);
        put("  }\n");
        break;
      default: assertion_failed(__LINE__, "assertion failed: 0");
    }
  });
  put("\n");
  put(s_.code_object ? "  func = c->exec;\n" : "  func = p->code_exec;\n");
  put("  func (ex);\n");
  each_used(p, kAccs, 4, [&](int slot, const KrnVariable &) {
    put("  *%s = krn_executor_get_accumulator (ex, %s);\n", krn_target_c_get_variable_name(slot), kEnumNames[slot]);
  });
  put("}\n");
}

// Opens a "#if 1" block that builds the program from its bytecode and ends with "#else", so the
// call-by-call form that follows is kept in the text but not compiled. The caller has to write the
// matching "#endif".
void Emitter::emit_bytecode(KrnProgram *p, bool suppress_backup) {
  KrnBytecode *bc = krn_bytecode_from_program(p);
  put("#if 1\n");
  put("    static const krn_uint8 bc[] = {\n");
  const int length = bc ? bc->length : 0;
  for (int i = 0; i < length; ++i) {
    if (i % 16 == 0) put("      ");
    // Sixteen values make a line, and the check after the loop ends a partial one: 20 bytes give
    // lines of 16 and 4.
    put("%d, ", static_cast<int>(bc->bytes[i]));
    if (i % 16 == 15) put("\n");
  }
  if (length % 16 != 0 || length == 0) put("\n");
  put("    };\n");
  put("    p = krn_program_new_from_static_bytecode (bc);\n");
  // The backup is set here as well as in the other branch, since only one of the two is compiled.
  if (s_.backups && !suppress_backup) put("    krn_program_set_backup_function (p, _backup_%s);\n", p->name);
  krn_bytecode_free(bc);
  put("#else\n");
}

// Destinations and sources (the "_full" forms where the alignment is not
// the size, unless full_forms is off), accumulators, constants,
// parameters and temporaries.
void Emitter::emit_variables(const KrnProgram *p, const char *indent, const char *const_indent,
                             bool full_forms) {
  auto array = [&](int slot, const KrnVariable &v, const char *kind) {
    if (full_forms && v.alignment != v.size) {
      if (!require(s_.compat >= kCompatNHints, p)) return;
      put("%skrn_program_add_%s_full (p, %d, \"%s\", 0, %d);\n", indent, kind, v.size,
          krn_target_c_get_variable_name(slot), v.alignment);
    } else {
      put("%skrn_program_add_%s (p, %d, \"%s\");\n", indent, kind, v.size, krn_target_c_get_variable_name(slot));
    }
  };
  each_used(p, kDests, 4, [&](int slot, const KrnVariable &v) { array(slot, v, "destination"); });
  each_used(p, kSources, 8, [&](int slot, const KrnVariable &v) { array(slot, v, "source"); });
  each_used(p, kAccs, 4, [&](int slot, const KrnVariable &v) {
    put("%skrn_program_add_accumulator (p, %d, \"%s\");\n", indent, v.size, krn_target_c_get_variable_name(slot));
  });
  each_used(p, kConsts, 8, [&](int slot, const KrnVariable &v) {
    const auto bits = static_cast<krn_uint64>(v.value);
    const auto low = static_cast<unsigned>(bits & 0xffffffffu), high = static_cast<unsigned>(bits >> 32);
    // The program form checks the level; the test form writes 8 bytes or more
    // as 64-bit constants at any level.
    const bool wide = full_forms ? v.size > 4 : v.size >= 8;
    if (wide) {
      if (full_forms && !require(s_.compat >= kCompatWideConstants, p)) return;
      put("%skrn_program_add_constant_int64 (p, %d, 0x%08x%08xULL, \"%s\");\n", const_indent, v.size,
          high, low, krn_target_c_get_variable_name(slot));
    } else {
      put("%skrn_program_add_constant (p, %d, 0x%08x, \"%s\");\n", const_indent, v.size, low,
          krn_target_c_get_variable_name(slot));
    }
  });
  each_used(p, kParams, 8, [&](int slot, const KrnVariable &v) {
    if (v.param_type == KRN_PARAM_TYPE_FLOAT && !require(s_.compat >= kCompatFloatParams, p)) return;
    if (v.param_type >= KRN_PARAM_TYPE_INT64 && !require(s_.compat >= kCompatWideParams, p)) return;
    put("%skrn_program_add_parameter%s (p, %d, \"%s\");\n", indent, param_suffix(v.param_type), v.size,
        krn_target_c_get_variable_name(slot));
  });
  each_used(p, kTemps, 16, [&](int slot, const KrnVariable &v) {
    put("%skrn_program_add_temporary (p, %d, \"%s\");\n", indent, v.size, krn_target_c_get_variable_name(slot));
  });
  put("\n");
}

// From the flags level on, every instruction is one append_2 call with its
// operands packed from the left; below it the older calls carry at most one
// destination and two sources, so anything more is an incompatible feature.
void Emitter::emit_instructions(const KrnProgram *p, const char *indent) {
  for (int i = 0; i < p->n_insns && !stopped(); ++i) {
    const KrnInstruction &insn = p->insns[i];
    const KrnStaticOpcode &op = *insn.opcode;
    if (s_.compat >= kCompatInsnFlags) {
      // Unused places hold KRN_VAR_D1, the name of slot 0. An instruction with one destination and
      // two sources fills the first three and leaves the fourth at that value.
      const char *args[4] = {kEnumNames[0], kEnumNames[0], kEnumNames[0], kEnumNames[0]};
      int n = 0;
      // Only operands with a size in the opcode are taken, destinations first. The limit of four
      // matches the operands of the generated call, as an opcode could name up to five.
      for (int k = 0; k < 2; ++k)
        if (op.dest_size[k] && n < 4) args[n++] = kEnumNames[insn.dest_args[k]];
      for (int k = 0; k < 3; ++k)
        if (op.src_size[k] && n < 4) args[n++] = kEnumNames[insn.src_args[k]];
      put("%skrn_program_append_2 (p, \"%s\", %d, %s, %s, %s, %s);\n", indent, op.name,
          static_cast<int>(insn.flags), args[0], args[1], args[2], args[3]);
      continue;
    }
    if (!require(insn.flags == 0 && op.dest_size[1] == 0 && op.src_size[2] == 0, p)) return;
    if (p->vars[insn.src_args[1]].size != 0)
      put("%skrn_program_append (p, \"%s\", %s, %s, %s);\n", indent, op.name,
          kEnumNames[insn.dest_args[0]], kEnumNames[insn.src_args[0]], kEnumNames[insn.src_args[1]]);
    else
      put("%skrn_program_append_ds (p, \"%s\", %s, %s);\n", indent, op.name,
          kEnumNames[insn.dest_args[0]], kEnumNames[insn.src_args[0]]);
  }
}

// Writes the statements that create p, name it and add its variables and instructions, without
// compiling it; that is left to the caller. The surrounding text must declare p. With
// suppress_backup no _backup_ function is mentioned, which inline functions in a header need,
// because those are static in the implementation file.
void Emitter::emit_program_setup(KrnProgram *p, bool suppress_backup) {
  const bool bytecode = s_.compat >= kCompatBytecode;
  if (bytecode) emit_bytecode(p, suppress_backup);
  put("    p = krn_program_new ();\n");
  if (p->constant_n) put("    krn_program_set_constant_n (p, %d);\n", p->constant_n);
  const std::pair<int, const char *> hints[] = {{p->n_multiple, "multiple"},
                                                {p->n_minimum, "minimum"},
                                                {p->n_maximum, "maximum"}};
  for (const auto &[value, word] : hints) {
    // Zero means that no hint was given. A given one needs the compatibility level, even when the
    // bytecode branch is the one that gets compiled.
    if (value == 0) continue;
    if (!require(s_.compat >= kCompatNHints, p)) return;
    put("    krn_program_set_n_%s (p, %d);\n", word, value);
  }
  if (p->is_2d) {
    put("    krn_program_set_2d (p);\n");
    if (p->constant_m) put("    krn_program_set_constant_m (p, %d);\n", p->constant_m);
  }
  put("    krn_program_set_name (p, \"%s\");\n", p->name);
  if (s_.backups && !suppress_backup) put("    krn_program_set_backup_function (p, _backup_%s);\n", p->name);
  emit_variables(p, "    ", "    ", true);
  if (stopped()) return;
  emit_instructions(p, "    ");
  if (stopped()) return;
  // Closes the conditional opened by emit_bytecode, so both tests must use the same condition. The
  // early returns above leave it open, which does no harm because such output is never committed.
  if (bytecode) put("#endif\n");
}

// Compiles all programs in one generated function, which must have run before the other functions
// are called. In lazy mode it is still written, with an empty body, so code that calls it keeps
// linking.
void Emitter::emit_init_function(std::span<KrnProgram *const> programs) {
  put("void\n");
  put("%s (void)\n", s_.init_function->c_str());
  put("{\n");
  if (!s_.lazy_init) {
    put("#ifndef DISABLE_KRN\n");
    for (KrnProgram *p : programs) {
      // Each program gets its own braces, so that every block can declare a p and a bc without a
      // clash.
      put("  {\n");
      put("    /* %s */\n", p->name);
      put("    KrnProgram *p;\n");
      put("\n");
      emit_program_setup(p, false);
      if (stopped()) return;
      put("\n");
      put("    krn_program_compile (p);\n");
      put("\n");
      if (s_.code_object) {
        // Fills the file-level variable that emit_executor declared for this program; the names
        // are built in the same way in both places.
        put("    _krn_code_%s = krn_program_take_code (p);\n", p->name);
        put("    krn_program_free (p);\n");
      } else {
        put("    _krn_program_%s = p;\n", p->name);
      }
      put("  }\n");
    }
    put("#endif\n");
  }
  put("}\n");
  put("\n");
  put("\n");
}

// The order of the parts matters to the C compiler: types, prototypes, one block per program, then
// the init function, which uses the static variables and backup functions from those blocks.
void Emitter::write_implementation(std::span<KrnProgram *const> programs) {
  put("#ifdef HAVE_CONFIG_H\n");
  put("#include \"config.h\"\n");
  put("#endif\n");
  if (s_.include) put("#include <%s>\n", s_.include->c_str());
  put("\n");
  // The typedefs are written outside the DISABLE_KRN guard because the prototypes use the krn_
  // types even when the library header isn't included.
  put("%s", krn_target_c_get_typedefs());
  put("\n");
  put("#ifndef DISABLE_KRN\n");
  put("#include <krn/krn.h>\n");
  put("#endif\n");
  for (KrnProgram *p : programs) {
    emit_header_decl(p);
    // Stops at the first program that needs a newer compatibility level. The caller learns of it
    // from incompatible() and discards the text.
    if (stopped()) return;
  }
  if (s_.init_function) {
    put("\n");
    put("void %s (void);\n", s_.init_function->c_str());
  }
  put("\n");
  put("%s", krn_target_get_asm_preamble("c"));
  put("\n");
  for (KrnProgram *p : programs) {
    emit_program_block(p);
    if (stopped()) return;
  }
  put("\n");
  if (s_.init_function) emit_init_function(programs);
}

}  // namespace krnc
