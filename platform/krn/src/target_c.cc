// The "c" target: C99 source for a program, over the semantic functions of
// the "c" preamble. Elements move through memcpy so that any element type
// the caller declares is read without aliasing faults.
//
// Flags: KRN_TARGET_C_BARE writes the body alone; KRN_TARGET_C_NOEXEC (with
// BARE) reads the direct arguments d1.., s1.., a1.., p1.., n, m and the
// *_stride byte strides; otherwise the body reads an executor "ex". Without
// BARE the output is a whole executor function named after the program.
#include <cstdio>
#include <string>

#include "internal.h"

namespace krn {

namespace {

std::string lane_type(int size) { return "krn_u" + std::to_string(size * 8); }

std::string hex64(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llxull", static_cast<unsigned long long>(v));
  return buf;
}

// Builds one body by appending to out, so calls must come in the order of the generated code. The
// program is held by reference and must outlive the Writer; out is not reset, so one Writer serves
// one body.
struct Writer {
  const KrnProgram &p;
  bool direct;  // direct arguments rather than an executor
  std::string out;

  // Size 0 marks a slot without a variable; each loop over slots tests this before it looks at the
  // type.
  bool used(int slot) const { return p.vars[slot].size != 0; }
  int size(int slot) const { return p.vars[slot].size; }
  std::string name(int slot) const { return krn_target_c_get_variable_name(slot); }
  int type(int slot) const { return p.vars[slot].vartype; }

  void line(const std::string &text) { out += "  " + text + "\n"; }

  // A constant of 0 means the length is not fixed and comes from the caller; a fixed one is
  // written as a literal and the caller's value is not read.
  std::string n_expr() const {
    if (p.constant_n) return std::to_string(p.constant_n);
    return direct ? "n" : "ex->n";
  }
  std::string m_expr() const {
    if (p.constant_m) return std::to_string(p.constant_m);
    return direct ? "m" : "ex->m";
  }
  std::string array_expr(int slot) const {
    return direct ? name(slot) : "ex->arrays[" + std::to_string(slot) + "]";
  }
  std::string stride_expr(int slot) const {
    return direct ? name(slot) + "_stride" : "ex->params[" + std::to_string(slot) + "]";
  }
  // The step through krn_u32 stops sign extension: a low word of -1 must become
  // 0x00000000ffffffff, or the OR in param_value would fill the high word with ones.
  std::string word(int slot) const {
    return "(krn_u64) (krn_u32) ex->params[" + std::to_string(slot) + "]";
  }

  std::string param_value(int slot) const {
    const KrnVariable &v = p.vars[slot];
    const bool wide = v.param_type == KRN_PARAM_TYPE_INT64 || v.param_type == KRN_PARAM_TYPE_DOUBLE;
    if (direct) {
      // Floating-point arguments pass as their bits; a plain cast would turn 0.5 into 0 instead of
      // 0x3f000000.
      switch (v.param_type) {
        case KRN_PARAM_TYPE_FLOAT: return "krn_bits32 (" + name(slot) + ")";
        case KRN_PARAM_TYPE_DOUBLE: return "krn_bits64 (" + name(slot) + ")";
        default: return "(" + lane_type(v.size) + ") " + name(slot);
      }
    }
    // A 64-bit parameter takes two entries, the low word at its slot and the high word eight
    // entries later: words 1 and 2 give 0x0000000200000001.
    if (wide) return "(" + word(slot) + " | (" + word(slot + 8) + " << 32))";
    return "(" + lane_type(v.size) + ") " + word(slot);
  }

  // src_size must be tested as well: an operand the opcode lacks can leave 0 in src_args, which
  // would look like a read of slot 0.
  bool read_as_source(int slot) const {
    for (int i = 0; i < p.n_insns; ++i)
      for (int k = 0; k < 3; ++k)
        if (p.insns[i].opcode->src_size[k] && p.insns[i].src_args[k] == slot) return true;
    return false;
  }

  void declare_inputs() {
    line("int i;");
    if (p.is_2d) line("int j;");
    line("const int krn_n = " + n_expr() + ";");
    if (p.is_2d) line("const int krn_m = " + m_expr() + ";");
    for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
      if (!used(slot)) continue;
      const std::string var = "var_" + name(slot);
      switch (type(slot)) {
        case KRN_VAR_TYPE_DEST:
          line("unsigned char *krn_" + name(slot) + " = (unsigned char *) " + array_expr(slot) + ";");
          break;
        case KRN_VAR_TYPE_SRC:
          // A source that no instruction reads gets no local pointer, which would only warn as
          // unused. Direct arguments get a (void) for the same reason, and the continue also skips
          // the stride declaration below.
          if (!read_as_source(slot)) {
            if (direct) line("(void) " + name(slot) + ";");
            if (direct && p.is_2d) line("(void) " + name(slot) + "_stride;");
            continue;
          }
          line("const unsigned char *krn_" + name(slot) + " = (const unsigned char *) " +
               array_expr(slot) + ";");
          break;
        // Declared ahead of the loops, so the value runs over all rows and elements, and an empty
        // run yields 0.
        case KRN_VAR_TYPE_ACCUMULATOR:
          line(lane_type(size(slot)) + " " + var + " = 0;");
          break;
        case KRN_VAR_TYPE_CONST:
          if (!read_as_source(slot)) continue;
          line("const " + lane_type(size(slot)) + " " + var + " = (" + lane_type(size(slot)) + ") " +
               hex64(static_cast<std::uint64_t>(p.vars[slot].value) & size_mask(size(slot))) + ";");
          break;
        case KRN_VAR_TYPE_PARAM:
          if (!read_as_source(slot)) {
            if (direct) line("(void) " + name(slot) + ";");
            continue;
          }
          line("const " + lane_type(size(slot)) + " " + var + " = " + param_value(slot) + ";");
          break;
        default:
          break;
      }
      if (p.is_2d && (type(slot) == KRN_VAR_TYPE_DEST || type(slot) == KRN_VAR_TYPE_SRC))
        line("const ptrdiff_t krn_" + name(slot) + "_stride = " + stride_expr(slot) + ";");
    }
  }

  std::string row(int slot) const { return "krn_" + name(slot) + (p.is_2d ? "_row" : ""); }
  // The pointers are to unsigned char, so the offset is in bytes. The size_t cast comes before the
  // product, which could pass the int range on long arrays.
  std::string at(int slot) const {
    return row(slot) + " + (size_t) i * " + std::to_string(size(slot));
  }

  // The filter must match declare_inputs: a source that is not read has no pointer or stride to
  // refer to. The ptrdiff_t cast keeps the product wide and lets a negative stride step backwards.
  void row_pointers(const std::string &indent) {
    for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
      if (!used(slot)) continue;
      const bool dest = type(slot) == KRN_VAR_TYPE_DEST;
      if (!dest && !(type(slot) == KRN_VAR_TYPE_SRC && read_as_source(slot))) continue;
      out += indent + (dest ? "unsigned char *" : "const unsigned char *") + row(slot) + " = krn_" +
             name(slot) + " + (ptrdiff_t) j * krn_" + name(slot) + "_stride;\n";
    }
  }

  std::string operand(int slot) const { return "var_" + name(slot); }

  // Emits load, compute and store for one element. Loads come before the first store, so a
  // destination that is the same array as a source still sees the old element.
  void element(const std::string &indent) {
    for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
      if (!used(slot)) continue;
      const std::string var = operand(slot), ty = lane_type(size(slot)), sz = std::to_string(size(slot));
      // Destinations are loaded too, because an instruction may read one before it is written; if
      // nothing writes it, the final store puts the old value back.
      if (type(slot) == KRN_VAR_TYPE_DEST) {
        out += indent + ty + " " + var + ";\n";
        out += indent + "memcpy (&" + var + ", " + at(slot) + ", " + sz + ");\n";
      } else if (type(slot) == KRN_VAR_TYPE_SRC && read_as_source(slot)) {
        out += indent + ty + " " + var + ";\n";
        out += indent + "memcpy (&" + var + ", " + at(slot) + ", " + sz + ");\n";
      } else if (type(slot) == KRN_VAR_TYPE_TEMP) {
        out += indent + ty + " " + var + " = 0;\n";
      }
    }
    for (int i = 0; i < p.n_insns; ++i) {
      const KrnInstruction &insn = p.insns[i];
      const KrnStaticOpcode &op = *insn.opcode;
      int src[3] = {insn.src_args[0], insn.src_args[1], insn.src_args[2]};
      // Only the call is reversed, not the instruction record. With t = 100 and k = 128, "swap
      // subw d, t, k" gives 128 - 100 = 28.
      if (insn.flags & KRN_INSN_FLAG_SWAP) std::swap(src[0], src[1]);
      std::string call = indent + "krn_op_" + op.name + " (&" + operand(insn.dest_args[0]);
      // Split opcodes have two destinations, high half first, as their functions expect.
      if (op.dest_size[1]) call += ", &" + operand(insn.dest_args[1]);
      for (int k = 0; k < 3; ++k)
        if (op.src_size[k]) call += ", " + operand(src[k]);
      out += call + ");\n";
    }
    for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
      if (!used(slot)) continue;
      if (type(slot) == KRN_VAR_TYPE_DEST)
        out += indent + "memcpy (" + at(slot) + ", &" + operand(slot) + ", " +
               std::to_string(size(slot)) + ");\n";
      if (type(slot) == KRN_VAR_TYPE_TEMP) out += indent + "(void) " + operand(slot) + ";\n";
    }
  }

  void loops() {
    if (p.is_2d) {
      line("for (j = 0; j < krn_m; j++) {");
      row_pointers("    ");
      out += "    for (i = 0; i < krn_n; i++) {\n";
      element("      ");
      out += "    }\n";
      line("}");
    } else {
      line("for (i = 0; i < krn_n; i++) {");
      element("    ");
      line("}");
    }
  }

  // Must follow the loops, which hold the totals in locals. A direct pointer receives just the
  // element's bytes; an executor entry is an int, so a 2-byte 0xffff arrives zero-extended as
  // 65535.
  void accumulators() {
    for (int k = 0; k < 4; ++k) {
      const int slot = KRN_VAR_A1 + k;
      if (!used(slot)) continue;
      if (direct)
        line("memcpy (" + name(slot) + ", &" + operand(slot) + ", " + std::to_string(size(slot)) + ");");
      else
        line("ex->accumulators[" + std::to_string(k) + "] = (int) " + operand(slot) + ";");
    }
  }

  void body() {
    declare_inputs();
    loops();
    accumulators();
  }
};

}  // namespace

std::string generate_c(const KrnProgram &p, unsigned flags) {
  const bool bare = flags & KRN_TARGET_C_BARE;
  // NOEXEC counts only together with BARE, since the whole function takes an executor and has no
  // direct arguments.
  Writer w{p, bare && (flags & KRN_TARGET_C_NOEXEC) != 0, {}};
  w.body();
  // A bare body ends without a newline: the caller adds its own.
  if (bare) {
    if (!w.out.empty() && w.out.back() == '\n') w.out.pop_back();
    return w.out;
  }
  return "void\n" + std::string(p.name ? p.name : "krn_program") + " (KrnExecutor *ex)\n{\n" +
         w.out + "}\n";
}

}  // namespace krn
