// The C runtime's directory calls.
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

int _wchdir(const WCHAR *path);

#ifdef __cplusplus
}
#endif
