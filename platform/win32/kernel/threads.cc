// The current thread and process, thread priorities, the performance
// counter and the process heap.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "errhandlingapi.h"
#include "heapapi.h"
#include "processthreadsapi.h"
#include "profileapi.h"
#include "winbase.h"
#include "winerror.h"

namespace {

constexpr uintptr_t kCurrentThreadPseudoHandle = static_cast<uintptr_t>(-2);
constexpr uintptr_t kProcessHeapHandle = 1;

// Real-time, but below the kernel's own threads and what a system's audio or
// interrupt threads usually run at, so that a busy relay cannot lock out the
// machine.
constexpr int kTimeCriticalFifoPriority = 10;

constexpr LONGLONG kNanosecondsPerSecond = 1000000000;

}  // namespace

extern "C" {

HANDLE GetCurrentThread(void) { return reinterpret_cast<HANDLE>(kCurrentThreadPseudoHandle); }

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (reinterpret_cast<uintptr_t>(thread) != kCurrentThreadPseudoHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  sched_param param{};
  int policy = SCHED_OTHER;
  if (priority == THREAD_PRIORITY_TIME_CRITICAL) {
    policy = SCHED_FIFO;
    param.sched_priority = kTimeCriticalFifoPriority;
  } else if (priority != THREAD_PRIORITY_NORMAL) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  int result = pthread_setschedparam(pthread_self(), policy, &param);
  if (result != 0) {
    SetLastError(static_cast<DWORD>(result));
    return FALSE;
  }
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER *count) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  count->QuadPart = now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
  frequency->QuadPart = kNanosecondsPerSecond;
  return TRUE;
}

HANDLE GetProcessHeap(void) { return reinterpret_cast<HANDLE>(kProcessHeapHandle); }

LPVOID HeapAlloc(HANDLE, DWORD, SIZE_T bytes) { return std::malloc(bytes); }

BOOL HeapFree(HANDLE, DWORD, LPVOID memory) {
  std::free(memory);
  return TRUE;
}

}  // extern "C"
