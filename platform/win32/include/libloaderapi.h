// Module file names, on POSIX.
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *HMODULE;

// Writes the full path of the running program's executable (module must be
// NULL: only the running program is known here) as UTF-16 into filename,
// NUL-terminated and cut to size characters. Returns the number of
// characters written without the NUL; size when the path was cut; 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR filename, DWORD size);

#ifdef __cplusplus
}
#endif
