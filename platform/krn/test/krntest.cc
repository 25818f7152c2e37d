// The test library: runs a program under the emulator and through a
// candidate (its compiled code or its backup function) on identical random
// inputs, then compares every destination byte, the padding after each row
// included, and every accumulator.
#include <krn-test/krntest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

constexpr int kPadding = 16;  // bytes after every row, checked to stay untouched

// A fixed-seed generator, so that a failing comparison repeats on every run.
struct Random {
  // The state must never be zero: three shifts and xors of zero give zero again, and every later
  // draw would then be 0.
  std::uint64_t state = 0x2545f4914f6cdd1dull;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Bits 16 to 47 of the state are returned, so the lowest bits, which callers use through % 4
    // or % 20, come from the middle of the word.
    return static_cast<std::uint32_t>(state >> 16);
  }
};

// One generator serves every draw, so the inputs of a comparison depend on how many draws came
// before it. krn_test_init() restarts the sequence.
Random &rng() {
  static Random r;
  return r;
}

struct Array {
  std::vector<unsigned char> bytes;
  int stride = 0;
};

struct Inputs {
  int n = 0;
  int m = 1;
  Array arrays[KRN_N_USED_VARIABLES];
  int params[KRN_N_VARIABLES] = {};
};

int choose_n(const KrnProgram &p) {
  // A constant n wins over every other setting and uses up no draw.
  if (p.constant_n) return p.constant_n;
  const int lo = std::max(1, p.n_minimum);
  // A maximum of 0 means none was set, and 150 then bounds the size, or lo if that is larger.
  const int hi = p.n_maximum ? std::max(lo, p.n_maximum) : std::max(lo, 150);
  int n = lo + static_cast<int>(rng().next() % static_cast<unsigned>(hi - lo + 1));
  if (p.n_multiple > 1) {
    // Rounds down to the multiple, then steps up once if that fell below the minimum. With a
    // minimum of 6 and a multiple of 4, a draw of 7 becomes 4 and then 8.
    n -= n % p.n_multiple;
    if (n < lo) n += p.n_multiple;
  }
  return n;
}

float nice_float() {
  // One draw in five gives a signed zero, an infinity or a NaN. The rest are multiples of 1/64
  // from -156.25 to 156.25, which a float holds exactly.
  switch (rng().next() % 20) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return std::numeric_limits<float>::infinity();
    case 3: return std::numeric_limits<float>::quiet_NaN();
    default: return static_cast<float>(static_cast<int>(rng().next() % 20001) - 10000) / 64.0f;
  }
}

// Writes count elements of size bytes each. Elements that are not filled as floats take an edge
// value one time in four and random bytes otherwise.
void fill(unsigned char *at, int count, int size, bool as_float) {
  for (int i = 0; i < count; ++i) {
    unsigned char *e = at + i * size;
    if (as_float && size == 4) {
      const float f = nice_float();
      std::memcpy(e, &f, 4);
    } else if (as_float && size == 8) {
      const double f = nice_float();
      std::memcpy(e, &f, 8);
    } else if (rng().next() % 4 == 0) {
      // Edge values, where saturation, sign and shift counts matter.
      static const std::uint64_t kEdges[] = {0, 1, 2, 7, 8, 15, 16, 31, 32, 63, 64, 127, 128, 255};
      std::uint64_t v = kEdges[rng().next() % std::size(kEdges)];
      // The sign bit of an element. For size 1 it is 0x80, so case 1 below gives 0x7f or 0x7e and
      // case 2 gives 0x80 or 0x81.
      const std::uint64_t top = std::uint64_t{1} << (8 * size - 1);
      switch (rng().next() % 4) {
        case 1: v = top - 1 - (v % 2); break;  // largest signed values
        case 2: v = top + (v % 2); break;      // smallest signed values
        case 3: v = ~v; break;                 // negatives near -1, largest unsigned
        default: break;
      }
      // Only the first size bytes of v are copied, which on a little-endian machine are its
      // low-order bytes.
      std::memcpy(e, &v, size);
    } else {
      for (int b = 0; b < size; ++b) e[b] = static_cast<unsigned char>(rng().next());
    }
  }
}

// A single float instruction is enough to have every 4 and 8 byte array of the program filled with
// floats and compared with a tolerance.
bool float_program(const KrnProgram &p) {
  for (int i = 0; i < p.n_insns; ++i)
    if (p.insns[i].opcode &&
        (p.insns[i].opcode->flags & (KRN_STATIC_OPCODE_FLOAT_SRC | KRN_STATIC_OPCODE_FLOAT_DEST)))
      return true;
  return false;
}

Inputs make_inputs(const KrnProgram &p, bool as_float) {
  Inputs in;
  in.n = choose_n(p);
  in.m = p.is_2d ? (p.constant_m ? p.constant_m : 1 + static_cast<int>(rng().next() % 8)) : 1;
  for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
    const KrnVariable &v = p.vars[slot];
    // Size 0 marks a slot the program doesn't use. Its array stays empty, and make_executor() then
    // leaves its pointer null.
    if (v.size == 0) continue;
    if (v.vartype == KRN_VAR_TYPE_DEST || v.vartype == KRN_VAR_TYPE_SRC) {
      Array &a = in.arrays[slot];
      a.stride = in.n * v.size + kPadding;
      a.bytes.resize(static_cast<size_t>(a.stride) * in.m);
      // Destinations are filled as well, and so is the padding, so that an untouched byte has a
      // known value to be compared with. For n 13, size 2 and m 3 the stride is 42, and 63
      // elements cover all 126 bytes.
      fill(a.bytes.data(), static_cast<int>(a.bytes.size()) / v.size, v.size, as_float);
      // In a 2D program the params entry of an array's own slot carries its stride in bytes. In a
      // 1D program it stays 0.
      if (p.is_2d) in.params[slot] = a.stride;
    } else if (v.vartype == KRN_VAR_TYPE_PARAM) {
      std::uint64_t bits = (static_cast<std::uint64_t>(rng().next()) << 32) | rng().next();
      if (v.param_type == KRN_PARAM_TYPE_FLOAT || (as_float && v.size == 4)) {
        const float f = nice_float();
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        bits = u;
      } else if (v.param_type == KRN_PARAM_TYPE_DOUBLE || (as_float && v.size == 8)) {
        const double f = nice_float();
        std::memcpy(&bits, &f, 8);
      }
      in.params[slot] = static_cast<int>(static_cast<std::uint32_t>(bits));
      // A parameter is split over two ints, the low half in its own slot and the high half 8
      // entries further on. For a float the high half is 0.
      in.params[slot + 8] = static_cast<int>(static_cast<std::uint32_t>(bits >> 32));
    }
  }
  return in;
}

// The executor over private copies of the inputs; the arrays live in copy.
KrnExecutor make_executor(KrnProgram *p, const Inputs &in, Inputs &copy) {
  // The assignment copies the vectors, so each run writes to its own destinations. The executor
  // keeps raw pointers into copy, which must therefore outlive it and not be resized.
  copy = in;
  KrnExecutor ex;
  // Clearing the whole record also starts the accumulators at 0, the same for both runs.
  std::memset(&ex, 0, sizeof ex);
  ex.program = p;
  ex.n = in.n;
  ex.m = in.m;
  for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot)
    if (!copy.arrays[slot].bytes.empty()) ex.arrays[slot] = copy.arrays[slot].bytes.data();
  std::memcpy(ex.params, in.params, sizeof ex.params);
  return ex;
}

bool same_float(const unsigned char *a, const unsigned char *b, int size) {
  double x, y;
  if (size == 4) {
    float fx, fy;
    std::memcpy(&fx, a, 4);
    std::memcpy(&fy, b, 4);
    x = fx;
    y = fy;
  } else {
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
  }
  // Two NaNs match whatever their bits are; a NaN against a number doesn't.
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
  // This test comes before the tolerance because the difference of two equal infinities is NaN,
  // which would fail the last comparison. It also lets 0.0 match -0.0.
  if (x == y) return true;
  // The tolerance is relative to the larger magnitude: for floats near 100 it is about 0.0001.
  const double tolerance = (size == 4 ? 1e-6 : 1e-14) * std::max(std::fabs(x), std::fabs(y));
  return std::fabs(x - y) <= tolerance;
}

bool same_outputs(const KrnProgram &p, const Inputs &want, const Inputs &got,
                  const KrnExecutor &ex_want, const KrnExecutor &ex_got, bool as_float) {
  for (int slot = KRN_VAR_D1; slot < KRN_VAR_D1 + 4; ++slot) {
    const KrnVariable &v = p.vars[slot];
    if (v.size == 0) continue;
    const Array &a = want.arrays[slot], &b = got.arrays[slot];
    for (size_t off = 0; off < a.bytes.size();) {
      const size_t in_row = off % a.stride;
      // Tells elements from padding. With n 3 and size 4, offsets 0, 4 and 8 of a row are
      // elements, and 12 to 27 are padding, which is compared byte by byte even in float programs.
      const bool element = in_row + v.size <= static_cast<size_t>(want.n) * v.size;
      if (element && as_float && (v.size == 4 || v.size == 8)) {
        if (!same_float(&a.bytes[off], &b.bytes[off], v.size)) goto differ;
        off += v.size;
      } else {
        if (a.bytes[off] != b.bytes[off]) goto differ;
        ++off;
      }
      // Keeps a matching step from running into the label below, which is reached only by goto.
      continue;
    differ:
      krn_debug_print(2, __FILE__, "", __LINE__, "%s: %s differs at byte %zu (n %d, m %d)",
                      p.name ? p.name : "", v.name, off, want.n, want.m);
      return false;
    }
  }
  for (int k = 0; k < 4; ++k) {
    const KrnVariable &v = p.vars[KRN_VAR_A1 + k];
    if (v.size == 0) continue;
    // Only the accumulator's own bytes count, so size 2 gives the mask 0xffff. Size 4 needs its
    // own case, since shifting a 32-bit value by 32 is undefined.
    const unsigned mask = v.size >= 4 ? 0xffffffffu : (1u << (8 * v.size)) - 1;
    if ((static_cast<unsigned>(ex_want.accumulators[k]) & mask) !=
        (static_cast<unsigned>(ex_got.accumulators[k]) & mask)) {
      krn_debug_print(2, __FILE__, "", __LINE__, "%s: accumulator %s differs", p.name ? p.name : "",
                      v.name);
      return false;
    }
  }
  return true;
}

void set_error(KrnProgram *p, const std::string &message) {
  // The message belongs to the program and is managed with malloc and free, so the previous one is
  // released before it is replaced.
  std::free(p->error_msg);
  p->error_msg = static_cast<char *>(std::malloc(message.size() + 1));
  if (p->error_msg) std::memcpy(p->error_msg, message.c_str(), message.size() + 1);
}

// The function to test: the backup function, or the program compiled for the
// target; nullptr (with error_msg set) when there is none that runs here.
KrnExecutorFunc candidate(KrnProgram *p, int flags, const char *target_name) {
  // The backup function is chosen before any target is looked up, so target_name plays no part
  // here.
  if (flags & KRN_TEST_FLAGS_BACKUP) {
    if (p->backup_func == nullptr) set_error(p, "the program has no backup function");
    return p->backup_func;
  }
  KrnTarget *target = krn_target_get_by_name(target_name);
  if (target == nullptr) {
    set_error(p, std::string("unknown target ") + target_name);
    return nullptr;
  }
  if (!krn_target_get_executable(target)) {
    set_error(p, std::string("code for target ") + krn_target_get_name(target) +
                     " does not run here");
    return nullptr;
  }
  // Earlier code is reused only if the caller asked to skip the reset and the last compile left
  // code and no error. Otherwise the program is compiled again.
  const bool keep = (flags & KRN_TEST_SKIP_RESET) && p->asm_code != nullptr && p->error_msg == nullptr;
  if (!keep) {
    const KrnCompileResult result = krn_program_compile_for_target(p, target);
    // The result decides, not code_exec, which can be non-null even after a failed compile.
    if (!KRN_COMPILE_RESULT_IS_SUCCESSFUL(result)) return nullptr;
  }
  return p->code_exec;
}

double now_ticks() {
#if defined(__x86_64__) || defined(__i386__)
  // Ticks are time stamp counter steps here and clock periods in the other branch, so figures from
  // the two can't be compared.
  return static_cast<double>(__rdtsc());
#else
  return static_cast<double>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace

extern "C" {

void krn_test_init(void) {
  krn_init();
  rng() = Random{};
}

int krn_test_compare_output_full_for_target(KrnProgram *p, int flags, const char *target_name) {
  krn_init();
  // An ill-formed program fails outright: there is nothing to compare with.
  if (!KRN_COMPILE_RESULT_IS_SUCCESSFUL(krn_program_check(p))) return KRN_TEST_FAILED;
  KrnExecutorFunc func = candidate(p, flags, target_name);
  if (func == nullptr) return KRN_TEST_INDETERMINATE;
  const bool as_float = (flags & KRN_TEST_FLAGS_FLOAT) || float_program(*p);
  const Inputs in = make_inputs(*p, as_float);
  // These two own the arrays that the executors point into, so they have to live until the
  // comparison is done.
  Inputs want, got;
  KrnExecutor ex_want = make_executor(p, in, want);
  KrnExecutor ex_got = make_executor(p, in, got);
  krn_executor_emulate(&ex_want);
  func(&ex_got);
  const bool same = same_outputs(*p, want, got, ex_want, ex_got, as_float);
  // With KRN_TEST_SKIP_RESET the compiled code stays in the program, where candidate() can pick it
  // up on the next call.
  if (!(flags & KRN_TEST_SKIP_RESET)) krn_program_reset(p);
  return same ? KRN_TEST_PASSED : KRN_TEST_FAILED;
}

int krn_test_compare_output_full(KrnProgram *p, int flags) {
  return krn_test_compare_output_full_for_target(p, flags, nullptr);
}

// Returns the ticks per element of the fastest of ten runs, or 0.0 if there is nothing to run.
// With KRN_TEST_FLAGS_EMULATE it times the emulator and compiles nothing.
double krn_test_performance_full(KrnProgram *p, int flags, const char *target_name) {
  krn_init();
  KrnExecutorFunc func = krn_executor_emulate;
  if (!(flags & KRN_TEST_FLAGS_EMULATE)) {
    func = candidate(p, flags, target_name);
    if (func == nullptr) return 0.0;
  }
  const Inputs in = make_inputs(*p, (flags & KRN_TEST_FLAGS_FLOAT) || float_program(*p));
  Inputs copy;
  KrnExecutor ex = make_executor(p, in, copy);
  const double elements = static_cast<double>(in.n) * in.m;
  double best = 0;
  for (int run = 0; run < 10; ++run) {
    const double start = now_ticks();
    func(&ex);
    const double ticks = now_ticks() - start;
    // The minimum drops runs slowed by cold caches or interruptions. The first run has to set it,
    // because no time is below the initial 0.
    if (run == 0 || ticks < best) best = ticks;
  }
  return elements > 0 ? best / elements : 0.0;
}

}  // extern "C"
