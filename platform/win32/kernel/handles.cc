// Kernel objects behind handles, event objects and the multiple-object wait.
#include "kernel_object.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "errhandlingapi.h"
#include "handleapi.h"
#include "synchapi.h"
#include "winerror.h"

namespace win32 {

namespace {

constexpr uintptr_t kCurrentThreadPseudoHandle = static_cast<uintptr_t>(-2);

// The current process (INVALID_HANDLE_VALUE) and the current thread: real
// objects on Windows that a call may name but never close.
bool is_current_process_or_thread(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE || reinterpret_cast<uintptr_t>(handle) == kCurrentThreadPseudoHandle;
}

bool is_pseudo_handle(HANDLE handle) { return handle == nullptr || is_current_process_or_thread(handle); }

// What one handle of a wait polls: its descriptor, and for a socket event
// also the socket.
struct WaitSlot {
  int fd_index;
  int socket_index;  // -1 when the handle has no socket
};

}  // namespace

KernelObject *object_of(HANDLE handle) {
  if (is_pseudo_handle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<KernelObject *>(handle);
}

KernelObject *create_event_object(bool manual_reset, bool initial_state) {
  int fd = eventfd(initial_state ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    SetLastError(errno);
    return nullptr;
  }
  return std::make_unique<KernelObject>(ObjectKind::Event, fd, true, manual_reset).release();
}

HANDLE handle_for_descriptor(int fd) {
  return std::make_unique<KernelObject>(ObjectKind::File, fd, true, false).release();
}

void drain_event(const KernelObject &event) {
  eventfd_t value;
  while (eventfd_read(event.fd, &value) < 0 && errno == EINTR) {
  }
}

}  // namespace win32

using win32::KernelObject;
using win32::ObjectKind;

extern "C" {

BOOL CloseHandle(HANDLE handle) {
  // Closing the current process or thread has no effect, and succeeds.
  if (win32::is_current_process_or_thread(handle)) return TRUE;
  KernelObject *object = win32::object_of(handle);
  if (object == nullptr) return FALSE;
  int result = object->owns_fd ? close(object->fd) : 0;
  // Standard handles are records of their own that live with the process.
  if (object->owns_fd) std::unique_ptr<KernelObject> release(object);
  if (result < 0 && errno != EINTR) {
    SetLastError(errno);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  if (name != nullptr) {
    // Named events are shared between processes on Windows; not here.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return win32::create_event_object(manual_reset != FALSE, initial_state != FALSE);
}

BOOL SetEvent(HANDLE handle) {
  KernelObject *event = win32::object_of(handle);
  if (event == nullptr || event->kind != ObjectKind::Event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A counter above 0 is the signalled state; setting it twice changes
  // nothing a reset or a wait could tell apart.
  if (eventfd_write(event->fd, 1) < 0 && errno != EAGAIN) {
    SetLastError(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  KernelObject *event = win32::object_of(handle);
  if (event == nullptr || event->kind != ObjectKind::Event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::drain_event(*event);
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr || wait_all) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<pollfd> fds;
  std::vector<win32::WaitSlot> slots;
  std::vector<KernelObject *> objects;
  for (DWORD i = 0; i < count; ++i) {
    // The current process or thread is signalled only once it has ended: a
    // wait by the caller itself never returns it.
    if (win32::is_current_process_or_thread(handles[i])) {
      objects.push_back(nullptr);
      slots.push_back({-1, -1});
      continue;
    }
    KernelObject *object = win32::object_of(handles[i]);
    if (object == nullptr) return WAIT_FAILED;
    objects.push_back(object);
    win32::WaitSlot slot{static_cast<int>(fds.size()), -1};
    fds.push_back({object->fd, POLLIN, 0});
    int socket = object->kind == ObjectKind::Event && object->socket_read_enabled ? object->socket_fd.load() : -1;
    if (socket >= 0) {
      slot.socket_index = static_cast<int>(fds.size());
      fds.push_back({socket, POLLIN, 0});
    }
    slots.push_back(slot);
  }
  int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds);
  for (;;) {
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return WAIT_FAILED;
    }
    if (ready == 0) return WAIT_TIMEOUT;
    for (DWORD i = 0; i < count; ++i) {
      const win32::WaitSlot &slot = slots[i];
      if (slot.fd_index < 0) continue;
      bool own = fds[slot.fd_index].revents != 0;
      bool socket = slot.socket_index >= 0 && fds[slot.socket_index].revents != 0;
      if (fds[slot.fd_index].revents & POLLNVAL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      if (!own && !socket) continue;
      KernelObject *object = objects[i];
      if (object->kind == ObjectKind::Event && !object->manual_reset && own && !socket) {
        // Only the object a wait returns is acquired: an auto-reset event is
        // reset here, and one that another waiter took first does not count.
        eventfd_t value;
        if (eventfd_read(object->fd, &value) < 0) continue;
      }
      return WAIT_OBJECT_0 + i;
    }
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

}  // extern "C"
