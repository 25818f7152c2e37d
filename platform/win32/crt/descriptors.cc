// The C runtime's descriptor and directory calls.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <strings.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "direct.h"
#include "io.h"
#include "wide_text.h"

namespace {

bool is_null_device(const char *path) { return strcasecmp(path, "NUL") == 0 || strcasecmp(path, "NUL:") == 0; }

// Both _O_RDWR and _O_WRONLY are tested by bit, so an access of zero falls through to O_RDONLY. A
// descriptor is inherited by spawned children unless _O_NOINHERIT asks for O_CLOEXEC.
int system_flags(int flags) {
  int access = (flags & _O_RDWR) ? O_RDWR : (flags & _O_WRONLY) ? O_WRONLY : O_RDONLY;
  return access | ((flags & _O_NOINHERIT) ? O_CLOEXEC : 0);
}

}  // namespace

extern "C" {

int _open(const char *path, int flags, ...) {
  if (flags & ~(_O_RDONLY | _O_WRONLY | _O_RDWR | _O_NOINHERIT)) {
    errno = EINVAL;  // creating and truncating are not needed here
    return -1;
  }
  const char *system_path = is_null_device(path) ? "/dev/null" : path;
  int fd;
  do {
    // O_NOCTTY keeps a terminal opened by path from becoming the controlling terminal of the
    // process.
    fd = open(system_path, system_flags(flags) | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int _close(int fd) { return close(fd); }

int _dup(int fd) { return dup(fd); }

// dup2 returns the target descriptor on success, while callers here get 0, so _dup2(5, 1) gives 0
// and not 1.
int _dup2(int fd, int target) { return dup2(fd, target) < 0 ? -1 : 0; }

int _read(int fd, void *buffer, unsigned int count) {
  ssize_t result;
  do {
    result = read(fd, buffer, count);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(result);
}

int _write(int fd, const void *buffer, unsigned int count) {
  static std::once_flag once;
  // With SIGPIPE ignored, writing to a pipe that has no reader returns -1 with EPIPE instead of
  // ending the process. This must happen before the first write.
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
  ssize_t result;
  do {
    result = write(fd, buffer, count);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(result);
}

intptr_t _get_osfhandle(int fd) {
  // F_GETFD changes nothing and fails for a descriptor that is not open.
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
    errno = EBADF;
    return -1;
  }
  return fd;
}

int _wchdir(const WCHAR *path) {
  std::string system_path = win32::narrow_lossless(path);
  return chdir(system_path.c_str());
}

}  // extern "C"
