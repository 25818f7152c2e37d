// What a HANDLE points to on this platform: one kernel object record per
// open file, pipe or event. Shared by the facilities that make or wait on
// handles (files, events, socket events); not part of the Windows interface.
#pragma once

#include <atomic>

#include "minwindef.h"

namespace win32 {

enum class ObjectKind {
  File,   // a descriptor: a file, pipe, socket or terminal
  Event,  // an event object: an eventfd that holds the signalled state
};

struct KernelObject {
  KernelObject(ObjectKind kind, int fd, bool owns_fd, bool manual_reset)
      : kind(kind), fd(fd), owns_fd(owns_fd), manual_reset(manual_reset) {}

  ObjectKind kind;
  int fd;                        // File: the descriptor; Event: the eventfd
  bool owns_fd;                  // closed with the handle (false for the standard handles)
  bool manual_reset;             // Event: stays signalled until reset
  std::atomic<int> socket_fd{-1};  // Event: socket selected for FD_READ on it, -1 for none
  // Event: whether the socket's FD_READ is recorded. Windows records it once
  // and then not again until the next receive call, however much data waits.
  std::atomic<bool> socket_read_enabled{true};
};

// The object of a handle, or nullptr (with the last error set to
// ERROR_INVALID_HANDLE) for NULL, INVALID_HANDLE_VALUE and pseudo handles.
KernelObject *object_of(HANDLE handle);

// A new event object, or nullptr with the last error set.
KernelObject *create_event_object(bool manual_reset, bool initial_state);

// A handle for a descriptor this process opened; it is closed with the handle.
HANDLE handle_for_descriptor(int fd);

// Consumes the signalled state of an event without waiting.
void drain_event(const KernelObject &event);

}  // namespace win32
