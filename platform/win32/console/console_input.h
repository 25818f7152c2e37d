// What console input needs on this platform beyond the Windows calls. A
// Windows console delivers key records whatever its mode; a terminal gives
// bytes only once it leaves line mode. Peeking and reading do that on their
// own, but a program that first waits on the input handle must ask for it,
// or the handle would be signalled only after a whole line was typed.
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

// Puts the terminal behind the console input handle into raw mode (see
// consoleapi.h); FALSE with ERROR_INVALID_HANDLE when it is not a terminal.
BOOL tlx_win32_console_input_acquire(HANDLE console);

// Puts the terminal back as it was and drops the records decoded but not
// yet read. Also done at exit.
void tlx_win32_console_input_release(HANDLE console);

#ifdef __cplusplus
}
#endif
