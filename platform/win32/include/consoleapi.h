// Console control handlers. A console interrupt here is SIGINT (Ctrl-C on
// the terminal, or a signal sent to the process). The signal handler only
// records the signal; a dispatcher thread of its own then calls the
// registered handlers, newest first, until one returns TRUE, so handlers
// run off the main thread and may take locks and allocate. When none is
// registered, or none returns TRUE, the interrupt takes its default action
// and ends the process by the signal.
#pragma once

#include "minwindef.h"

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

typedef BOOL(WINAPI *PHANDLER_ROUTINE)(DWORD ctrl_type);

#ifdef __cplusplus
extern "C" {
#endif

// add TRUE appends handler (again, if already there; at most 64 at once); add FALSE removes its
// latest registration and fails when it is not registered. A NULL handler
// with add TRUE makes the process ignore interrupts, with add FALSE undoes
// that. A handler may remove itself while it is being called.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

#ifdef __cplusplus
}
#endif
