// The C runtime's low-level descriptor calls, on POSIX. Descriptors are the
// system's; the device name "NUL" (or "NUL:") opens the null device.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "minwindef.h"

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_NOINHERIT 0x0080  // not passed on to spawned children

#ifdef __cplusplus
extern "C" {
#else
int fileno(FILE *stream);  // POSIX; not declared by <stdio.h> in strict C modes
#endif

static inline int _isatty(int fd) { return isatty(fd); }
static inline int _fileno(FILE *stream) { return fileno(stream); }

int _open(const char *path, int flags, ...);
int _close(int fd);
int _dup(int fd);
int _dup2(int fd, int target);
int _read(int fd, void *buffer, unsigned int count);
// A write to a pipe whose reader is gone fails with EPIPE; it never ends
// the process.
int _write(int fd, const void *buffer, unsigned int count);
// The system handle behind a descriptor, or -1 (errno EBADF) when the
// descriptor is not open.
intptr_t _get_osfhandle(int fd);

#ifdef __cplusplus
}
#endif
