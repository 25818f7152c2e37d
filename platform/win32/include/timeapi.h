// Timer resolution. Timers here are already as fine as the monotonic clock
// allows, so a period request changes no timer; the calls still check their
// arguments and pair each end with a begin, as callers rely on.
#pragma once

#include "minwindef.h"

typedef UINT MMRESULT;

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97  // bad argument, or an end without a matching begin

typedef struct timecaps_tag {
  UINT wPeriodMin;  // ms; the resolution of the monotonic clock, rounded up (at least 1)
  UINT wPeriodMax;  // ms; the longest period that can be asked for
} TIMECAPS, *PTIMECAPS, *LPTIMECAPS;

#ifdef __cplusplus
extern "C" {
#endif

// TIMERR_NOCANDO when caps is NULL or size is not sizeof(TIMECAPS).
MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
// TIMERR_NOCANDO when period lies outside [wPeriodMin, wPeriodMax].
MMRESULT timeBeginPeriod(UINT period);
// TIMERR_NOCANDO when no timeBeginPeriod of this period is outstanding.
MMRESULT timeEndPeriod(UINT period);

#ifdef __cplusplus
}
#endif
