// POSIX: inheritance is the close-on-exec flag, and a descriptor that is
// not open is an ordinary error, not a fault of the runtime.
#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "spawn_private.h"

namespace spawn_relay {

int reopen_noinherit(int fd, int) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) return -1;
  return fd;
}

void push_empty_invalid_parameter_handler(InvalidParameterHandlerState *) {}

void pop_invalid_parameter_handler(InvalidParameterHandlerState *) {}

int descriptor_limit() {
  long limit = sysconf(_SC_OPEN_MAX);
  return limit > 0 && limit < INT_MAX ? static_cast<int>(limit) : INT_MAX;
}

}  // namespace spawn_relay
