// The sender report, source description and goodbye bytes.
#include "rtcp.h"

#include <gtest/gtest.h>

namespace {

TEST(RtcpTest, CompoundReportBytes) {
  tlx::rtsp::SenderState state{.ssrc = 0x01020304, .ntp_time = 0x0a0b0c0d11223344, .rtp_timestamp = 8000,
                               .packets = 3, .octets = 600};
  const std::vector<std::uint8_t> report = tlx::rtsp::compound_report(state, "ab", false);
  const std::vector<std::uint8_t> expected = {
      0x80, 200, 0, 6, 1, 2, 3, 4, 0x0a, 0x0b, 0x0c, 0x0d, 0x11, 0x22, 0x33, 0x44,  // SR header, NTP time
      0, 0, 0x1f, 0x40, 0, 0, 0, 3, 0, 0, 0x02, 0x58,                                // RTP time, counts
      0x81, 202, 0, 3, 1, 2, 3, 4, 1, 2, 'a', 'b', 0, 0, 0, 0,                       // SDES, CNAME, end, pad
  };
  EXPECT_EQ(report, expected);
  // A CNAME of 6 bytes ends a word; its end byte takes another.
  const std::vector<std::uint8_t> with_bye = tlx::rtsp::compound_report(state, "abcdef", true);
  ASSERT_EQ(with_bye.size(), 28u + 20u + 8u);
  EXPECT_EQ(with_bye[28 + 3], 4);
  EXPECT_EQ(std::vector<std::uint8_t>(with_bye.end() - 8, with_bye.end()),
            (std::vector<std::uint8_t>{0x81, 203, 0, 1, 1, 2, 3, 4}));
}

TEST(RtcpTest, NtpTimeCountsFrom1900) {
  EXPECT_EQ(tlx::rtsp::ntp_time_of(0), std::uint64_t{2208988800u} << 32);
  EXPECT_EQ(tlx::rtsp::ntp_time_of(1500000), (std::uint64_t{2208988801u} << 32) | 0x80000000u);
}

}  // namespace
