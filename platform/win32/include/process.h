// The C runtime's spawn calls. The argument vector is joined into one
// command line with blanks, as on Windows, and the child's C runtime splits
// it again by its rules (see shellapi.h), so arguments must be quoted by the
// caller. The child inherits the descriptors that are not _O_NOINHERIT and
// gets the default signal dispositions.
#pragma once

#include <stdint.h>

#include "minwindef.h"

#define _P_WAIT 0    // returns the child's exit status (128 + the signal for a killed child)
#define _P_NOWAIT 1  // returns the child's process id in place of its handle

#ifdef __cplusplus
extern "C" {
#endif

intptr_t _wspawnv(int mode, const WCHAR *path, const WCHAR *const *argv);
// Searches the program on PATH, only there: never in the current directory
// unless PATH names it.
intptr_t _wspawnvp(int mode, const WCHAR *file, const WCHAR *const *argv);

#ifdef __cplusplus
}
#endif
