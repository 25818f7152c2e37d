// Closing kernel object handles (files, pipes, events).
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL CloseHandle(HANDLE handle);

#ifdef __cplusplus
}
#endif
