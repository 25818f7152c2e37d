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

#define _WAIT_CHILD 0  // the one action of _cwait that matters on this platform

#ifdef __cplusplus
extern "C" {
#endif

intptr_t _wspawnv(int mode, const WCHAR *path, const WCHAR *const *argv);
// As the Windows C runtime does: the name as given first, which for a bare
// name means the current directory; then, for a non-empty name without a
// directory part, each PATH entry in order. Stops at the first attempt that
// does not fail with ENOENT. A missing directory on the way counts as
// ENOENT, as on Windows.
intptr_t _wspawnvp(int mode, const WCHAR *file, const WCHAR *const *argv);
// Waits for a child started in _P_NOWAIT mode and stores its exit status
// (128 + the signal for a killed child). Gives the process, or -1 with
// errno.
intptr_t _cwait(int *status, intptr_t process, int action);

#ifdef __cplusplus
}
#endif
