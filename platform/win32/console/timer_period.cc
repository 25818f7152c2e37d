// Timer resolution on POSIX: the periods come from the monotonic clock's
// resolution; begin and end requests are counted per period so that each
// end must match a begin.
#include "timeapi.h"

#include <time.h>

#include <map>
#include <mutex>

namespace {

constexpr UINT kMaxPeriodMs = 1000000;

std::mutex periods_mutex;
std::map<UINT, unsigned> outstanding_periods;  // period (ms) -> begins not yet ended

UINT min_period_ms() {
  struct timespec resolution {};
  if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return 1;
  const unsigned long long ns =
      static_cast<unsigned long long>(resolution.tv_sec) * 1000000000ull + resolution.tv_nsec;
  const unsigned long long ms = (ns + 999999ull) / 1000000ull;
  return ms == 0 ? 1 : static_cast<UINT>(ms < kMaxPeriodMs ? ms : kMaxPeriodMs);
}

}  // namespace

extern "C" MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (caps == nullptr || size != sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = min_period_ms();
  caps->wPeriodMax = kMaxPeriodMs;
  return TIMERR_NOERROR;
}

extern "C" MMRESULT timeBeginPeriod(UINT period) {
  if (period < min_period_ms() || period > kMaxPeriodMs) return TIMERR_NOCANDO;
  std::lock_guard lock(periods_mutex);
  ++outstanding_periods[period];
  return TIMERR_NOERROR;
}

extern "C" MMRESULT timeEndPeriod(UINT period) {
  std::lock_guard lock(periods_mutex);
  auto it = outstanding_periods.find(period);
  if (it == outstanding_periods.end()) return TIMERR_NOCANDO;
  if (--it->second == 0) outstanding_periods.erase(it);
  return TIMERR_NOERROR;
}
