// The calling thread's last system error code (an errno value here, see
// winerror.h).
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

DWORD GetLastError(void);
void SetLastError(DWORD code);

#ifdef __cplusplus
}
#endif
