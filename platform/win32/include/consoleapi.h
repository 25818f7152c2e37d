// Console control handlers. A console interrupt here is SIGINT (Ctrl-C on
// the terminal, or a signal sent to the process). The signal handler only
// records the signal; a dispatcher thread of its own then calls the
// registered handlers, newest first, until one returns TRUE, so handlers
// run off the main thread and may take locks and allocate. When none is
// registered, or none returns TRUE, the interrupt takes its default action
// and ends the process by the signal.
#pragma once

#include "minwindef.h"
#include "wincontypes.h"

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

// Console input. The console is the terminal on standard input; its bytes
// are decoded into key-down records: a character, an arrow key (with or
// without modifiers) as its virtual-key code, Escape alone (after a short
// pause) as character 27, any other escape sequence as one key with no
// character. While input is read this way the terminal is in raw mode (no
// line editing, echo or CR translation; Ctrl-C and the other signal keys
// still work) until the process ends or the input is released
// (console_input.h). The handle is signalled while the terminal holds bytes
// not yet decoded; a record that a peek decoded waits for the next read.
// Both calls fail with ERROR_INVALID_HANDLE when the handle is not a terminal.
//
// Peek copies up to length records without taking them and never blocks
// beyond the short pause that tells Escape from a sequence; read takes at
// least one, waiting for it. The Windows console reports key releases too;
// a terminal does not, so only key-down records are made.
BOOL PeekConsoleInputA(HANDLE console, PINPUT_RECORD records, DWORD length, LPDWORD count);
BOOL ReadConsoleInputA(HANDLE console, PINPUT_RECORD records, DWORD length, LPDWORD count);

#ifdef __cplusplus
}
#endif
