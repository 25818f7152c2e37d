// Cryptographic random numbers.
#pragma once

#include "minwindef.h"

typedef void *BCRYPT_ALG_HANDLE;

#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002u
#define STATUS_SUCCESS ((NTSTATUS)0x00000000)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000D)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001)

#define BCRYPT_SUCCESS(status) (((NTSTATUS)(status)) >= 0)

#ifdef __cplusplus
extern "C" {
#endif

// Only the system's preferred generator (no algorithm handle, the flag
// BCRYPT_USE_SYSTEM_PREFERRED_RNG) is offered.
NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG count, ULONG flags);

#ifdef __cplusplus
}
#endif
