/* Semantics of every opcode of the "sys" set, one function each, in portable
 * C99 that is also valid C++. The library runs these same functions in its
 * emulator and block interpreter, and the "c" target pastes this text in
 * front of the code it generates, so all of them agree by construction.
 *
 * Every value travels as an unsigned integer of the element's size; signed
 * and floating-point opcodes convert inside. Rules chosen once for all:
 * - plain arithmetic wraps; "ss"/"us" forms saturate (signed/unsigned);
 * - a shift count at or above the width gives 0 (logical) or the sign fill;
 * - averages round up; "mulh" keeps the upper half of the full product;
 * - float to integer truncates, saturates, and gives 0 for NaN;
 * - float min/max are (a < b ? a : b) / (a > b ? a : b) on the bits;
 * - comparisons give all ones or zero.
 * No expression here has undefined behaviour: narrow products are widened to
 * 32 or 64 bits first and signed sums are formed in a wider type. */
#ifndef KRN_SYS_OPS_INCLUDED
#define KRN_SYS_OPS_INCLUDED

#include <math.h>
#include <stddef.h>
#include <string.h>

/* Most files use few of these functions; the rest must not warn. */
#if defined(__GNUC__) || defined(__clang__)
#define KRN_OP_FN static inline __attribute__((unused))
#else
#define KRN_OP_FN static inline
#endif

typedef krn_uint8 krn_u8;
typedef krn_uint16 krn_u16;
typedef krn_uint32 krn_u32;
typedef krn_uint64 krn_u64;

KRN_OP_FN float krn_f32 (krn_u32 u) { float f; memcpy (&f, &u, 4); return f; }
KRN_OP_FN krn_u32 krn_bits32 (float f) { krn_u32 u; memcpy (&u, &f, 4); return u; }
KRN_OP_FN double krn_f64 (krn_u64 u) { double f; memcpy (&f, &u, 8); return f; }
KRN_OP_FN krn_u64 krn_bits64 (double f) { krn_u64 u; memcpy (&u, &f, 8); return u; }
KRN_OP_FN krn_int64 krn_clamp (krn_int64 x, krn_int64 lo, krn_int64 hi)
{ return x < lo ? lo : (x > hi ? hi : x); }
KRN_OP_FN krn_u32 krn_to_s32 (double x)
{
  if (x != x) return 0;
  if (x >= 2147483647.0) return 0x7fffffffu;
  if (x <= -2147483648.0) return 0x80000000u;
  return (krn_u32) (krn_int32) x;
}

#define KRN_S8(x) ((krn_int8) (x))
#define KRN_S16(x) ((krn_int16) (x))
#define KRN_S32(x) ((krn_int32) (x))
#define KRN_S64(x) ((krn_int64) (x))

#define KRN_OP1(name, D, A, expr) \
  KRN_OP_FN void krn_op_##name (D *d, A a) { *d = (D) (expr); }
#define KRN_OP2(name, D, A, B, expr) \
  KRN_OP_FN void krn_op_##name (D *d, A a, B b) { *d = (D) (expr); }
#define KRN_OP3(name, D, A, expr) \
  KRN_OP_FN void krn_op_##name (D *d, A a, A b, A c) { *d = (D) (expr); }
#define KRN_SPLIT(name, D, A, bits) \
  KRN_OP_FN void krn_op_##name (D *hi, D *lo, A a) \
  { *hi = (D) (a >> bits); *lo = (D) a; }
#define KRN_ACC(name, D, A, expr) \
  KRN_OP_FN void krn_op_##name (D *d, A a) { *d = (D) (*d + (expr)); }
#define KRN_ACC2(name, D, A, expr) \
  KRN_OP_FN void krn_op_##name (D *d, A a, A b) { *d = (D) (*d + (expr)); }

/* The integer family of one element size. */
#define KRN_INT_FAMILY(s, U, S, W, bits, smin, smax, umax) \
  KRN_OP1 (copy##s, U, U, a) \
  KRN_OP2 (add##s, U, U, U, (W) a + b) \
  KRN_OP2 (sub##s, U, U, U, (W) a - b) \
  KRN_OP2 (addss##s, U, U, U, krn_clamp ((krn_int64) S (a) + S (b), smin, smax)) \
  KRN_OP2 (addus##s, U, U, U, krn_clamp ((krn_int64) a + b, 0, umax)) \
  KRN_OP2 (subss##s, U, U, U, krn_clamp ((krn_int64) S (a) - S (b), smin, smax)) \
  KRN_OP2 (subus##s, U, U, U, a > b ? a - b : 0) \
  KRN_OP2 (avgs##s, U, U, U, ((krn_int64) S (a) + S (b) + 1) >> 1) \
  KRN_OP2 (avgu##s, U, U, U, ((krn_u64) a + b + 1) >> 1) \
  KRN_OP2 (mins##s, U, U, U, S (a) < S (b) ? a : b) \
  KRN_OP2 (maxs##s, U, U, U, S (a) > S (b) ? a : b) \
  KRN_OP2 (minu##s, U, U, U, a < b ? a : b) \
  KRN_OP2 (maxu##s, U, U, U, a > b ? a : b) \
  KRN_OP1 (abs##s, U, U, S (a) < 0 ? (W) 0 - a : a) \
  KRN_OP1 (sign##s, U, U, S (a) < 0 ? (W) 0 - 1 : (a != 0)) \
  KRN_OP2 (and##s, U, U, U, a & b) \
  KRN_OP2 (or##s, U, U, U, a | b) \
  KRN_OP2 (xor##s, U, U, U, a ^ b) \
  KRN_OP2 (andn##s, U, U, U, a & (U) ~b) \
  KRN_OP2 (shl##s, U, U, U, b >= bits ? 0 : (W) a << b) \
  KRN_OP2 (shru##s, U, U, U, b >= bits ? 0 : a >> b) \
  KRN_OP2 (shrs##s, U, U, U, b >= bits ? (S (a) < 0 ? (W) 0 - 1 : 0) : (W) (S (a) >> b)) \
  KRN_OP2 (cmpeq##s, U, U, U, a == b ? (W) 0 - 1 : 0) \
  KRN_OP2 (cmpgts##s, U, U, U, S (a) > S (b) ? (W) 0 - 1 : 0) \
  KRN_OP2 (cmpgtu##s, U, U, U, a > b ? (W) 0 - 1 : 0)

KRN_INT_FAMILY (b, krn_u8, KRN_S8, krn_u32, 8, -128, 127, 0xff)
KRN_INT_FAMILY (w, krn_u16, KRN_S16, krn_u32, 16, -32768, 32767, 0xffff)
KRN_INT_FAMILY (l, krn_u32, KRN_S32, krn_u32, 32, -2147483647 - 1, 2147483647, 0xffffffffu)

KRN_OP1 (copyq, krn_u64, krn_u64, a)
KRN_OP2 (addq, krn_u64, krn_u64, krn_u64, a + b)
KRN_OP2 (subq, krn_u64, krn_u64, krn_u64, a - b)
KRN_OP2 (andq, krn_u64, krn_u64, krn_u64, a & b)
KRN_OP2 (orq, krn_u64, krn_u64, krn_u64, a | b)
KRN_OP2 (xorq, krn_u64, krn_u64, krn_u64, a ^ b)
KRN_OP2 (andnq, krn_u64, krn_u64, krn_u64, a & ~b)
KRN_OP2 (shlq, krn_u64, krn_u64, krn_u64, b >= 64 ? 0 : a << b)
KRN_OP2 (shruq, krn_u64, krn_u64, krn_u64, b >= 64 ? 0 : a >> b)
KRN_OP2 (shrsq, krn_u64, krn_u64, krn_u64,
         b >= 64 ? (KRN_S64 (a) < 0 ? ~(krn_u64) 0 : 0) : (krn_u64) (KRN_S64 (a) >> b))
KRN_OP2 (cmpeqq, krn_u64, krn_u64, krn_u64, a == b ? ~(krn_u64) 0 : 0)
KRN_OP2 (cmpgtsq, krn_u64, krn_u64, krn_u64, KRN_S64 (a) > KRN_S64 (b) ? ~(krn_u64) 0 : 0)

/* Multiplies: low half, high half, and widening. */
KRN_OP2 (mullb, krn_u8, krn_u8, krn_u8, (krn_u32) a * b)
KRN_OP2 (mulhsb, krn_u8, krn_u8, krn_u8, (KRN_S8 (a) * KRN_S8 (b)) >> 8)
KRN_OP2 (mulhub, krn_u8, krn_u8, krn_u8, ((krn_u32) a * b) >> 8)
KRN_OP2 (mullw, krn_u16, krn_u16, krn_u16, (krn_u32) a * b)
KRN_OP2 (mulhsw, krn_u16, krn_u16, krn_u16, (KRN_S16 (a) * KRN_S16 (b)) >> 16)
KRN_OP2 (mulhuw, krn_u16, krn_u16, krn_u16, ((krn_u32) a * b) >> 16)
KRN_OP2 (mulll, krn_u32, krn_u32, krn_u32, (krn_u64) a * b)
KRN_OP2 (mulhsl, krn_u32, krn_u32, krn_u32, ((krn_int64) KRN_S32 (a) * KRN_S32 (b)) >> 32)
KRN_OP2 (mulhul, krn_u32, krn_u32, krn_u32, ((krn_u64) a * b) >> 32)
KRN_OP2 (mulsbw, krn_u16, krn_u8, krn_u8, KRN_S8 (a) * KRN_S8 (b))
KRN_OP2 (mulubw, krn_u16, krn_u8, krn_u8, (krn_u32) a * b)
KRN_OP2 (mulswl, krn_u32, krn_u16, krn_u16, KRN_S16 (a) * KRN_S16 (b))
KRN_OP2 (muluwl, krn_u32, krn_u16, krn_u16, (krn_u32) a * b)
KRN_OP2 (mulslq, krn_u64, krn_u32, krn_u32, (krn_int64) KRN_S32 (a) * KRN_S32 (b))
KRN_OP2 (mululq, krn_u64, krn_u32, krn_u32, (krn_u64) a * b)
KRN_OP1 (div255w, krn_u16, krn_u16, (((krn_u32) a + 128) + (((krn_u32) a + 128) >> 8)) >> 8)

/* Widening, narrowing and saturating conversions. */
KRN_OP1 (convsbw, krn_u16, krn_u8, KRN_S8 (a))
KRN_OP1 (convubw, krn_u16, krn_u8, a)
KRN_OP1 (convswl, krn_u32, krn_u16, KRN_S16 (a))
KRN_OP1 (convuwl, krn_u32, krn_u16, a)
KRN_OP1 (convslq, krn_u64, krn_u32, KRN_S32 (a))
KRN_OP1 (convulq, krn_u64, krn_u32, a)
KRN_OP1 (convwb, krn_u8, krn_u16, a)
KRN_OP1 (convssswb, krn_u8, krn_u16, krn_clamp (KRN_S16 (a), -128, 127))
KRN_OP1 (convsuswb, krn_u8, krn_u16, krn_clamp (KRN_S16 (a), 0, 255))
KRN_OP1 (convuuswb, krn_u8, krn_u16, a > 255 ? 255 : a)
KRN_OP1 (convlw, krn_u16, krn_u32, a)
KRN_OP1 (convssslw, krn_u16, krn_u32, krn_clamp (KRN_S32 (a), -32768, 32767))
KRN_OP1 (convsuslw, krn_u16, krn_u32, krn_clamp (KRN_S32 (a), 0, 65535))
KRN_OP1 (convuuslw, krn_u16, krn_u32, a > 65535 ? 65535 : a)
KRN_OP1 (convql, krn_u32, krn_u64, a)

/* Merging halves, splitting them (two destinations: high, then low),
 * selecting one, and swapping bytes. */
KRN_OP2 (mergebw, krn_u16, krn_u8, krn_u8, a | ((krn_u32) b << 8))
KRN_OP2 (mergewl, krn_u32, krn_u16, krn_u16, a | ((krn_u32) b << 16))
KRN_OP2 (mergelq, krn_u64, krn_u32, krn_u32, a | ((krn_u64) b << 32))
KRN_SPLIT (splitwb, krn_u8, krn_u16, 8)
KRN_SPLIT (splitlw, krn_u16, krn_u32, 16)
KRN_SPLIT (splitql, krn_u32, krn_u64, 32)
KRN_OP1 (select0wb, krn_u8, krn_u16, a)
KRN_OP1 (select1wb, krn_u8, krn_u16, a >> 8)
KRN_OP1 (select0lw, krn_u16, krn_u32, a)
KRN_OP1 (select1lw, krn_u16, krn_u32, a >> 16)
KRN_OP1 (select0ql, krn_u32, krn_u64, a)
KRN_OP1 (select1ql, krn_u32, krn_u64, a >> 32)
KRN_OP1 (swapw, krn_u16, krn_u16, (a >> 8) | ((krn_u32) a << 8))
KRN_OP1 (swapl, krn_u32, krn_u32,
         (a >> 24) | ((a >> 8) & 0xff00u) | ((a << 8) & 0xff0000u) | (a << 24))
KRN_OP1 (swapq, krn_u64, krn_u64,
         ((krn_u64) ((a >> 56) | ((a >> 40) & 0xff00u) | ((a >> 24) & 0xff0000u) |
                     ((a >> 8) & 0xff000000u))) |
         (((a << 8) & 0xff00000000ull) | ((a << 24) & 0xff0000000000ull) |
          ((a << 40) & 0xff000000000000ull) | (a << 56)))

/* Accumulators: the destination keeps a running value over all elements. */
KRN_ACC (accw, krn_u16, krn_u16, a)
KRN_ACC (accl, krn_u32, krn_u32, a)
KRN_ACC2 (accsadubl, krn_u32, krn_u8, a > b ? (krn_u32) (a - b) : (krn_u32) (b - a))

/* Three sources: clamp the first into [second, third]; the lower bound wins
 * when the bounds cross. */
KRN_OP3 (clampsw, krn_u16, krn_u16,
         KRN_S16 (b) > (KRN_S16 (a) < KRN_S16 (c) ? KRN_S16 (a) : KRN_S16 (c))
             ? b : (KRN_S16 (a) < KRN_S16 (c) ? a : c))
KRN_OP3 (clampub, krn_u8, krn_u8, b > (a < c ? a : c) ? b : (a < c ? a : c))

/* Single precision. */
#define KRN_F(x) krn_f32 (x)
KRN_OP2 (addf, krn_u32, krn_u32, krn_u32, krn_bits32 (KRN_F (a) + KRN_F (b)))
KRN_OP2 (subf, krn_u32, krn_u32, krn_u32, krn_bits32 (KRN_F (a) - KRN_F (b)))
KRN_OP2 (mulf, krn_u32, krn_u32, krn_u32, krn_bits32 (KRN_F (a) * KRN_F (b)))
KRN_OP2 (divf, krn_u32, krn_u32, krn_u32, krn_bits32 (KRN_F (a) / KRN_F (b)))
KRN_OP1 (sqrtf, krn_u32, krn_u32, krn_bits32 (sqrtf (KRN_F (a))))
KRN_OP2 (minf, krn_u32, krn_u32, krn_u32, KRN_F (a) < KRN_F (b) ? a : b)
KRN_OP2 (maxf, krn_u32, krn_u32, krn_u32, KRN_F (a) > KRN_F (b) ? a : b)
KRN_OP2 (cmpeqf, krn_u32, krn_u32, krn_u32, KRN_F (a) == KRN_F (b) ? 0xffffffffu : 0)
KRN_OP2 (cmpltf, krn_u32, krn_u32, krn_u32, KRN_F (a) < KRN_F (b) ? 0xffffffffu : 0)
KRN_OP2 (cmplef, krn_u32, krn_u32, krn_u32, KRN_F (a) <= KRN_F (b) ? 0xffffffffu : 0)
KRN_OP1 (convfl, krn_u32, krn_u32, krn_to_s32 (KRN_F (a)))
KRN_OP1 (convlf, krn_u32, krn_u32, krn_bits32 ((float) KRN_S32 (a)))
#undef KRN_F

/* Double precision. */
#define KRN_D(x) krn_f64 (x)
KRN_OP2 (addd, krn_u64, krn_u64, krn_u64, krn_bits64 (KRN_D (a) + KRN_D (b)))
KRN_OP2 (subd, krn_u64, krn_u64, krn_u64, krn_bits64 (KRN_D (a) - KRN_D (b)))
KRN_OP2 (muld, krn_u64, krn_u64, krn_u64, krn_bits64 (KRN_D (a) * KRN_D (b)))
KRN_OP2 (divd, krn_u64, krn_u64, krn_u64, krn_bits64 (KRN_D (a) / KRN_D (b)))
KRN_OP1 (sqrtd, krn_u64, krn_u64, krn_bits64 (sqrt (KRN_D (a))))
KRN_OP2 (mind, krn_u64, krn_u64, krn_u64, KRN_D (a) < KRN_D (b) ? a : b)
KRN_OP2 (maxd, krn_u64, krn_u64, krn_u64, KRN_D (a) > KRN_D (b) ? a : b)
KRN_OP2 (cmpeqd, krn_u64, krn_u64, krn_u64, KRN_D (a) == KRN_D (b) ? ~(krn_u64) 0 : 0)
KRN_OP2 (cmpltd, krn_u64, krn_u64, krn_u64, KRN_D (a) < KRN_D (b) ? ~(krn_u64) 0 : 0)
KRN_OP2 (cmpled, krn_u64, krn_u64, krn_u64, KRN_D (a) <= KRN_D (b) ? ~(krn_u64) 0 : 0)
KRN_OP1 (convdl, krn_u32, krn_u64, krn_to_s32 (KRN_D (a)))
KRN_OP1 (convld, krn_u64, krn_u32, krn_bits64 ((double) KRN_S32 (a)))
KRN_OP1 (convfd, krn_u64, krn_u32, krn_bits64 ((double) krn_f32 (a)))
KRN_OP1 (convdf, krn_u32, krn_u64, krn_bits32 ((float) KRN_D (a)))
#undef KRN_D

#undef KRN_INT_FAMILY
#undef KRN_OP1
#undef KRN_OP2
#undef KRN_OP3
#undef KRN_SPLIT
#undef KRN_ACC
#undef KRN_ACC2
#undef KRN_OP_FN

#endif /* KRN_SYS_OPS_INCLUDED */
