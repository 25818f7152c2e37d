// Building program records: variables by class into fixed slots, instructions
// by index or by name. Builder calls have no error return; a fault is kept
// with the program and reported by the next compile.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "internal.h"

namespace krn {

namespace {

// Creates, fills, copies and frees program records. A variable's class selects a range of slots,
// add_variable takes the first free one, and the slot number it returns is what instructions use
// as an operand. A non-zero size marks a slot as used, and lookup, operand checks and slot search
// all depend on that. The append functions bring their operands into one packed order and pass
// them to append_packed, so variables have to be added before the instructions that use them.
// Faults collect in the program's private part, which krn_program_new allocates and
// krn_program_free deletes.
char *dup_or_null(const char *text) { return text ? strdup(text) : nullptr; }

// The field owns its string, so the old one is freed first. A null text clears the field.
void replace_text(char **field, const char *text) {
  std::free(*field);
  *field = dup_or_null(text);
}

const char *class_word(KrnVarType type) {
  switch (type) {
    case KRN_VAR_TYPE_DEST: return "destinations";
    case KRN_VAR_TYPE_SRC: return "sources";
    case KRN_VAR_TYPE_ACCUMULATOR: return "accumulators";
    case KRN_VAR_TYPE_CONST: return "constants";
    case KRN_VAR_TYPE_PARAM: return "parameters";
    case KRN_VAR_TYPE_TEMP: return "temporaries";
    default: return "variables";
  }
}

bool valid_size(int size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Returns the slot, or -1 after recording an error. Names are not checked for duplicates here; the
// parser does that in new_variable_name.
int add_variable(KrnProgram *p, KrnVarType type, int size, const char *name,
                 const char *type_name, int alignment) {
  // Size 0 has to be refused in particular, because a slot with that size would still count as
  // free.
  if (!valid_size(size)) {
    record_build_error(p, "variable '" + std::string(name ? name : "") + "' has size " +
                              std::to_string(size) + ", expected 1, 2, 4 or 8");
    return -1;
  }
  const SlotRange range = slot_range(type);
  for (int slot = range.first; slot < range.first + range.count; ++slot) {
    KrnVariable &v = p->vars[slot];
    if (v.size != 0) continue;
    v.size = size;
    v.vartype = type;
    // A used slot always gets a string, if only an empty one, because the lookup by name passes it
    // to strcmp.
    v.name = strdup(name ? name : "");
    v.type_name = dup_or_null(type_name);
    // Without a positive alignment the variable is aligned to its own size: size 4 with alignment
    // 0 gives 4. The parser passes 0 when a line has no align.
    v.alignment = alignment > 0 ? alignment : size;
    return slot;
  }
  record_build_error(p, std::string("too many ") + class_word(type) + " (at most " +
                            std::to_string(range.count) + ")");
  return -1;
}

int add_parameter(KrnProgram *p, int size, const char *name, KrnParamType type) {
  const int slot = add_variable(p, KRN_VAR_TYPE_PARAM, size, name, nullptr, 0);
  if (slot >= 0) p->vars[slot].param_type = type;
  return slot;
}

// The bounds are tested before the array is read, so -1 from a failed lookup is rejected without
// touching vars.
bool valid_operand(const KrnProgram *p, int slot) {
  return slot >= 0 && slot < KRN_N_USED_VARIABLES && p->vars[slot].size != 0;
}

// Fills one instruction from operands given in the order destination 1,
// destination 2, source 1, source 2, source 3, skipping those the opcode lacks.
void append_packed(KrnProgram *p, const char *opcode, unsigned flags, const int *args,
                   int n_args) {
  KrnStaticOpcode *op = krn_opcode_find(krn_opcode_set_get("sys"), opcode);
  if (op == nullptr) {
    record_build_error(p, std::string("unknown opcode '") + (opcode ? opcode : "") + "'");
    return;
  }
  if (p->n_insns >= KRN_N_INSNS) {
    record_build_error(p, "too many instructions (at most " + std::to_string(KRN_N_INSNS) + ")");
    return;
  }
  // Zero-initialised, so operand fields the opcode doesn't use hold 0.
  KrnInstruction insn{};
  insn.opcode = op;
  insn.flags = flags;
  int next = 0;
  // A size of 0 means the opcode lacks that operand, so no argument is used up. With one
  // destination, two sources and args {d, s1, s2}, next runs 0, 1, 2 and fills dest_args[0],
  // src_args[0] and src_args[1].
  auto take = [&](int size, int &field) {
    if (size == 0) return;
    // A list that is too short gives -1, which ends up as a recorded error and not as a read past
    // the array.
    const int slot = next < n_args ? args[next] : -1;
    // Advances before the check, so one bad operand doesn't shift those after it.
    ++next;
    if (!valid_operand(p, slot)) {
      record_build_error(p, std::string("instruction ") + op->name + " has an operand that is "
                                "not a variable of the program");
      return;
    }
    field = slot;
  };
  take(op->dest_size[0], insn.dest_args[0]);
  take(op->dest_size[1], insn.dest_args[1]);
  for (int k = 0; k < 3; ++k) take(op->src_size[k], insn.src_args[k]);
  // The instruction is added even if an operand was bad. Its field stays 0, and the recorded error
  // is what marks the program as faulty.
  p->insns[p->n_insns++] = insn;
}

// Null means an operand left out and records nothing. An unknown name is recorded here, and its -1
// can then add a second message in append_packed.
int lookup(KrnProgram *p, const char *name) {
  if (name == nullptr) return -1;
  const int slot = krn_program_find_variable_by_name(p, name);
  if (slot < 0) record_build_error(p, std::string("unknown variable '") + name + "'");
  return slot;
}

// Frees what the record owns but leaves the pointers as they are, so the record itself has to be
// freed straight afterwards. The private part is handled by the caller.
void free_fields(KrnProgram *p) {
  for (KrnVariable &v : p->vars) {
    std::free(v.name);
    std::free(v.type_name);
  }
  std::free(p->name);
  std::free(p->backup_name);
  std::free(p->init_function);
  std::free(p->code);
  std::free(p->asm_code);
  std::free(p->error_msg);
}

}  // namespace

bool is_identifier(std::string_view s) {
  // The casts matter because the character functions are undefined for negative values, which a
  // plain char can hold.
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Valid only for programs from krn_program_new or clone_program, which set priv.
ProgramPrivate &private_of(KrnProgram *p) { return *static_cast<ProgramPrivate *>(p->priv); }

void record_build_error(KrnProgram *p, std::string message) {
  private_of(p).build_errors.push_back(std::move(message));
}

// The one place that sets how many variables each class may have. The parser's has_room,
// add_variable and slot_class all read it, so their limits agree. An unlisted class gets an empty
// range.
SlotRange slot_range(KrnVarType type) {
  switch (type) {
    case KRN_VAR_TYPE_DEST: return {KRN_VAR_D1, 4};
    case KRN_VAR_TYPE_SRC: return {KRN_VAR_S1, 8};
    case KRN_VAR_TYPE_ACCUMULATOR: return {KRN_VAR_A1, 4};
    case KRN_VAR_TYPE_CONST: return {KRN_VAR_C1, 8};
    case KRN_VAR_TYPE_PARAM: return {KRN_VAR_P1, 8};
    case KRN_VAR_TYPE_TEMP: return {KRN_VAR_T1, 16};
    default: return {0, 0};
  }
}

// The reverse of slot_range, found by trying each class in turn. This needs the enumerators from
// DEST to TEMP to be consecutive. A slot in none of the ranges gives NONE.
KrnVarType slot_class(int slot) {
  for (int t = KRN_VAR_TYPE_DEST; t <= KRN_VAR_TYPE_TEMP; ++t) {
    const SlotRange r = slot_range(static_cast<KrnVarType>(t));
    if (slot >= r.first && slot < r.first + r.count) return static_cast<KrnVarType>(t);
  }
  return KRN_VAR_TYPE_NONE;
}

// There is no bounds check, so the slot must be a valid index into vars.
bool slot_in_use(const KrnProgram *p, int slot) { return p->vars[slot].size != 0; }

KrnProgram *clone_program(const KrnProgram *p) {
  KrnProgram *copy = krn_program_new();
  // Saved because the struct assignment overwrites copy->priv with the pointer of p. Without
  // restoring it both programs would share one private part and delete it twice.
  ProgramPrivate *priv = static_cast<ProgramPrivate *>(copy->priv);
  *copy = *p;
  copy->priv = priv;
  *priv = *static_cast<const ProgramPrivate *>(p->priv);
  // After the struct copy these strings still belong to p. Each needs its own duplicate, or
  // freeing one program would leave the other with dangling pointers.
  for (int i = 0; i < KRN_N_VARIABLES; ++i) {
    copy->vars[i].name = dup_or_null(p->vars[i].name);
    copy->vars[i].type_name = dup_or_null(p->vars[i].type_name);
  }
  copy->name = dup_or_null(p->name);
  copy->backup_name = dup_or_null(p->backup_name);
  copy->init_function = dup_or_null(p->init_function);
  copy->asm_code = dup_or_null(p->asm_code);
  copy->error_msg = dup_or_null(p->error_msg);
  // Cleared first, so that if the allocation fails the copy has no code instead of a pointer to
  // the buffer of p.
  copy->code = nullptr;
  copy->code_size = 0;
  if (p->code_size > 0) {
    copy->code = static_cast<krn_uint8 *>(std::malloc(p->code_size));
    if (copy->code) {
      std::memcpy(copy->code, p->code, p->code_size);
      copy->code_size = p->code_size;
    }
  }
  return copy;
}

}  // namespace krn

using krn::record_build_error;

extern "C" {

// calloc supplies the starting state: every slot has size 0 and is free, the strings are null and
// there are no instructions. Until something replaces code_exec, the program runs through the
// emulator.
KrnProgram *krn_program_new(void) {
  krn_init();
  auto *p = static_cast<KrnProgram *>(std::calloc(1, sizeof(KrnProgram)));
  if (p == nullptr) return nullptr;
  // Release hands ownership to the raw pointer; krn_program_free takes it back.
  p->priv = std::make_unique<krn::ProgramPrivate>().release();
  p->code_exec = krn_executor_emulate;
  return p;
}

void krn_program_free(KrnProgram *p) {
  if (p == nullptr) return;
  krn::free_fields(p);
  // The pointer is read out before p is freed. The private part itself is deleted when owned goes
  // out of scope.
  std::unique_ptr<krn::ProgramPrivate> owned(static_cast<krn::ProgramPrivate *>(p->priv));
  std::free(p);
}

// Program names become C identifiers, strings and file names in generated
// code, so nothing else is accepted.
void krn_program_set_name(KrnProgram *p, const char *name) {
  // The name is stored even if it is not an identifier, and the recorded error reports it. A null
  // name clears the field without an error.
  krn::replace_text(&p->name, name);
  if (name && !krn::is_identifier(name))
    record_build_error(p, std::string("program name '") + name + "' is not a C identifier");
}
const char *krn_program_get_name(KrnProgram *p) { return p->name; }
void krn_program_set_backup_name(KrnProgram *p, const char *name) {
  krn::replace_text(&p->backup_name, name);
}
void krn_program_set_2d(KrnProgram *p) { p->is_2d = 1; }
// This and the setters below store the value unchecked. For parsed text, read_count has already
// limited it to positive ints.
void krn_program_set_constant_n(KrnProgram *p, int n) { p->constant_n = n; }
void krn_program_set_n_multiple(KrnProgram *p, int value) { p->n_multiple = value; }
void krn_program_set_n_minimum(KrnProgram *p, int value) { p->n_minimum = value; }
void krn_program_set_n_maximum(KrnProgram *p, int value) { p->n_maximum = value; }
void krn_program_set_constant_m(KrnProgram *p, int m) { p->constant_m = m; }
void krn_program_set_backup_function(KrnProgram *p, KrnExecutorFunc func) {
  p->backup_func = func;
}

// Passes no type name and alignment 0, so the variable is aligned to its size.
int krn_program_add_destination(KrnProgram *p, int size, const char *name) {
  return krn::add_variable(p, KRN_VAR_TYPE_DEST, size, name, nullptr, 0);
}
int krn_program_add_destination_full(KrnProgram *p, int size, const char *name,
                                     const char *type_name, int alignment) {
  return krn::add_variable(p, KRN_VAR_TYPE_DEST, size, name, type_name, alignment);
}
int krn_program_add_source(KrnProgram *p, int size, const char *name) {
  return krn::add_variable(p, KRN_VAR_TYPE_SRC, size, name, nullptr, 0);
}
int krn_program_add_source_full(KrnProgram *p, int size, const char *name,
                                const char *type_name, int alignment) {
  return krn::add_variable(p, KRN_VAR_TYPE_SRC, size, name, type_name, alignment);
}
int krn_program_add_accumulator(KrnProgram *p, int size, const char *name) {
  return krn::add_variable(p, KRN_VAR_TYPE_ACCUMULATOR, size, name, nullptr, 0);
}
int krn_program_add_temporary(KrnProgram *p, int size, const char *name) {
  return krn::add_variable(p, KRN_VAR_TYPE_TEMP, size, name, nullptr, 0);
}

int krn_program_add_constant_int64(KrnProgram *p, int size, krn_int64 value, const char *name) {
  const int slot = krn::add_variable(p, KRN_VAR_TYPE_CONST, size, name, nullptr, 0);
  if (slot >= 0) {
    // Narrow constants are sign-extended from their size, so that a value and
    // its truncation to the size name the same constant.
    const krn_uint64 bits = static_cast<krn_uint64>(value) & krn::size_mask(size);
    // For size 1 the shift is 56, so 255 moves to the top byte and comes back as -1, the same as a
    // constant given as -1. For size 8 the shift is 0 and the bits are kept as they are.
    const int shift = 64 - 8 * size;
    p->vars[slot].value = shift ? static_cast<krn_int64>(bits << shift) >> shift
                                : static_cast<krn_int64>(bits);
  }
  return slot;
}
int krn_program_add_constant(KrnProgram *p, int size, int value, const char *name) {
  return krn_program_add_constant_int64(p, size, value, name);
}
int krn_program_add_constant_float(KrnProgram *p, int size, float value, const char *name) {
  krn_uint32 bits;
  // Stores the pattern, not the number: 1.0f becomes 0x3f800000.
  std::memcpy(&bits, &value, 4);
  return krn_program_add_constant_int64(p, size, static_cast<krn_int32>(bits), name);
}

int krn_program_add_parameter(KrnProgram *p, int size, const char *name) {
  // An 8-byte integer parameter can only travel as two words.
  return krn::add_parameter(p, size, name, size == 8 ? KRN_PARAM_TYPE_INT64 : KRN_PARAM_TYPE_INT);
}
int krn_program_add_parameter_float(KrnProgram *p, int size, const char *name) {
  return krn::add_parameter(p, size, name, KRN_PARAM_TYPE_FLOAT);
}
int krn_program_add_parameter_int64(KrnProgram *p, int size, const char *name) {
  return krn::add_parameter(p, size, name, KRN_PARAM_TYPE_INT64);
}
int krn_program_add_parameter_double(KrnProgram *p, int size, const char *name) {
  return krn::add_parameter(p, size, name, KRN_PARAM_TYPE_DOUBLE);
}

// The size test comes first because a free slot has a null name, which strcmp can't take. Returns
// the lowest matching slot, or -1.
int krn_program_find_variable_by_name(KrnProgram *p, const char *name) {
  for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot)
    if (p->vars[slot].size != 0 && std::strcmp(p->vars[slot].name, name) == 0) return slot;
  return -1;
}

// Operands go in packed order. For an opcode with one destination, arg1 is therefore its first
// source.
void krn_program_append_2(KrnProgram *p, const char *opcode, unsigned int flags, int arg0,
                          int arg1, int arg2, int arg3) {
  const int args[] = {arg0, arg1, arg2, arg3};
  krn::append_packed(p, opcode, flags, args, 4);
}

void krn_program_append(KrnProgram *p, const char *opcode, int d, int s1, int s2) {
  KrnStaticOpcode *op = krn_opcode_find(krn_opcode_set_get("sys"), opcode);
  // In packed order, s1 would be taken as the second destination. An unknown opcode passes this
  // test and is reported by append_packed.
  if (op && op->dest_size[1] != 0) {
    record_build_error(p, std::string("opcode ") + op->name + " needs two destinations");
    return;
  }
  const int args[] = {d, s1, s2};
  krn::append_packed(p, opcode, 0, args, 3);
}

// The -1 is not read if the opcode has one source. If it has two, it is recorded as a bad operand.
void krn_program_append_ds(KrnProgram *p, const char *opcode, int d, int s1) {
  krn_program_append(p, opcode, d, s1, -1);
}

void krn_program_append_str(KrnProgram *p, const char *opcode, const char *d, const char *s1,
                            const char *s2) {
  // Elements of a braced list are evaluated from left to right, so unknown names are recorded in
  // operand order.
  const int args[] = {krn::lookup(p, d), krn::lookup(p, s1), krn::lookup(p, s2)};
  KrnStaticOpcode *op = krn_opcode_find(krn_opcode_set_get("sys"), opcode);
  if (op && op->dest_size[1] != 0) {
    record_build_error(p, std::string("opcode ") + op->name + " needs two destinations");
    return;
  }
  // Without s2 only two arguments count, so an opcode that needs a second source gets an error.
  krn::append_packed(p, opcode, 0, args, s2 ? 3 : 2);
}

void krn_program_append_dds_str(KrnProgram *p, const char *opcode, const char *d1,
                                const char *d2, const char *s1, const char *s2) {
  const int args[] = {krn::lookup(p, d1), krn::lookup(p, d2), krn::lookup(p, s1),
                      krn::lookup(p, s2)};
  krn::append_packed(p, opcode, 0, args, s2 ? 4 : 3);
}

// Drops the results of a compile but keeps variables, instructions, settings and recorded build
// errors, so a program with a build fault still has it afterwards.
void krn_program_reset(KrnProgram *p) {
  std::free(p->code);
  std::free(p->asm_code);
  std::free(p->error_msg);
  // Cleared because a second reset or krn_program_free would otherwise free the same buffers
  // again.
  p->code = nullptr;
  p->code_size = 0;
  p->asm_code = nullptr;
  p->error_msg = nullptr;
  p->code_exec = krn_executor_emulate;
  krn::ProgramPrivate &priv = krn::private_of(p);
  priv.generic.reset();
  priv.compiled = false;
}

}  // extern "C"
