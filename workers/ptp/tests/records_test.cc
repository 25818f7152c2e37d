// Data records and log records, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records.h"

namespace ptp {
namespace {

// Checks the record writers against literal byte sequences, so a change in field order, width or
// byte order shows up as a mismatch. Packet, clock id and acknowledgement records start with a
// two-byte big-endian size and a type byte, and that size leaves out all three. Log records have
// the size alone in front, so there it counts the level byte too. The log tests also cover what is
// dropped when the buffer runs out.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

// The writers fill fixed arrays and return the length used, so comparisons stop there. The length
// must not exceed the container's size.
template <class Container>
std::vector<uint8_t> prefix(const Container &container, size_t length) {
  return std::vector<uint8_t>(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(length));
}

TEST(PtpRecords, PacketRecordOfASyncOnTheSecondInterface) {
  std::vector<uint8_t> datagram(44);
  for (size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<uint8_t>(i);
  std::array<uint8_t, kMaxOutputRecordSize> out{};
  // Interface 257 is written as its low byte, 1. The size 0x35 is 53, from 1 interface byte, 8
  // time bytes and 44 datagram bytes; the 3 header bytes make 56.
  size_t length = write_packet_record(out, RecordType::kEvent, 257, 0x0102030405060708, datagram);
  ASSERT_EQ(length, 56u);
  std::vector<uint8_t> expected = bytes({0x00, 0x35, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8});
  expected.insert(expected.end(), datagram.begin(), datagram.end());
  EXPECT_EQ(prefix(out, length), expected);
}

TEST(PtpRecords, LargestPacketRecordFits) {
  std::vector<uint8_t> datagram(kMaxDatagramSize, 0xAB);
  std::array<uint8_t, kMaxOutputRecordSize> out{};
  size_t length = write_packet_record(out, RecordType::kGeneral, 0, 0, datagram);
  // The largest datagram fills the buffer exactly, with 3 header bytes and 9 body bytes in front
  // of it.
  EXPECT_EQ(length, kMaxOutputRecordSize);
  EXPECT_EQ(read_record_header(std::span<const uint8_t, 3>(out.data(), 3)).size, kMaxDatagramSize + 9);
  EXPECT_EQ(out[2], 1);
}

TEST(PtpRecords, ClockIdAndSendTimeAck) {
  auto clock_id = clock_id_record({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  EXPECT_EQ(std::vector<uint8_t>(clock_id.begin(), clock_id.end()),
            bytes({0x00, 0x08, 0x02, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  // The size 0x0C is 12: eight bytes of time, two single bytes and a two-byte number.
  auto ack = send_time_ack_record(0x1112131415161718, 1, 0, 0x1234);
  EXPECT_EQ(std::vector<uint8_t>(ack.begin(), ack.end()),
            bytes({0x00, 0x0C, 0x03, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x01, 0x00, 0x12, 0x34}));
}

TEST(PtpRecords, HeaderSizeCountsTheBodyOnly) {
  const uint8_t header[3] = {0x20, 0x0C, 0x05};
  RecordHeader parsed = read_record_header(header);
  EXPECT_EQ(parsed.size, 0x200C);
  EXPECT_EQ(parsed.type, 5);
}

TEST(PtpLogRecords, EmptyTextStillCarriesLevelPathsAndLine) {
  std::array<uint8_t, kMaxLogRecordSize> out;
  size_t length = assemble_log_record(out, LogLevel::kWarning, "a.cc", "m::n", 0x01020304, "");
  // The size 17 is 1 for the level, 2 + 4 for each path with its length, and 4 for the line
  // number. Empty text adds nothing.
  EXPECT_EQ(prefix(out, length), bytes({0x00, 17, 2, 0, 4, 'a', '.', 'c', 'c', 0, 4, 'm', ':', ':', 'n', 1, 2, 3, 4}));
  EXPECT_EQ(length - 2, 9u + 4 + 4);
}

TEST(PtpLogRecords, LongTextIsCutAtTheBufferEndOnACharacterBoundary) {
  std::string text(kMaxLogRecordSize, 'x');
  std::array<uint8_t, kMaxLogRecordSize> out;
  size_t length = assemble_log_record(out, LogLevel::kInfo, "f", "m", 1, text);
  EXPECT_EQ(length, kMaxLogRecordSize);
  EXPECT_EQ(out[0] << 8 | out[1], static_cast<int>(kMaxLogRecordSize - 2));

  // Fixed fields take 2 + 1 + 3 + 3 + 4 = 13 bytes; a two-byte character
  // that would straddle the end is left out whole.
  std::string accented = std::string(kMaxLogRecordSize - 13 - 1, 'y') + "\xc3\xa9";
  // After the 13 fixed bytes and the run of 'y', one byte is free, too little for the two-byte
  // character, so the record ends one short of the buffer.
  length = assemble_log_record(out, LogLevel::kInfo, "f", "m", 1, accented);
  EXPECT_EQ(length, kMaxLogRecordSize - 1);
  EXPECT_EQ(out[length - 1], 'y');
}

TEST(PtpLogRecords, APathThatDoesNotFitEndsTheRecordBeforeIt) {
  std::string path(kMaxLogRecordSize, 'p');
  std::array<uint8_t, kMaxLogRecordSize> out;
  // The second path, the line number and the text would fit, but they are dropped along with the
  // long path.
  size_t length = assemble_log_record(out, LogLevel::kError, path, "m", 1, "text");
  // Only the size and the level: no length field disagrees with its bytes.
  EXPECT_EQ(prefix(out, length), bytes({0x00, 0x01, 0x01}));
}

}  // namespace
}  // namespace ptp
