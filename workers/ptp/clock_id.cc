/*
 * Builds the eight identity bytes from a MAC address, a given number or the random generator,
 * which falls back to time and process id.
 */
#include "clock_id.h"

#include <chrono>

#include <windows.h>
#include <bcrypt.h>

#include "defect.h"

namespace ptp {

ClockIdentity clock_id_from_mac(const std::array<uint8_t, 6> &m) {
  return {m[0], m[1], m[2], 0xFF, 0xFE, m[3], m[4], m[5]};
}

ClockIdentity clock_id_from_u64(uint64_t value) {
  ClockIdentity identity;
  put_be64(identity.data(), value);
  return identity;
}

ClockIdentity clock_id_from_time_and_pid(unsigned __int128 nanoseconds, uint32_t pid) {
  uint8_t t[16];
  for (int i = 0; i < 16; ++i) t[i] = static_cast<uint8_t>(nanoseconds >> (8 * i));
  uint8_t p[4];
  put_be32(p, pid);
  ClockIdentity identity;
  for (int j = 0; j < 4; ++j) identity[j] = t[j] ^ p[j];
  // The second half reuses the process id: pid 0x1234 is 00 00 12 34 in p, so it alters bytes 2,
  // 3, 6 and 7. From random_u64 the count fits 63 bits, so t[15 - j] is 0 here.
  for (int j = 4; j < 8; ++j) identity[j] = t[j] ^ t[15 - j] ^ p[j - 4];
  return identity;
}

ClockIdentity random_u64() {
  ClockIdentity identity;
  if (BCRYPT_SUCCESS(BCryptGenRandom(nullptr, identity.data(), identity.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return identity;
  }
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A negative count would sign-extend when widened to 128 bits.
  if (nanoseconds < 0) report_defect("system clock is before 1970");
  return clock_id_from_time_and_pid(static_cast<unsigned __int128>(nanoseconds), GetCurrentProcessId());
}

}  // namespace ptp
