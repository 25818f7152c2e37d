// The performance counter: the system's monotonic clock, counting at the
// frequency QueryPerformanceFrequency reports.
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);

#ifdef __cplusplus
}
#endif
