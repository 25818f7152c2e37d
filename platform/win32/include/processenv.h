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
// is not open, INVALID_HANDLE_VALUE for an unknown selector.
HANDLE GetStdHandle(DWORD selector);

// The command line as one UTF-16 string, each argument joined with the
// quoting that CommandLineToArgvW undoes. Owned by the process. (In
// win32_crt, with the spawn calls; the rest of this header is win32_kernel.)
LPWSTR GetCommandLineW(void);

#ifdef __cplusplus
}
#endif
