/* Fixed-width integer types, value unions and qualifiers shared by the SIMD
 * compiler library and the C code generated from kernel descriptions. This
 * text is also pasted whole into generated files, so it stands alone and uses
 * nothing but the C standard headers. */
#ifndef KRN_TYPES_H_INCLUDED
#define KRN_TYPES_H_INCLUDED

#include <stdint.h>

typedef int8_t krn_int8;
typedef int16_t krn_int16;
typedef int32_t krn_int32;
typedef int64_t krn_int64;
typedef uint8_t krn_uint8;
typedef uint16_t krn_uint16;
typedef uint32_t krn_uint32;
typedef uint64_t krn_uint64;

typedef union { krn_int16 i; krn_int8 x2[2]; } krn_union16;
typedef union { krn_int32 i; float f; krn_int16 x2[2]; krn_int8 x4[4]; } krn_union32;
typedef union { krn_int64 i; double f; krn_int32 x2[2]; float x2f[2]; krn_int16 x4[4]; } krn_union64;

#ifndef KRN_RESTRICT
#if defined(__cplusplus) || defined(_MSC_VER)
#define KRN_RESTRICT __restrict
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
#define KRN_RESTRICT restrict
#else
#define KRN_RESTRICT
#endif
#endif

#ifndef KRN_INTERNAL
#if defined(__GNUC__) && defined(__ELF__)
#define KRN_INTERNAL __attribute__((visibility("hidden")))
#else
#define KRN_INTERNAL
#endif
#endif

#endif /* KRN_TYPES_H_INCLUDED */
