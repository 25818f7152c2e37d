// Targets and compilation. Every compile replaces the program's previous
// text, code bytes and error, and always leaves code_exec callable: the
// compiled code when the target runs here, else the backup function, else
// the emulator.
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace krn {

namespace {

// Looks up targets by name and turns a program into text, code bytes and an entry function for one
// of them. The shorter compile calls fill in a default target or flags and end in
// krn_program_compile_full, which resets, validates, generates and then picks code_exec. The
// targets are function-local statics, so a target is recognised by its address. A code object
// taken from a program runs on its own clone, so it must be released with krn_code_free.
constexpr unsigned kGenericBlock = 1;

std::string c_preamble() { return std::string(kTypedefsText) + "\n" + kSysOpsText; }

// The preamble string is declared before the target because the target keeps its c_str() pointer.
// The executable field is 0, so this target yields text only.
KrnTarget &c_target() {
  static const std::string preamble = c_preamble();
  static KrnTarget t = {"c", 0, KRN_TARGET_C_C99, {"c99", "bare", "noexec"}, preamble.c_str()};
  return t;
}

KrnTarget &generic_target() {
  // The default flags set bit 0, named "block". build_generic tests the same bit under its own
  // constant, so the two values must agree.
  static KrnTarget t = {"generic", 1, kGenericBlock, {"block"},
                        "; block interpreter program listing\n"};
  return t;
}

char *dup_text(const std::string &text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The pointer and size are cleared before anything can return early, so empty bytes or a failed
// allocation leave null with size 0 and never a stale size.
void set_code(KrnProgram *p, const std::string &bytes) {
  std::free(p->code);
  p->code = nullptr;
  p->code_size = 0;
  if (bytes.empty()) return;
  p->code = static_cast<krn_uint8 *>(std::malloc(bytes.size()));
  if (p->code == nullptr) return;
  std::memcpy(p->code, bytes.data(), bytes.size());
  p->code_size = static_cast<int>(bytes.size());
}

KrnExecutorFunc fallback_exec(const KrnProgram *p) {
  return p->backup_func ? p->backup_func : krn_executor_emulate;
}

// The bytes are copied into the string before the bytecode object is freed. A null bytecode gives
// an empty string, which set_code stores as no code.
std::string bytecode_bytes(KrnProgram *p) {
  KrnBytecode *bc = krn_bytecode_from_program(p);
  if (bc == nullptr) return {};
  std::string bytes(reinterpret_cast<const char *>(bc->bytes), bc->length);
  krn_bytecode_free(bc);
  return bytes;
}

// Overwrites error_msg without freeing it, so the program must have been reset first. code_exec is
// set even here, which keeps a program that failed to compile runnable.
KrnCompileResult fail(KrnProgram *p, KrnCompileResult result, const std::string &message) {
  p->error_msg = dup_text(message);
  p->code_exec = fallback_exec(p);
  return result;
}

}  // namespace

}  // namespace krn

extern "C" {

KrnTarget *krn_target_get_by_name(const char *name) {
  krn_init();
  if (name == nullptr) return krn_target_get_default();
  if (std::strcmp(name, "c") == 0) return &krn::c_target();
  if (std::strcmp(name, "generic") == 0) return &krn::generic_target();
  return nullptr;
}

KrnTarget *krn_target_get_default(void) { return &krn::generic_target(); }

const char *krn_target_get_name(KrnTarget *target) { return target ? target->name : ""; }

// With nothing cleared the generic target returns 1, which build_generic turns into 256-element
// blocks.
unsigned int krn_target_get_default_flags(KrnTarget *target) {
  if (target == nullptr) return 0;
  return target->default_flags & ~krn::code_option_cleared_flags();
}

const char *krn_target_get_flag_name(KrnTarget *target, int bit) {
  if (target == nullptr || bit < 0 || bit >= 32) return "";
  return target->flag_names[bit] ? target->flag_names[bit] : "";
}

const char *krn_target_get_asm_preamble(const char *target_name) {
  KrnTarget *t = krn_target_get_by_name(target_name);
  return t ? t->preamble : "";
}

int krn_target_get_executable(KrnTarget *target) { return target ? target->executable : 0; }

const char *krn_target_c_get_typedefs(void) { return krn::kTypedefsText; }

const char *krn_target_c_get_variable_name(int slot) {
  static const char *const kNames[KRN_N_USED_VARIABLES] = {
      "d1", "d2", "d3", "d4", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8",
      "a1", "a2", "a3", "a4", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8",
      "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "t1", "t2", "t3", "t4",
      "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12", "t13", "t14", "t15", "t16"};
  return slot >= 0 && slot < KRN_N_USED_VARIABLES ? kNames[slot] : nullptr;
}

KrnCompileResult krn_program_compile(KrnProgram *p) {
  return krn_program_compile_for_target(p, krn_target_get_default());
}

KrnCompileResult krn_program_compile_for_target(KrnProgram *p, KrnTarget *target) {
  if (target == nullptr) target = krn_target_get_default();
  return krn_program_compile_full(p, target, krn_target_get_default_flags(target));
}

KrnCompileResult krn_program_compile_full(KrnProgram *p, KrnTarget *target, unsigned int flags) {
  krn_init();
  if (target == nullptr) target = krn_target_get_default();
  // The reset comes before validation so that a failed compile doesn't keep the text or code of an
  // earlier one.
  krn_program_reset(p);
  if (std::string problem = krn::validate_program(*p); !problem.empty())
    return krn::fail(p, KRN_COMPILE_RESULT_PARSE, problem);

  krn::ProgramPrivate &priv = krn::private_of(p);
  // Only the address of the C target selects this branch; any other target is compiled as generic.
  if (target == &krn::c_target()) {
    const std::string text = krn::generate_c(*p, flags);
    p->asm_code = krn::dup_text(text);
    krn::set_code(p, text);
    p->code_exec = krn::fallback_exec(p);
  } else {
    // The decoded steps must exist before the listing, which prints their block size.
    priv.generic = krn::build_generic(*p, flags);
    p->asm_code = krn::dup_text(krn::generic_listing(*p, *priv.generic));
    krn::set_code(p, krn::bytecode_bytes(p));
    p->code_exec = krn::generic_exec;
    // The backup keyword overrides the block interpreter only when the program has a backup
    // function.
    if (krn::code_option_backup() && p->backup_func) p->code_exec = p->backup_func;
  }
  if (p->asm_code == nullptr) return krn::fail(p, KRN_COMPILE_RESULT_UNKNOWN_COMPILE, "out of memory");
  priv.compiled = true;
  return KRN_COMPILE_RESULT_OK;
}

// Validates without compiling: code_exec and the generated code stay as they were, and the stored
// error is replaced only when a problem is found.
KrnCompileResult krn_program_check(KrnProgram *p) {
  const std::string problem = krn::validate_program(*p);
  if (problem.empty()) return KRN_COMPILE_RESULT_OK;
  std::free(p->error_msg);
  p->error_msg = krn::dup_text(problem);
  return KRN_COMPILE_RESULT_PARSE;
}

const char *krn_program_get_asm_code(KrnProgram *p) { return p->asm_code ? p->asm_code : ""; }

const char *krn_program_get_error(KrnProgram *p) { return p->error_msg ? p->error_msg : ""; }

KrnCode *krn_program_take_code(KrnProgram *p) {
  auto *code = static_cast<KrnCode *>(std::calloc(1, sizeof(KrnCode)));
  if (code == nullptr) return nullptr;
  auto priv = std::make_unique<krn::CodePrivate>();
  priv->program = krn::clone_program(p);
  code->name = p->name ? strdup(p->name) : nullptr;
  // A program that was never compiled has no code_exec, so its code object runs on the emulator.
  code->exec = p->code_exec ? p->code_exec : krn_executor_emulate;
  // These bytes belong to the clone, so krn_code_free releases the clone and doesn't free
  // code->code itself.
  code->code = priv->program->code;
  code->code_size = priv->program->code_size;
  code->priv = priv.release();
  return code;
}

void krn_code_free(KrnCode *code) {
  if (code == nullptr) return;
  std::unique_ptr<krn::CodePrivate> priv(static_cast<krn::CodePrivate *>(code->priv));
  krn_program_free(priv->program);
  std::free(code->name);
  std::free(code);
}

}  // extern "C"
