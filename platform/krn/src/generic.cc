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
// Decodes a program into steps with resolved slots and strides, then executes them block by block
// over 64-bit lanes. build_generic does the decoding at compile time, and generic_exec later reads
// the result from the program's private state. Within a block the order is load arrays, clear
// temporaries, run steps, store destinations, so steps touch only lanes and never array memory.
// Accumulators live in lane 0 across the whole run and are handed back at the end.
constexpr int kBlockSize = 256;  // elements per block with the "block" flag
constexpr unsigned kFlagBlock = 1;
}  // namespace

// Immutable once build_generic returns it, which lets programs share it through a shared_ptr.
// Slots index both the program's variables and the lanes.
struct GenericCode {
  struct Step {
    const OpImpl *impl;
    int d[2];      // slot, or -1
    int s[3];      // slot, or -1
    int dstep[2];  // 1 for lanes, 0 for one value (accumulators)
    int sstep[3];  // 1 for lanes, 0 for one value (constants, parameters)
  };
  struct Array {
    int slot;
    int size;
  };
  std::vector<Step> steps;
  std::vector<Array> loads;   // destinations and sources, loaded before each block
  std::vector<Array> stores;  // destinations, stored after it
  std::vector<int> temps;     // cleared before each block
  int block_size = kBlockSize;
};

std::shared_ptr<const GenericCode> build_generic(const KrnProgram &p, unsigned flags) {
  auto code = std::make_shared<GenericCode>();
  // Without the block flag each block holds one element; the execution path is the same.
  code->block_size = (flags & kFlagBlock) ? kBlockSize : 1;
  for (int i = 0; i < p.n_insns; ++i) {
    const KrnInstruction &insn = p.insns[i];
    const KrnStaticOpcode &op = *insn.opcode;
    // The -1 slots mark operands the opcode doesn't have. run_steps skips them and leaves their
    // pointers null.
    GenericCode::Step step{&op_impl(op), {-1, -1}, {-1, -1, -1}, {0, 0}, {0, 0, 0}};
    for (int k = 0; k < 2; ++k)
      if (op.dest_size[k]) step.d[k] = insn.dest_args[k];
    for (int k = 0; k < 3; ++k)
      if (op.src_size[k]) step.s[k] = insn.src_args[k];
    // The swap must precede the stride calculation below, so that each stride describes the slot
    // that ends up in its position.
    if (insn.flags & KRN_INSN_FLAG_SWAP) std::swap(step.s[0], step.s[1]);
    for (int k = 0; k < 2; ++k)
      if (step.d[k] >= 0) step.dstep[k] = p.vars[step.d[k]].vartype == KRN_VAR_TYPE_ACCUMULATOR ? 0 : 1;
    for (int k = 0; k < 3; ++k) {
      if (step.s[k] < 0) continue;
      const int type = p.vars[step.s[k]].vartype;
      step.sstep[k] = type == KRN_VAR_TYPE_CONST || type == KRN_VAR_TYPE_PARAM ? 0 : 1;
    }
    code->steps.push_back(step);
  }
  for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
    const KrnVariable &v = p.vars[slot];
    if (v.size == 0) continue;
    // Destinations are loaded too, so an instruction that reads one sees its memory value, and one
    // that is never written is stored back unchanged.
    if (v.vartype == KRN_VAR_TYPE_DEST || v.vartype == KRN_VAR_TYPE_SRC) code->loads.push_back({slot, v.size});
    if (v.vartype == KRN_VAR_TYPE_DEST) code->stores.push_back({slot, v.size});
    if (v.vartype == KRN_VAR_TYPE_TEMP) code->temps.push_back(slot);
  }
  return code;
}

// Works from the program's instructions, not the decoded steps, so a swapped instruction shows its
// operands in their written order after the word "swap".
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

// Runs one step over the whole block before the next, so a step sees the complete results of those
// before it.
void run_steps(const GenericCode &code, Lanes &lanes, int count) {
  for (const GenericCode::Step &step : code.steps) {
    BlockArgs a{};
    a.count = count;
    for (int k = 0; k < 2; ++k) {
      if (step.d[k] < 0) continue;
      a.d[k] = lanes.v[step.d[k]];
      a.dstep[k] = step.dstep[k];
    }
    for (int k = 0; k < 3; ++k) {
      if (step.s[k] < 0) continue;
      a.s[k] = lanes.v[step.s[k]];
      a.sstep[k] = step.sstep[k];
    }
    step.impl->block(a);
  }
}

}  // namespace

namespace {

template <typename T>
void load_lanes(std::uint64_t *lanes, const unsigned char *row, int count) {
  for (int i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, row + i * sizeof(T), sizeof(T));
    lanes[i] = v;
  }
}

template <typename T>
void store_lanes(unsigned char *row, const std::uint64_t *lanes, int count) {
  for (int i = 0; i < count; ++i) {
    const T v = static_cast<T>(lanes[i]);
    std::memcpy(row + i * sizeof(T), &v, sizeof(T));
  }
}

void load_block(std::uint64_t *lanes, const unsigned char *row, int size, int count) {
  switch (size) {
    case 1: load_lanes<std::uint8_t>(lanes, row, count); break;
    case 2: load_lanes<std::uint16_t>(lanes, row, count); break;
    case 4: load_lanes<std::uint32_t>(lanes, row, count); break;
    // Every size other than 1, 2 and 4 is handled as 8 bytes.
    default: load_lanes<std::uint64_t>(lanes, row, count); break;
  }
}

void store_block(unsigned char *row, const std::uint64_t *lanes, int size, int count) {
  switch (size) {
    case 1: store_lanes<std::uint8_t>(row, lanes, count); break;
    case 2: store_lanes<std::uint16_t>(row, lanes, count); break;
    case 4: store_lanes<std::uint32_t>(row, lanes, count); break;
    default: store_lanes<std::uint64_t>(row, lanes, count); break;
  }
}

}  // namespace

void generic_exec(KrnExecutor *ex) {
  const KrnProgram &p = *program_of(ex);
  const auto *priv = static_cast<const ProgramPrivate *>(p.priv);
  // Without decoded steps in the private state, the emulator does the run instead.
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
    // The lanes keep values from the thread's previous run, so accumulators are zeroed here, even
    // unused ones, since all four are read at the end. Zeroing outside both loops makes the totals
    // cover all rows.
    if (v.vartype == KRN_VAR_TYPE_ACCUMULATOR) lanes->v[slot][0] = 0;
  }
  for (int j = 0; j < f.m; ++j) {
    for (int i0 = 0; i0 < f.n; i0 += code.block_size) {
      // The last block of a row may be short: 600 elements at 256 per block run as 256, 256 and
      // 88.
      const int count = std::min(code.block_size, f.n - i0);
      for (const GenericCode::Array &a : code.loads)
        load_block(lanes->v[a.slot], f.base[a.slot] + j * f.stride[a.slot] + i0 * a.size, a.size, count);
      // Temporaries start each block at zero, so nothing carries over from the previous block;
      // only the lanes in use are cleared.
      for (int slot : code.temps) std::memset(lanes->v[slot], 0, sizeof lanes->v[slot][0] * count);
      run_steps(code, *lanes, count);
      for (const GenericCode::Array &a : code.stores)
        store_block(f.base[a.slot] + j * f.stride[a.slot] + i0 * a.size, lanes->v[a.slot], a.size, count);
    }
  }
  std::uint64_t acc[4];
  for (int k = 0; k < 4; ++k) acc[k] = lanes->v[KRN_VAR_A1 + k][0];
  store_accumulators(p, acc, *ex);
}

}  // namespace krn
