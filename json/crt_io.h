// The C runtime's low-level file calls that the JSON tools make, for builds
// where the C runtime does not provide them.
#pragma once

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define _O_WRONLY O_WRONLY
#define _O_CREAT O_CREAT
#define _O_TRUNC O_TRUNC
#define _O_BINARY 0

static inline int _open(const char *path, int flags, int mode) { return open(path, flags, mode); }
static inline int _write(int fd, const void *buffer, unsigned int count) {
  return static_cast<int>(write(fd, buffer, count));
}
static inline int _close(int fd) { return close(fd); }
#endif
