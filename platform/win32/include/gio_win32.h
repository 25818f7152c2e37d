// The Windows-only GIO calls the tools make, for builds where GIO does not
// provide them.
#pragma once

#include <gio/gio.h>

#ifdef G_OS_WIN32
#include <windows.h>
#else
#include "minwindef.h"
#endif

G_BEGIN_DECLS

// Runs a session message bus for as long as the call lasts. The window,
// instance and command line arguments of the Windows entry point are not
// used. Here the bus is a private dbus-daemon whose address is printed on
// standard output; it ends when the daemon does, and the daemon ends with
// the calling process.
void WINAPI g_win32_run_session_bus(void *hwnd, void *hinst, const char *cmdline, int cmdshow);

G_END_DECLS
