// Running programs: resolving an executor into a frame, and the reference
// emulator, which runs every instruction element by element and is both the
// oracle of the tests and the fall-back when nothing else could be compiled.
#include <cstring>
#include <mutex>

#include "internal.h"

namespace krn {

// Turns an executor into a Frame, runs a program over it one element at a time, and guards
// run-once initialisation. krn_executor_emulate finds the program, validates it and builds the
// frame; then for each element it fills a table of 64-bit values indexed by slot, lets
// emulate_element update it, and stores the destinations. size_mask trims scalars and accumulators
// to their variable's size. krn_executor_run instead calls the function attached to the program or
// code object. krn_once_enter and krn_once_leave share one mutex and must be paired whenever enter
// returns 0.
std::uint64_t size_mask(int size) {
  return size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
}

// Zero-extends the element to 64 bits; memcpy lets the address have any alignment. Sizes other
// than 1, 2 and 4 read eight bytes.
std::uint64_t load_element(const unsigned char *at, int size) {
  switch (size) {
    case 1: return *at;
    case 2: { std::uint16_t v; std::memcpy(&v, at, 2); return v; }
    case 4: { std::uint32_t v; std::memcpy(&v, at, 4); return v; }
    default: { std::uint64_t v; std::memcpy(&v, at, 8); return v; }
  }
}

void store_element(unsigned char *at, int size, std::uint64_t value) {
  switch (size) {
    case 1: *at = static_cast<unsigned char>(value); break;
    case 2: { auto v = static_cast<std::uint16_t>(value); std::memcpy(at, &v, 2); break; }
    case 4: { auto v = static_cast<std::uint32_t>(value); std::memcpy(at, &v, 4); break; }
    default: std::memcpy(at, &value, 8); break;
  }
}

// An executor without a program pointer keeps a KrnCode in its A2 array entry, and the program is
// reached through that object's private data.
const KrnProgram *program_of(const KrnExecutor *ex) {
  if (ex->program) return ex->program;
  const auto *code = static_cast<const KrnCode *>(ex->arrays[KRN_VAR_A2]);
  return static_cast<const CodePrivate *>(code->priv)->program;
}

namespace {

std::uint64_t parameter_value(const KrnVariable &v, const KrnExecutor &ex, int slot) {
  // The cast to unsigned 32 bits comes before any widening, so a negative low word cannot fill the
  // upper half. A stored -1 with size 2 yields 0xffff.
  const auto low = static_cast<std::uint32_t>(ex.params[slot]);
  if (v.param_type == KRN_PARAM_TYPE_INT64 || v.param_type == KRN_PARAM_TYPE_DOUBLE) {
    // The upper word of a 64-bit parameter sits eight entries after the lower one.
    const auto high = static_cast<std::uint32_t>(ex.params[slot + 8]);
    return low | (static_cast<std::uint64_t>(high) << 32);
  }
  return low & size_mask(v.size);
}

}  // namespace

// Only the fields a generated executor sets are read: m only for 2-D
// programs without a constant m, strides only for 2-D programs.
Frame make_frame(const KrnProgram &p, const KrnExecutor &ex) {
  Frame f;
  // Zero in constant_n or constant_m means the program does not fix that count.
  f.n = p.constant_n ? p.constant_n : ex.n;
  f.m = p.is_2d ? (p.constant_m ? p.constant_m : ex.m) : 1;
  for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
    const KrnVariable &v = p.vars[slot];
    if (v.size == 0) continue;
    switch (v.vartype) {
      case KRN_VAR_TYPE_DEST:
      case KRN_VAR_TYPE_SRC:
        f.base[slot] = static_cast<unsigned char *>(ex.arrays[slot]);
        f.stride[slot] = p.is_2d ? ex.params[slot] : 0;
        break;
      case KRN_VAR_TYPE_CONST:
        f.scalar[slot] = static_cast<std::uint64_t>(v.value) & size_mask(v.size);
        break;
      case KRN_VAR_TYPE_PARAM:
        f.scalar[slot] = parameter_value(v, ex, slot);
        break;
      default:
        break;
    }
  }
  return f;
}

void store_accumulators(const KrnProgram &p, const std::uint64_t *values, KrnExecutor &ex) {
  for (int k = 0; k < 4; ++k) {
    const KrnVariable &v = p.vars[KRN_VAR_A1 + k];
    if (v.size == 0) continue;
    // Going through unsigned keeps a narrow total non-negative: a 2-byte 0xffff is stored as
    // 65535, not -1.
    ex.accumulators[k] = static_cast<int>(static_cast<std::uint32_t>(values[k] & size_mask(v.size)));
  }
}

namespace {

void emulate_element(const KrnProgram &p, std::uint64_t *vals) {
  for (int i = 0; i < p.n_insns; ++i) {
    const KrnInstruction &insn = p.insns[i];
    const KrnStaticOpcode &op = *insn.opcode;
    // The old destination values are passed in because accumulating opcodes add to what d already
    // holds.
    std::uint64_t d[2] = {vals[insn.dest_args[0]], op.dest_size[1] ? vals[insn.dest_args[1]] : 0};
    std::uint64_t s[3] = {};
    for (int k = 0; k < 3; ++k)
      if (op.src_size[k]) s[k] = vals[insn.src_args[k]];
    if (insn.flags & KRN_INSN_FLAG_SWAP) std::swap(s[0], s[1]);
    op_impl(op).emulate(d, s);
    // Results are written back only after the opcode has run on copies, so one slot may be both
    // source and destination.
    vals[insn.dest_args[0]] = d[0];
    if (op.dest_size[1]) vals[insn.dest_args[1]] = d[1];
  }
}

// One lock for all run-once guards: taken only until the first value is
// published, so contention is limited to first calls. Outside the C-linkage
// block: a function that returns a C++ type can't have C linkage.
std::mutex &once_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

}  // namespace krn

extern "C" {

void krn_executor_emulate(KrnExecutor *ex) {
  const KrnProgram &p = *krn::program_of(ex);
  if (!krn::validate_program(p).empty()) return;  // an ill-formed program runs nothing
  const krn::Frame f = krn::make_frame(p, *ex);
  std::uint64_t vals[KRN_N_USED_VARIABLES] = {};
  std::uint64_t acc[4] = {};
  // The slots to reload for each element: arrays and temporaries.
  int arrays[12], temps[16], n_arrays = 0, n_temps = 0;
  for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
    const KrnVariable &v = p.vars[slot];
    if (v.size == 0) continue;
    if (v.vartype == KRN_VAR_TYPE_DEST || v.vartype == KRN_VAR_TYPE_SRC) arrays[n_arrays++] = slot;
    else if (v.vartype == KRN_VAR_TYPE_TEMP) temps[n_temps++] = slot;
    else if (v.vartype != KRN_VAR_TYPE_ACCUMULATOR) vals[slot] = f.scalar[slot];
  }
  for (int j = 0; j < f.m; ++j) {
    for (int i = 0; i < f.n; ++i) {
      // Destinations are loaded too, so one that no instruction writes is stored back unchanged.
      for (int k = 0; k < n_arrays; ++k) {
        const int slot = arrays[k], size = p.vars[slot].size;
        vals[slot] = krn::load_element(f.base[slot] + j * f.stride[slot] + i * size, size);
      }
      // Temporaries restart at zero for each element, while accumulators carry over elements and
      // rows.
      for (int k = 0; k < n_temps; ++k) vals[temps[k]] = 0;
      for (int k = 0; k < 4; ++k) vals[KRN_VAR_A1 + k] = acc[k];
      krn::emulate_element(p, vals);
      for (int slot = KRN_VAR_D1; slot < KRN_VAR_D1 + 4; ++slot) {
        const KrnVariable &v = p.vars[slot];
        if (v.size != 0)
          krn::store_element(f.base[slot] + j * f.stride[slot] + i * v.size, v.size, vals[slot]);
      }
      for (int k = 0; k < 4; ++k) acc[k] = vals[KRN_VAR_A1 + k];
    }
  }
  // Reached even when n or m is zero, and then the accumulators in use report 0.
  krn::store_accumulators(p, acc, *ex);
}

int krn_executor_get_accumulator(KrnExecutor *ex, int var) {
  if (var < KRN_VAR_A1 || var > KRN_VAR_A4) return 0;
  return ex->accumulators[var - KRN_VAR_A1];
}

void krn_executor_run(KrnExecutor *ex) {
  KrnExecutorFunc func = ex->program ? ex->program->code_exec
                                     : static_cast<KrnCode *>(ex->arrays[KRN_VAR_A2])->exec;
  func(ex);
}

int krn_once_enter(KrnOnce *once, void **value) {
  if (__atomic_load_n(&once->inited, __ATOMIC_ACQUIRE)) {
    *value = once->value;
    return 1;
  }
  krn::once_mutex().lock();
  if (__atomic_load_n(&once->inited, __ATOMIC_ACQUIRE)) {
    krn::once_mutex().unlock();
    *value = once->value;
    return 1;
  }
  return 0;
}

void krn_once_leave(KrnOnce *once, void *value) {
  once->value = value;
  __atomic_store_n(&once->inited, 1, __ATOMIC_RELEASE);
  krn::once_mutex().unlock();
}

}  // extern "C"
