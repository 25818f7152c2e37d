// Windows: a non-inheritable duplicate of the descriptor's handle becomes a
// new descriptor; the invalid-parameter handler is the thread's own.
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <cstdint>

#include "spawn_private.h"

namespace spawn_relay {

namespace {

// The C runtime's limit on low-level descriptors.
constexpr int kCrtDescriptorLimit = 8192;

void empty_invalid_parameter_handler(const wchar_t *, const wchar_t *, const wchar_t *, unsigned int, uintptr_t) {}

}  // namespace

int reopen_noinherit(int fd, int mode) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  HANDLE copy = nullptr;
  if (handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return -1;
  }
  _close(fd);
  return _open_osfhandle(reinterpret_cast<intptr_t>(copy), mode | _O_NOINHERIT);
}

void push_empty_invalid_parameter_handler(InvalidParameterHandlerState *state) {
  state->previous = reinterpret_cast<void *>(_set_thread_local_invalid_parameter_handler(empty_invalid_parameter_handler));
}

void pop_invalid_parameter_handler(InvalidParameterHandlerState *state) {
  _set_thread_local_invalid_parameter_handler(reinterpret_cast<_invalid_parameter_handler>(state->previous));
}

int descriptor_limit() { return kCrtDescriptorLimit; }

}  // namespace spawn_relay
