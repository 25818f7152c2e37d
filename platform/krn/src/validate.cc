// Whole-program checks made before any code is generated. A program that
// passes them can be run by every target: each operand names a variable in
// use whose size is the opcode's, only destinations, temporaries and (for
// accumulating opcodes) accumulators are written, and accumulators are
// never read.
#include <string>

#include "internal.h"

namespace krn {

namespace {

// Checks a program and reports the first problem as text, with an empty string meaning that it
// passed. validate_program looks at errors recorded while building, then at the counts, then at
// each instruction in order; check_instruction settles the opcode and flags before it hands
// operands to check_destination and check_source. Those two index the variable table without a
// range check of their own, so the slot must be checked first. Variables without a name appear as
// '?' in messages.
std::string var_label(const KrnProgram &p, int slot) {
  const char *name = p.vars[slot].name;
  return std::string("'") + (name ? name : "?") + "'";
}

std::string check_destination(const KrnProgram &p, const KrnStaticOpcode &op, int slot,
                              int size) {
  const KrnVariable &v = p.vars[slot];
  if (v.size == 0) return "instruction " + std::string(op.name) + " writes an unused slot";
  if (v.size != size)
    return "instruction " + std::string(op.name) + ": destination " + var_label(p, slot) +
           " has size " + std::to_string(v.size) + ", the opcode writes " + std::to_string(size);
  const bool accumulating = op.flags & KRN_STATIC_OPCODE_ACCUMULATOR;
  // The two must agree in both directions: accw may not write a temporary, and addw may not write
  // a1.
  if (accumulating != (v.vartype == KRN_VAR_TYPE_ACCUMULATOR))
    return "instruction " + std::string(op.name) + ": " + var_label(p, slot) +
           (accumulating ? " must be an accumulator" : " is an accumulator");
  // Accumulators that get this far belong to an accumulating opcode, so what is rejected here is a
  // write to a source, constant or parameter.
  if (v.vartype != KRN_VAR_TYPE_DEST && v.vartype != KRN_VAR_TYPE_TEMP &&
      v.vartype != KRN_VAR_TYPE_ACCUMULATOR)
    return "instruction " + std::string(op.name) + " writes " + var_label(p, slot) +
           ", which is read-only";
  return {};
}

std::string check_source(const KrnProgram &p, const KrnStaticOpcode &op, int slot, int size) {
  const KrnVariable &v = p.vars[slot];
  if (v.size == 0) return "instruction " + std::string(op.name) + " reads an unused slot";
  // Destinations and temporaries pass as sources; there is no check that a temporary was written
  // before it is read.
  if (v.vartype == KRN_VAR_TYPE_ACCUMULATOR)
    return "instruction " + std::string(op.name) + " reads accumulator " + var_label(p, slot);
  if (v.size != size)
    return "instruction " + std::string(op.name) + ": source " + var_label(p, slot) +
           " has size " + std::to_string(v.size) + ", the opcode reads " + std::to_string(size);
  return {};
}

std::string check_instruction(const KrnProgram &p, const KrnInstruction &insn) {
  if (insn.opcode == nullptr || insn.opcode->impl == nullptr) return "instruction without opcode";
  const KrnStaticOpcode &op = *insn.opcode;
  if (insn.flags & ~static_cast<unsigned>(KRN_INSN_FLAG_SWAP))
    return "instruction " + std::string(op.name) + " has unknown flags " +
           std::to_string(insn.flags);
  // Swapping needs two sources of equal size, since each value then lands in the other's operand.
  // A one-source opcode such as convwb is refused.
  if ((insn.flags & KRN_INSN_FLAG_SWAP) && (op.src_size[1] == 0 || op.src_size[0] != op.src_size[1]))
    return "instruction " + std::string(op.name) + " cannot swap its sources";
  for (int k = 0; k < 2; ++k) {
    // A zero size means the opcode lacks this operand, so whatever dest_args holds there is
    // ignored.
    if (op.dest_size[k] == 0) continue;
    const int slot = insn.dest_args[k];
    if (slot < 0 || slot >= KRN_N_USED_VARIABLES) return "instruction operand out of range";
    if (std::string e = check_destination(p, op, slot, op.dest_size[k]); !e.empty()) return e;
  }
  for (int k = 0; k < 3; ++k) {
    if (op.src_size[k] == 0) continue;
    const int slot = insn.src_args[k];
    if (slot < 0 || slot >= KRN_N_USED_VARIABLES) return "instruction operand out of range";
    if (std::string e = check_source(p, op, slot, op.src_size[k]); !e.empty()) return e;
  }
  return {};
}

}  // namespace

std::string validate_program(const KrnProgram &p) {
  const auto &errors = static_cast<const ProgramPrivate *>(p.priv)->build_errors;
  if (!errors.empty()) return errors.front();
  // Bounds the count before the loop below uses it to index insns.
  if (p.n_insns < 0 || p.n_insns > KRN_N_INSNS) return "bad instruction count";
  // Zero is allowed and means the count comes from the executor.
  if (p.constant_n < 0 || p.constant_m < 0) return "negative constant n or m";
  for (int i = 0; i < p.n_insns; ++i)
    if (std::string e = check_instruction(p, p.insns[i]); !e.empty()) return e;
  return {};
}

}  // namespace krn
