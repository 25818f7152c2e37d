// The relay's clock identity: eight bytes in wire order.
#pragma once

#include <array>
#include <cstdint>

#include "records.h"

namespace ptp {

// m0 m1 m2 FF FE m3 m4 m5.
ClockIdentity clock_id_from_mac(const std::array<uint8_t, 6> &mac);

// Eight bytes of the system's preferred random generator, or, when it
// fails, bytes mixed from the wall-clock time and the process id.
ClockIdentity random_u64();

// The fallback: with T the 128-bit nanoseconds since 1970 as 16 bytes
// little-endian and P the process id as 4 bytes big-endian, byte j is
// T[j] ^ P[j] for j < 4 and T[j] ^ T[15 - j] ^ P[j - 4] for j >= 4.
ClockIdentity clock_id_from_time_and_pid(unsigned __int128 nanoseconds, uint32_t pid);

// The value's eight bytes, most significant first.
ClockIdentity clock_id_from_u64(uint64_t value);

}  // namespace ptp
