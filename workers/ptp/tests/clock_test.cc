// Clock identities and time stamps.
#include <gtest/gtest.h>

#include "clock.h"
#include "clock_id.h"

namespace ptp {
namespace {

TEST(PtpClockId, FromHardwareAddressIsEui64) {
  EXPECT_EQ(clock_id_from_mac({0x00, 0x1B, 0x21, 0x3A, 0x4B, 0x5C}),
            (ClockIdentity{0x00, 0x1B, 0x21, 0xFF, 0xFE, 0x3A, 0x4B, 0x5C}));
}

TEST(PtpClockId, FromTheCommandLineIsBigEndian) {
  EXPECT_EQ(clock_id_from_u64(0x00112233445566FF), (ClockIdentity{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF}));
}

TEST(PtpClockId, FallbackMixesTimeAndProcessId) {
  unsigned __int128 time = 0x0102030405060708;
  EXPECT_EQ(clock_id_from_time_and_pid(time, 0x11223344),
            (ClockIdentity{0x19, 0x25, 0x35, 0x41, 0x15, 0x21, 0x31, 0x45}));
  // The high half of the time folds into the last four bytes.
  unsigned __int128 high = static_cast<unsigned __int128>(0xD0C0B0A0) << 64;
  EXPECT_EQ(clock_id_from_time_and_pid(high, 0),
            (ClockIdentity{0, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0}));
}

TEST(PtpClockId, RandomIdentitiesDiffer) { EXPECT_NE(random_u64(), random_u64()); }

TEST(PtpClock, ScalesTheCounterThrough128Bits) {
  EXPECT_EQ(clock::counter_to_nanoseconds(10000000, 10000000), 1000000000u);
  EXPECT_EQ(clock::counter_to_nanoseconds(3, 3), 1000000000u);
  // counter * 1e9 overflows 64 bits here; the quotient does not.
  EXPECT_EQ(clock::counter_to_nanoseconds(24000000ull * 86400 * 365, 24000000), 86400ull * 365 * 1000000000);
  EXPECT_EQ(clock::counter_to_nanoseconds(1, 3), 333333333u);
}

TEST(PtpClock, TimeIsMonotonic) {
  uint64_t first = clock::time();
  EXPECT_LE(first, clock::time());
}

}  // namespace
}  // namespace ptp
