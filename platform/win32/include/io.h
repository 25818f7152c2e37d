// The C runtime's low-level descriptor calls, on POSIX.
#pragma once

#include <unistd.h>

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

static inline int _isatty(int fd) { return isatty(fd); }

#ifdef __cplusplus
}
#endif
