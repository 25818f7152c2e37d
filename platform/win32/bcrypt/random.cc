// The system's preferred random generator: the kernel's.
#include <errno.h>
#include <sys/random.h>

#include "bcrypt.h"

// Fills the caller's buffer from the kernel's getrandom, accepting only a null algorithm handle
// together with the system-preferred flag.
extern "C" NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG count,
                                    ULONG flags) {
  if (algorithm != nullptr || flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG ||
      (buffer == nullptr && count != 0)) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG filled = 0;
  while (filled < count) {
    ssize_t got = getrandom(buffer + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return STATUS_UNSUCCESSFUL;
    }
    // A call may deliver fewer bytes than asked for, so the loop continues behind them.
    filled += static_cast<ULONG>(got);
  }
  return STATUS_SUCCESS;
}
