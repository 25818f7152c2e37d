// The "generic" target: a portable block interpreter. Compiling decodes the
// instructions once into steps bound to their block functions; running loads
// a block of elements of every array into lanes, runs each step over the
// whole block, and stores the destinations back.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "internal.h"

namespace krn {

namespace {
constexpr int kBlockSize = 64;   // elements per block with the "block" flag
constexpr unsigned kFlagBlock = 1;
}  // namespace

struct GenericCode {
  struct Step {
    const OpImpl *impl;
    int d[2];   // slot, or -1
    int s[3];   // slot, or -1
  };
  std::vector<Step> steps;
  int block_size = kBlockSize;
};

std::shared_ptr<const GenericCode> build_generic(const KrnProgram &p, unsigned flags) {
  auto code = std::make_shared<GenericCode>();
  code->block_size = (flags & kFlagBlock) ? kBlockSize : 1;
  for (int i = 0; i < p.n_insns; ++i) {
    const KrnInstruction &insn = p.insns[i];
    const KrnStaticOpcode &op = *insn.opcode;
    GenericCode::Step step{&op_impl(op), {-1, -1}, {-1, -1, -1}};
    for (int k = 0; k < 2; ++k)
      if (op.dest_size[k]) step.d[k] = insn.dest_args[k];
    for (int k = 0; k < 3; ++k)
      if (op.src_size[k]) step.s[k] = insn.src_args[k];
    if (insn.flags & KRN_INSN_FLAG_SWAP) std::swap(step.s[0], step.s[1]);
    code->steps.push_back(step);
  }
  return code;
}

std::string generic_listing(const KrnProgram &p, const GenericCode &code) {
  std::string out = "; block program " + std::string(p.name ? p.name : "") + ", " +
                    std::to_string(code.block_size) + " elements per block" +
                    (p.is_2d ? ", 2-D" : "") + "\n";
  for (int i = 0; i < p.n_insns; ++i) {
    const KrnInstruction &insn = p.insns[i];
    const KrnStaticOpcode &op = *insn.opcode;
    out += "  ";
    if (insn.flags & KRN_INSN_FLAG_SWAP) out += "swap ";
    out += op.name;
    const char *sep = " ";
    for (int k = 0; k < 2; ++k)
      if (op.dest_size[k]) { out += sep; out += p.vars[insn.dest_args[k]].name; sep = ", "; }
    for (int k = 0; k < 3; ++k)
      if (op.src_size[k]) { out += sep; out += p.vars[insn.src_args[k]].name; sep = ", "; }
    out += "\n";
  }
  return out;
}

namespace {

// Lanes of every slot for one block; constants, parameters and accumulators
// use lane 0 only.
struct Lanes {
  std::uint64_t v[KRN_N_USED_VARIABLES][kBlockSize];
};

bool is_array(int vartype) { return vartype == KRN_VAR_TYPE_DEST || vartype == KRN_VAR_TYPE_SRC; }

void run_steps(const GenericCode &code, const KrnProgram &p, Lanes &lanes, int count) {
  for (const GenericCode::Step &step : code.steps) {
    BlockArgs a{};
    a.count = count;
    for (int k = 0; k < 2; ++k) {
      if (step.d[k] < 0) continue;
      a.d[k] = lanes.v[step.d[k]];
      a.dstep[k] = p.vars[step.d[k]].vartype == KRN_VAR_TYPE_ACCUMULATOR ? 0 : 1;
    }
    for (int k = 0; k < 3; ++k) {
      if (step.s[k] < 0) continue;
      const int type = p.vars[step.s[k]].vartype;
      a.s[k] = lanes.v[step.s[k]];
      a.sstep[k] = (is_array(type) || type == KRN_VAR_TYPE_TEMP) ? 1 : 0;
    }
    step.impl->block(a);
  }
}

}  // namespace

void generic_exec(KrnExecutor *ex) {
  const KrnProgram &p = *program_of(ex);
  const auto *priv = static_cast<const ProgramPrivate *>(p.priv);
  if (!priv->generic) {
    krn_executor_emulate(ex);
    return;
  }
  const GenericCode &code = *priv->generic;
  const Frame f = make_frame(p, *ex);
  // Lanes are per thread, so that compiled code stays reentrant across threads.
  static thread_local Lanes lanes_storage;
  Lanes *lanes = &lanes_storage;
  for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
    const KrnVariable &v = p.vars[slot];
    if (v.size != 0 && (v.vartype == KRN_VAR_TYPE_CONST || v.vartype == KRN_VAR_TYPE_PARAM))
      lanes->v[slot][0] = f.scalar[slot];
    if (v.vartype == KRN_VAR_TYPE_ACCUMULATOR) lanes->v[slot][0] = 0;
  }
  for (int j = 0; j < f.m; ++j) {
    for (int i0 = 0; i0 < f.n; i0 += code.block_size) {
      const int count = std::min(code.block_size, f.n - i0);
      for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
        const KrnVariable &v = p.vars[slot];
        if (v.size == 0) continue;
        if (is_array(v.vartype)) {
          const unsigned char *row = f.base[slot] + j * f.stride[slot] + i0 * v.size;
          for (int i = 0; i < count; ++i) lanes->v[slot][i] = load_element(row + i * v.size, v.size);
        } else if (v.vartype == KRN_VAR_TYPE_TEMP) {
          std::memset(lanes->v[slot], 0, sizeof lanes->v[slot][0] * count);
        }
      }
      run_steps(code, p, *lanes, count);
      for (int slot = KRN_VAR_D1; slot < KRN_VAR_D1 + 4; ++slot) {
        const KrnVariable &v = p.vars[slot];
        if (v.size == 0) continue;
        unsigned char *row = f.base[slot] + j * f.stride[slot] + i0 * v.size;
        for (int i = 0; i < count; ++i) store_element(row + i * v.size, v.size, lanes->v[slot][i]);
      }
    }
  }
  std::uint64_t acc[4];
  for (int k = 0; k < 4; ++k) acc[k] = lanes->v[KRN_VAR_A1 + k][0];
  store_accumulators(p, acc, *ex);
}

}  // namespace krn
