// Console modes. A console is a terminal here: input mode 0 turns off line
// input, echo and processed input (raw bytes, as typed); output mode 0 turns
// off output processing. Any other mode value leaves the terminal as it was
// set up. Modes changed through SetConsoleMode are put back when the process
// exits normally.
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL GetConsoleMode(HANDLE console, LPDWORD mode);
BOOL SetConsoleMode(HANDLE console, DWORD mode);
BOOL FlushConsoleInputBuffer(HANDLE console);

#ifdef __cplusplus
}
#endif
