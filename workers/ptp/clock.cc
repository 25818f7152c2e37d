/*
 * Turns the performance counter into nanoseconds, reading its frequency once and keeping it, and
 * can raise the calling thread's priority.
 */
#include "clock.h"

#include <windows.h>

#include "defect.h"

namespace ptp::clock {

namespace {
uint64_t g_frequency = 0;  // 0 until first read
}

uint64_t counter_to_nanoseconds(uint64_t counter, uint64_t frequency) {
  // Multiplying first keeps the fraction: counter 25,000,000 at 10,000,000 Hz gives 2,500,000,000
  // ns. In 64 bits the product would overflow from a counter of about 1.8e10, half an hour at that
  // rate.
  unsigned __int128 product = static_cast<unsigned __int128>(counter) * 1000000000u;
  return static_cast<uint64_t>(product / frequency);
}

uint64_t time() {
  if (g_frequency == 0) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart <= 0) report_defect("performance counter frequency is 0");
    g_frequency = static_cast<uint64_t>(frequency.QuadPart);
  }
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter_to_nanoseconds(static_cast<uint64_t>(counter.QuadPart), g_frequency);
}

}  // namespace ptp::clock

namespace ptp {

Status set_thread_priority() {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) {
    return Error("Failed to set thread priority", Error::last_system_error());
  }
  return success();
}

}  // namespace ptp
