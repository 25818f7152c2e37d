// The "sys" opcode set: names, flags and shapes, each bound to its semantic
// function in sys_ops.h for the emulator (one element) and the block
// interpreter (a run of elements).
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "internal.h"

namespace krn {
namespace ops {
#include "sys_ops.h"
}  // namespace ops

namespace {

using std::uint64_t;

// Builds the opcode table from one macro list, deriving operand sizes and both execution functions
// from the C++ signature of each semantic function. Overloads of shape_of, invoke and block are
// chosen by that signature, so adding an opcode takes a function of a supported form and a list
// entry. The emulator calls the one-element form, while the block interpreter calls the form that
// loops over lanes. The table is built on first use and then stays in place, because opcode
// pointers and numbers both depend on its position.
struct Shape {
  int d[2];
  int s[3];
};

template <typename T>
concept Value = !std::is_pointer_v<T>;

template <typename D, Value A>
constexpr Shape shape_of(void (*)(D *, A)) { return {{sizeof(D), 0}, {sizeof(A), 0, 0}}; }
template <typename D, Value A, Value B>
constexpr Shape shape_of(void (*)(D *, A, B)) {
  return {{sizeof(D), 0}, {sizeof(A), sizeof(B), 0}};
}
template <typename D, Value A>
constexpr Shape shape_of(void (*)(D *, A, A, A)) {
  return {{sizeof(D), 0}, {sizeof(A), sizeof(A), sizeof(A)}};
}
template <typename D1, typename D2, Value A>
constexpr Shape shape_of(void (*)(D1 *, D2 *, A)) {
  return {{sizeof(D1), sizeof(D2)}, {sizeof(A), 0, 0}};
}

// One element. The destination is read first so that accumulators can add to it.
template <typename D, Value A>
void invoke(void (*f)(D *, A), uint64_t *d, const uint64_t *s) {
  // Values travel in 64-bit slots and are narrowed to the operand's type on the way in, so upper
  // bits left by an earlier operation don't matter.
  D r = static_cast<D>(d[0]);
  f(&r, static_cast<A>(s[0]));
  d[0] = r;
}
template <typename D, Value A, Value B>
void invoke(void (*f)(D *, A, B), uint64_t *d, const uint64_t *s) {
  D r = static_cast<D>(d[0]);
  f(&r, static_cast<A>(s[0]), static_cast<B>(s[1]));
  d[0] = r;
}
template <typename D, Value A>
void invoke(void (*f)(D *, A, A, A), uint64_t *d, const uint64_t *s) {
  D r = static_cast<D>(d[0]);
  f(&r, static_cast<A>(s[0]), static_cast<A>(s[1]), static_cast<A>(s[2]));
  d[0] = r;
}
template <typename D1, typename D2, Value A>
void invoke(void (*f)(D1 *, D2 *, A), uint64_t *d, const uint64_t *s) {
  D1 r1 = static_cast<D1>(d[0]);
  D2 r2 = static_cast<D2>(d[1]);
  f(&r1, &r2, static_cast<A>(s[0]));
  // Both results are written only after the function returns, so neither write can affect its
  // inputs.
  d[0] = r1;
  d[1] = r2;
}

template <auto F>
void emulate_op(uint64_t *d, const uint64_t *s) {
  invoke(F, d, s);
}

// A run of elements. When every operand walks its lanes (the common case)
// the loop has no strides, so the compiler can inline and vectorise it.
template <typename D, Value A>
void block(void (*f)(D *, A), const BlockArgs &a) {
  uint64_t *d = a.d[0];
  const uint64_t *s0 = a.s[0];
  if (a.dstep[0] == 1 && a.sstep[0] == 1) {
    for (int i = 0; i < a.count; ++i) {
      D r = static_cast<D>(d[i]);
      f(&r, static_cast<A>(s0[i]));
      d[i] = r;
    }
    return;
  }
  // With a destination step of 0 every turn reads and rewrites the same lane, which is how
  // accumulators sum: adding 3, 4 and 5 to 0 leaves 3, 7 and then 12.
  for (int i = 0; i < a.count; ++i) {
    D r = static_cast<D>(d[i * a.dstep[0]]);
    f(&r, static_cast<A>(s0[i * a.sstep[0]]));
    d[i * a.dstep[0]] = r;
  }
}
template <typename D, Value A, Value B>
void block(void (*f)(D *, A, B), const BlockArgs &a) {
  uint64_t *d = a.d[0];
  const uint64_t *s0 = a.s[0], *s1 = a.s[1];
  // Each source is read before the destination lane is written, so a destination may share its
  // slot with a source.
  if (a.dstep[0] == 1 && a.sstep[0] == 1 && a.sstep[1] == 1) {
    for (int i = 0; i < a.count; ++i) {
      D r = static_cast<D>(d[i]);
      f(&r, static_cast<A>(s0[i]), static_cast<B>(s1[i]));
      d[i] = r;
    }
    return;
  }
  // Steps are 0 or 1 and the case of all ones has returned above, so the second source is a single
  // value here and can be read once before the loop.
  if (a.dstep[0] == 1 && a.sstep[0] == 1) {  // a constant or parameter second
    const B b = static_cast<B>(s1[0]);
    for (int i = 0; i < a.count; ++i) {
      D r = static_cast<D>(d[i]);
      f(&r, static_cast<A>(s0[i]), b);
      d[i] = r;
    }
    return;
  }
  // Handles the remaining mixes, such as a constant as the first source or an accumulator
  // destination with two sources.
  for (int i = 0; i < a.count; ++i) {
    D r = static_cast<D>(d[i * a.dstep[0]]);
    f(&r, static_cast<A>(s0[i * a.sstep[0]]), static_cast<B>(s1[i * a.sstep[1]]));
    d[i * a.dstep[0]] = r;
  }
}
template <typename D, Value A>
void block(void (*f)(D *, A, A, A), const BlockArgs &a) {
  for (int i = 0; i < a.count; ++i) {
    D r = static_cast<D>(a.d[0][i * a.dstep[0]]);
    f(&r, static_cast<A>(a.s[0][i * a.sstep[0]]), static_cast<A>(a.s[1][i * a.sstep[1]]),
      static_cast<A>(a.s[2][i * a.sstep[2]]));
    a.d[0][i * a.dstep[0]] = r;
  }
}
template <typename D1, typename D2, Value A>
void block(void (*f)(D1 *, D2 *, A), const BlockArgs &a) {
  for (int i = 0; i < a.count; ++i) {
    D1 r1 = static_cast<D1>(a.d[0][i * a.dstep[0]]);
    D2 r2 = static_cast<D2>(a.d[1][i * a.dstep[1]]);
    f(&r1, &r2, static_cast<A>(a.s[0][i * a.sstep[0]]));
    a.d[0][i * a.dstep[0]] = r1;
    a.d[1][i * a.dstep[1]] = r2;
  }
}

template <auto F>
void block_op(const BlockArgs &a) {
  block(F, a);
}

// Short names keep the list below readable; the flags are copied into the table unchanged and play
// no part in choosing an overload.
constexpr unsigned kAcc = KRN_STATIC_OPCODE_ACCUMULATOR;
constexpr unsigned kFloat = KRN_STATIC_OPCODE_FLOAT_SRC | KRN_STATIC_OPCODE_FLOAT_DEST;
constexpr unsigned kFloatSrc = KRN_STATIC_OPCODE_FLOAT_SRC;
constexpr unsigned kFloatDest = KRN_STATIC_OPCODE_FLOAT_DEST;
constexpr unsigned kScalar = KRN_STATIC_OPCODE_SCALAR;

// The table order is the opcode number in bytecode: new opcodes go at the end.
#define KRN_INT_FAMILY_LIST(X, s)                                                        \
  X(copy##s, 0) X(add##s, 0) X(sub##s, 0) X(addss##s, 0) X(addus##s, 0) X(subss##s, 0)  \
  X(subus##s, 0) X(avgs##s, 0) X(avgu##s, 0) X(mins##s, 0) X(maxs##s, 0) X(minu##s, 0) \
  X(maxu##s, 0) X(abs##s, 0) X(sign##s, 0) X(and##s, 0) X(or##s, 0) X(xor##s, 0)        \
  X(andn##s, 0) X(shl##s, 0) X(shru##s, 0) X(shrs##s, 0) X(cmpeq##s, 0)                 \
  X(cmpgts##s, 0) X(cmpgtu##s, 0)

// Each X(name, flags) is expanded twice, once for the implementation record and once for the table
// entry, so the two can't drift apart. The integer family has 25 members and comes first three
// times, so copyb is 0, copyw 25, copyl 50 and copyq 75. Adding a member to the family would
// therefore renumber everything after it.
#define KRN_SYS_LIST(X)                                                                  \
  KRN_INT_FAMILY_LIST(X, b) KRN_INT_FAMILY_LIST(X, w) KRN_INT_FAMILY_LIST(X, l)          \
  X(copyq, 0) X(addq, 0) X(subq, 0) X(andq, 0) X(orq, 0) X(xorq, 0) X(andnq, 0)         \
  X(shlq, 0) X(shruq, 0) X(shrsq, 0) X(cmpeqq, 0) X(cmpgtsq, 0)                          \
  X(mullb, 0) X(mulhsb, 0) X(mulhub, 0) X(mullw, 0) X(mulhsw, 0) X(mulhuw, 0)            \
  X(mulll, 0) X(mulhsl, 0) X(mulhul, 0) X(mulsbw, 0) X(mulubw, 0) X(mulswl, 0)           \
  X(muluwl, 0) X(mulslq, 0) X(mululq, 0) X(div255w, 0)                                   \
  X(convsbw, 0) X(convubw, 0) X(convswl, 0) X(convuwl, 0) X(convslq, 0) X(convulq, 0)    \
  X(convwb, 0) X(convssswb, 0) X(convsuswb, 0) X(convuuswb, 0) X(convlw, 0)              \
  X(convssslw, 0) X(convsuslw, 0) X(convuuslw, 0) X(convql, 0)                           \
  X(mergebw, 0) X(mergewl, 0) X(mergelq, 0) X(splitwb, 0) X(splitlw, 0) X(splitql, 0)    \
  X(select0wb, 0) X(select1wb, 0) X(select0lw, 0) X(select1lw, 0) X(select0ql, 0)        \
  X(select1ql, 0) X(swapw, 0) X(swapl, 0) X(swapq, 0)                                    \
  X(accw, kAcc) X(accl, kAcc) X(accsadubl, kAcc)                                         \
  X(clampsw, kScalar) X(clampub, kScalar)                                                \
  X(addf, kFloat) X(subf, kFloat) X(mulf, kFloat) X(divf, kFloat) X(sqrtf, kFloat)       \
  X(minf, kFloat) X(maxf, kFloat) X(cmpeqf, kFloatSrc) X(cmpltf, kFloatSrc)              \
  X(cmplef, kFloatSrc) X(convfl, kFloatSrc) X(convlf, kFloatDest)                        \
  X(addd, kFloat) X(subd, kFloat) X(muld, kFloat) X(divd, kFloat) X(sqrtd, kFloat)       \
  X(mind, kFloat) X(maxd, kFloat) X(cmpeqd, kFloatSrc) X(cmpltd, kFloatSrc)              \
  X(cmpled, kFloatSrc) X(convdl, kFloatSrc) X(convld, kFloatDest) X(convfd, kFloat)      \
  X(convdf, kFloat)

// Each record has static storage, so the table can hold its address for the life of the process.
#define KRN_IMPL(name, flags) \
  constexpr OpImpl impl_##name = {&emulate_op<&ops::krn_op_##name>, &block_op<&ops::krn_op_##name>};
KRN_SYS_LIST(KRN_IMPL)
#undef KRN_IMPL

struct Entry {
  const char *name;
  unsigned flags;
  Shape shape;
  const OpImpl *impl;
};

#define KRN_ENTRY(name, flags) {#name, flags, shape_of(&ops::krn_op_##name), &impl_##name},
// The # operator turns the list name into the opcode's text, so the name users look up is the one
// in the list.
const Entry kEntries[] = {KRN_SYS_LIST(KRN_ENTRY)};
#undef KRN_ENTRY

// The opcode starts zeroed and the copy stops one byte short, so the name is terminated even if it
// has to be cut.
std::vector<KrnStaticOpcode> build_table() {
  std::vector<KrnStaticOpcode> table;
  for (const Entry &e : kEntries) {
    KrnStaticOpcode op{};
    std::strncpy(op.name, e.name, sizeof op.name - 1);
    op.flags = e.flags;
    for (int k = 0; k < 2; ++k) op.dest_size[k] = e.shape.d[k];
    for (int k = 0; k < 3; ++k) op.src_size[k] = e.shape.s[k];
    op.impl = e.impl;
    table.push_back(op);
  }
  return table;
}

KrnOpcodeSet &sys_set() {
  // The vector must come before the set, which takes its size and data pointer. It must not grow
  // afterwards, since instructions hold pointers to its elements.
  static std::vector<KrnStaticOpcode> table = build_table();
  static KrnOpcodeSet set = {"sys", static_cast<int>(table.size()), table.data()};
  return set;
}

}  // namespace

// An opcode's number is its distance from the start of the table, so a pointer to copyw gives 25.
// A pointer outside the table gives -1 and never a wrong number.
int opcode_number(const KrnStaticOpcode *op) {
  KrnOpcodeSet &set = sys_set();
  if (op < set.opcodes || op >= set.opcodes + set.n_opcodes) return -1;
  return static_cast<int>(op - set.opcodes);
}

KrnStaticOpcode *opcode_by_number(int number) {
  KrnOpcodeSet &set = sys_set();
  // The range check lets numbers decoded from bytecode be passed in directly; the caller must
  // handle the null result.
  if (number < 0 || number >= set.n_opcodes) return nullptr;
  return &set.opcodes[number];
}

}  // namespace krn

extern "C" {

KrnOpcodeSet *krn_opcode_set_get(const char *name) {
  if (name == nullptr || std::strcmp(name, "sys") != 0) return nullptr;
  return &krn::sys_set();
}

// A linear search with an exact, case-sensitive match. An unknown name gives null, as does a null
// set, so the result of krn_opcode_set_get can be passed in unchecked.
KrnStaticOpcode *krn_opcode_find(KrnOpcodeSet *set, const char *name) {
  if (set == nullptr || name == nullptr) return nullptr;
  for (int i = 0; i < set->n_opcodes; ++i)
    if (std::strcmp(set->opcodes[i].name, name) == 0) return &set->opcodes[i];
  return nullptr;
}

}  // extern "C"
