// The current thread and process.
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

// A pseudo handle that always means the calling thread.
HANDLE GetCurrentThread(void);
DWORD GetCurrentProcessId(void);
// THREAD_PRIORITY_TIME_CRITICAL makes the thread a real-time thread of a
// moderate fixed priority; THREAD_PRIORITY_NORMAL makes it an ordinary one.
// Needs the right to raise priorities; fails with its error otherwise.
BOOL SetThreadPriority(HANDLE thread, int priority);

#ifdef __cplusplus
}
#endif
