// Elements per second of four kernels: plain scalar C (not vectorised by the
// compiler), the default target's compiled code, and the emulator.
#include <benchmark/benchmark.h>
#include <krn/krn.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Runs each kernel in three ways over the same kind of buffers: a hand-written scalar loop, the
// program's compiled code and the emulator. The kernels exist twice, as C++ loops and as source
// text that make_kernel parses and compiles, and both versions must compute the same thing for the
// rates to be comparable. run_kernel picks the way by its template argument, and KRN_BENCH
// registers the three variants of a kernel. This constant is the number of elements per pass, and
// buffer sizes, loop bounds and reported items all follow from it.
constexpr int kN = 4096;

// Keeps the reference loops scalar: GCC by a per-function option, clang
// (which has no such attribute) by a pragma on each loop.
#if defined(__clang__)
#define SCALAR __attribute__((noinline))
#define SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define SCALAR __attribute__((noinline, optimize("no-tree-vectorize")))
#define SCALAR_LOOP
#endif

SCALAR void scalar_add_sat(std::uint8_t *d, const std::uint8_t *a, const std::uint8_t *b, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) {
    // The sum is formed in int, so it can reach 510 before the clamp: 200 + 100 gives 300 and is
    // stored as 255.
    const unsigned s = a[i] + b[i];
    d[i] = static_cast<std::uint8_t>(s > 255 ? 255 : s);
  }
}

SCALAR void scalar_scale(std::int16_t *d, const std::uint8_t *a, int gain, int n) {
  // The cast keeps the low 16 bits: with a gain of 300, 255 gives 76500, stored as 10964.
  SCALAR_LOOP for (int i = 0; i < n; ++i) d[i] = static_cast<std::int16_t>(a[i] * gain);
}

SCALAR void scalar_madd(float *d, const float *a, const float *b, float k, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) d[i] = a[i] * k + b[i];
}

SCALAR std::uint32_t scalar_sad(const std::uint8_t *a, const std::uint8_t *b, int n) {
  std::uint32_t total = 0;
  // Subtracting the smaller from the larger avoids a negative difference.
  SCALAR_LOOP for (int i = 0; i < n; ++i) total += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return total;
}

// The executor holds raw pointers into the three vectors. Moving a Kernel keeps them valid, but
// resizing a vector or copying the Kernel would not carry them along. The program has no
// destructor here; run_kernel frees it.
struct Kernel {
  KrnProgram *p;
  std::vector<std::uint8_t> d, a, b;
  KrnExecutor ex;
};

// Parses and compiles one kernel for the default target, with inputs.
Kernel make_kernel(const char *source, int dest_size, int src_size) {
  KrnProgram **programs = nullptr;
  krn_parse(source, &programs);
  Kernel k{programs[0], std::vector<std::uint8_t>(kN * dest_size), std::vector<std::uint8_t>(kN * src_size),
           std::vector<std::uint8_t>(kN * src_size), {}};
  // Only the array is released; the program it pointed to lives on in k.p.
  std::free(programs);
  for (int i = 0; i < kN * src_size; ++i) {
    k.a[i] = static_cast<std::uint8_t>(i * 31);
    k.b[i] = static_cast<std::uint8_t>(i * 17 + 3);
  }
  // Four-byte sources are overwritten with floats, so the arithmetic runs on ordinary values
  // instead of arbitrary bit patterns. Element 2 becomes 1.0 in a and -1.0 in b.
  if (src_size == 4)
    for (int i = 0; i < kN; ++i) {
      const float fa = i * 0.5f, fb = 1.0f - i;
      std::memcpy(&k.a[i * 4], &fa, 4);
      std::memcpy(&k.b[i * 4], &fb, 4);
    }
  krn_program_compile(k.p);
  std::memset(&k.ex, 0, sizeof k.ex);
  k.ex.program = k.p;
  k.ex.n = kN;
  k.ex.arrays[KRN_VAR_D1] = k.d.data();
  k.ex.arrays[KRN_VAR_S1] = k.a.data();
  k.ex.arrays[KRN_VAR_S2] = k.b.data();
  return k;
}

// run_kernel recognises a kernel by the address of its array, so these arrays themselves must be
// passed; an equal string elsewhere would match no scalar loop.
const char kAddSat[] = ".function add_sat\n.dest 1 d\n.source 1 a\n.source 1 b\naddusb d, a, b\n";
const char kScale[] =
    ".function scale\n.dest 2 d\n.source 1 a\n.param 2 gain\n.temp 2 w\nconvubw w, a\nmullw d, w, gain\n";
const char kMadd[] =
    ".function madd\n.dest 4 d\n.source 4 a\n.source 4 b\n.floatparam 4 k\n.temp 4 t\nmulf t, a, k\naddf d, t, b\n";
const char kSad[] = ".function sad\n.accumulator 4 total\n.source 1 a\n.source 1 b\naccsadubl total, a, b\n";

void set_float_param(KrnExecutor &ex, float k) {
  krn_union32 u;
  // The union passes the float's bits unchanged: 1.25 arrives as 0x3FA00000, where a conversion to
  // integer would give 1.
  u.f = k;
  ex.params[KRN_VAR_P1] = u.i;
}

enum class Runner { kScalar, kCompiled, kEmulated };

template <Runner R>
void run_kernel(benchmark::State &state, const char *source, int dest_size, int src_size) {
  Kernel k = make_kernel(source, dest_size, src_size);
  // This is the gain for kScale, equal to the 300 in the scalar call. For kMadd the next line
  // replaces it, so the order matters.
  k.ex.params[KRN_VAR_P1] = 300;
  if (source == kMadd) set_float_param(k.ex, 1.25f);
  for (auto _ : state) {
    // The way of running is chosen at compile time, which keeps that choice out of the timed loop.
    if constexpr (R == Runner::kScalar) {
      if (source == kAddSat) scalar_add_sat(k.d.data(), k.a.data(), k.b.data(), kN);
      if (source == kScale) scalar_scale(reinterpret_cast<std::int16_t *>(k.d.data()), k.a.data(), 300, kN);
      if (source == kMadd)
        scalar_madd(reinterpret_cast<float *>(k.d.data()), reinterpret_cast<const float *>(k.a.data()),
                    reinterpret_cast<const float *>(k.b.data()), 1.25f, kN);
      // This kernel's only result is its return value, which must be consumed or the call could be
      // dropped.
      if (source == kSad) benchmark::DoNotOptimize(scalar_sad(k.a.data(), k.b.data(), kN));
    } else if constexpr (R == Runner::kCompiled) {
      k.p->code_exec(&k.ex);
    } else {
      krn_executor_emulate(&k.ex);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
  krn_program_free(k.p);
}

// The sizes are bytes per element and must agree with the .dest and .source lines of the kernel
// text, since they determine the buffer lengths.
#define KRN_BENCH(name, source, dsize, ssize)                                                  \
  void name##_scalar(benchmark::State &s) { run_kernel<Runner::kScalar>(s, source, dsize, ssize); } \
  void name##_generic(benchmark::State &s) { run_kernel<Runner::kCompiled>(s, source, dsize, ssize); } \
  void name##_emulated(benchmark::State &s) { run_kernel<Runner::kEmulated>(s, source, dsize, ssize); } \
  BENCHMARK(name##_scalar);                                                                    \
  BENCHMARK(name##_generic);                                                                   \
  BENCHMARK(name##_emulated);

KRN_BENCH(add_sat_u8, kAddSat, 1, 1)
KRN_BENCH(scale_u8_to_s16, kScale, 2, 1)
KRN_BENCH(madd_f32, kMadd, 4, 4)
KRN_BENCH(sad_u8, kSad, 4, 1)

}  // namespace

BENCHMARK_MAIN();
