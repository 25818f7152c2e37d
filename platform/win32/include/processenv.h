// The process's standard handles and command line.
#pragma once

#include "minwindef.h"

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

#ifdef __cplusplus
extern "C" {
#endif

// The handle of standard input, output or error; NULL when that descriptor
// is not open, INVALID_HANDLE_VALUE (ERROR_INVALID_HANDLE) for an unknown
// selector.
HANDLE GetStdHandle(DWORD selector);

// The command line as one UTF-16 string, each argument joined with the
// quoting that CommandLineToArgvW undoes. Owned by the process. (In
// win32_crt, with the spawn calls, as is GetEnvironmentVariableW; the rest
// of this header is win32_kernel.)
LPWSTR GetCommandLineW(void);

// Copies the variable's value, closed by a NUL, into a buffer of size
// characters and gives its length without the NUL. When the buffer is too
// small (or NULL), gives the size it needs, NUL included, and leaves it
// alone. 0 when the variable is not set (last error ERROR_ENVVAR_NOT_FOUND)
// or is empty (ERROR_SUCCESS, and an empty string in the buffer).
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

#ifdef __cplusplus
}
#endif
