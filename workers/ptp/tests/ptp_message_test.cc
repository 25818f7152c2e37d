// The PTP parser: accepted messages with their fields, and every rejection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptp_message.h"

namespace ptp {
namespace {

// A message of the type and total length, with a length field equal to the
// length unless given, header fields set to recognisable values.
std::vector<uint8_t> message(uint8_t type, size_t length, int length_field = -1) {
  // The vector starts zeroed, so the body, and the whole of a message shorter than 34 bytes, reads
  // as zero until a test fills it in.
  std::vector<uint8_t> bytes(length, 0);
  // The guard keeps the copy below from running past a shorter vector. A 33-byte message therefore
  // carries version 0, and the "33 < 34" text expected for it shows that the size is checked
  // before the version.
  if (length >= 34) {
    // A negative length_field stands for the real length. Passing 40 and 44 gives a 40-byte
    // message that claims 44, which is how the mismatch cases are made.
    uint16_t field = static_cast<uint16_t>(length_field < 0 ? length : length_field);
    // The type shares its byte with a high nibble of 1, so it has to stay below 16. Fields of more
    // than one byte are big-endian.
    const uint8_t header[34] = {
        static_cast<uint8_t>(0x10 | type), 0x02, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field),
        0x05, 0x00, 0x02, 0x08,                          // domain 5, flags 0x0208
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,  // correction -2
        0, 0, 0, 0,
        0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55, 0x00, 0x01,  // source port identity
        0x12, 0x34, 0x03, 0xFD};                         // sequence 0x1234, control 3, interval -3
    std::copy(header, header + 34, bytes.begin());
  }
  return bytes;
}

TEST(PtpMessage, ReadsTheHeaderFields) {
  std::vector<uint8_t> bytes = message(PtpMessageType::kSync, 44);
  // The timestamp starts at offset 34 with six big-endian bytes of seconds. A 1 in the fourth of
  // them has two bytes below it, so it counts 1 << 16 = 65536.
  bytes[34 + 3] = 1;  // seconds 00 00 00 01 00 00
  // The four nanosecond bytes fill offsets 40 to 43, and this is the lowest one.
  bytes[34 + 9] = 7;
  Result<PtpMessage> parsed = PtpMessage::parse(bytes);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  const PtpMessage &m = parsed.value();
  EXPECT_EQ(m.transport_specific, 1);
  EXPECT_EQ(m.message_type.value, PtpMessageType::kSync);
  EXPECT_EQ(m.version_ptp, 2);
  EXPECT_EQ(m.domain_number, 5);
  EXPECT_EQ(m.flag_field, 0x0208);
  // Eight bytes ending in 0xFE come out as -2 only if the field is read as signed. The interval
  // byte 0xFD, expected as -3, tests the same for a single byte.
  EXPECT_EQ(m.correction_field, -2);
  EXPECT_EQ(m.source_port_identity.clock_identity, 0x001122FFFE334455u);
  EXPECT_EQ(m.source_port_identity.port_number, 1);
  EXPECT_EQ(m.sequence_id, 0x1234);
  EXPECT_EQ(m.control_field, 3);
  EXPECT_EQ(m.log_message_interval, -3);
  // std::get throws when the variant holds another alternative, so this line also checks which
  // payload type the parser chose.
  const Sync &sync = std::get<Sync>(m.message_payload);
  EXPECT_EQ(sync.origin_timestamp.seconds_field, 65536u);
  EXPECT_EQ(sync.origin_timestamp.nanoseconds_field, 7u);
}

TEST(PtpMessage, ReadsAnnounceAndDelayResponseBodies) {
  std::vector<uint8_t> announce = message(PtpMessageType::kAnnounce, 64);
  // In order: ten timestamp bytes, a two-byte offset of -1, a zero byte that no expectation reads,
  // priority 128, class 248, accuracy, two variance bytes, priority 127, eight identity bytes, two
  // for steps removed and one for the time source, 30 in all.
  const uint8_t body[30] = {0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0xFF, 0xFF, 0, 128, 248, 0xFE, 0xFF, 0xFF, 127,
                            1, 2, 3, 4, 5, 6, 7, 8, 0, 2, 0xA0};
  std::copy(body, body + 30, announce.begin() + 34);
  Result<PtpMessage> parsed = PtpMessage::parse(announce);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  const Announce &a = std::get<Announce>(parsed.value().message_payload);
  EXPECT_EQ(a.origin_timestamp.seconds_field, 9u);
  EXPECT_EQ(a.origin_timestamp.nanoseconds_field, 1u);
  EXPECT_EQ(a.current_utc_offset, -1);
  EXPECT_EQ(a.grandmaster_priority_1, 128);
  EXPECT_EQ(a.grandmaster_clock_quality.clock_class, 248);
  EXPECT_EQ(a.grandmaster_clock_quality.clock_accuracy, 0xFE);
  EXPECT_EQ(a.grandmaster_clock_quality.offset_scaled_log_variance, 0xFFFF);
  EXPECT_EQ(a.grandmaster_priority_2, 127);
  EXPECT_EQ(a.grandmaster_identity, 0x0102030405060708u);
  EXPECT_EQ(a.steps_removed, 2);
  EXPECT_EQ(a.time_source, 0xA0);

  std::vector<uint8_t> response = message(PtpMessageType::kDelayResp, 54);
  const uint8_t identity[10] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11, 0x00, 0x02};
  // The body starts at 34 with a ten-byte timestamp, so the requesting port identity begins at 44.
  std::copy(identity, identity + 10, response.begin() + 44);
  // The reference taken from the announce result points into the value replaced here, so it must
  // not be read after this line.
  parsed = PtpMessage::parse(response);
  ASSERT_TRUE(parsed.ok());
  const DelayResp &r = std::get<DelayResp>(parsed.value().message_payload);
  EXPECT_EQ(r.requesting_port_identity.clock_identity, 0xAABBCCDDEEFF0011u);
  EXPECT_EQ(r.requesting_port_identity.port_number, 2);
}

TEST(PtpMessage, AcceptsAndRejectsByLengthAndVersion) {
  // The body errors count the bytes after the 34-byte header: a message of 43 leaves 43 - 34 = 9
  // where 10 are needed. The whole-message errors count the header too.
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *error;  // nullptr: accepted
  } cases[] = {
      {"empty", {}, "Too short PTP message 0 < 34"},
      {"33 bytes", message(PtpMessageType::kSync, 33), "Too short PTP message 33 < 34"},
      {"bare header of another type", message(12, 34), nullptr},
      {"SYNC of 44", message(PtpMessageType::kSync, 44), nullptr},
      {"SYNC of 43", message(PtpMessageType::kSync, 43), "Too short PTP SYNC message 9 < 10"},
      {"DELAY_REQ of 43", message(PtpMessageType::kDelayReq, 43), "Too short PTP DELAY_REQ message 9 < 10"},
      {"FOLLOW_UP of 43", message(PtpMessageType::kFollowUp, 43), "Too short PTP FOLLOW_UP message 9 < 10"},
      {"DELAY_RESP of 53", message(PtpMessageType::kDelayResp, 53), "Too short PTP DELAY_RESP message 19 < 20"},
      {"ANNOUNCE of 63", message(PtpMessageType::kAnnounce, 63), "Too short PTP ANNOUNCE message 29 < 30"},
      {"ANNOUNCE of 64", message(PtpMessageType::kAnnounce, 64), nullptr},
      {"length field beyond the slice", message(PtpMessageType::kSync, 40, 44), "Too short PTP message 40 < 44"},
      {"slice beyond the length field", message(PtpMessageType::kSync, 60, 44), nullptr},
      // The body minimum counts the slice, not the length field.
      {"short length field", message(PtpMessageType::kSync, 44, 34), nullptr},
  };
  for (const Case &c : cases) {
    Result<PtpMessage> parsed = PtpMessage::parse(c.bytes);
    if (c.error == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on an accepted message.
      EXPECT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().text();
    } else {
      // This has to stop the test, because the next line reads an error that an accepted message
      // does not have.
      ASSERT_FALSE(parsed.ok()) << c.name;
      EXPECT_EQ(parsed.error().message(), c.error) << c.name;
    }
  }
}

TEST(PtpMessage, VersionIsCheckedBeforeTheLengthField) {
  // Two things are wrong with this message, the claimed length of 44 in 40 bytes and the version
  // set below. The expected text tells which of them is reported.
  std::vector<uint8_t> bytes = message(PtpMessageType::kSync, 40, 44);
  bytes[1] = 0xF1;  // the high nibble is not part of the version
  Result<PtpMessage> parsed = PtpMessage::parse(bytes);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(), "Unsupported PTP version 1");
}

TEST(PtpMessage, OtherTypesKeepTheirNumber) {
  // The byte vector is a temporary that is gone after this statement, so the result must not
  // depend on it later.
  Result<PtpMessage> parsed = PtpMessage::parse(message(13, 34));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(std::get<Other>(parsed.value().message_payload).message_type.value, 13);
}

TEST(PtpMessage, TextFormNamesEveryField) {
  Result<PtpMessage> parsed = PtpMessage::parse(message(PtpMessageType::kDelayResp, 54));
  ASSERT_TRUE(parsed.ok());
  // The expected text is in decimal: flags 0x0208 give 520 and sequence 0x1234 gives 4660. The
  // payload values are 0 because message() leaves the body zeroed, and no newline follows the last
  // brace.
  EXPECT_EQ(to_text(parsed.value()),
            "PtpMessage {\n"
            "    transport_specific: 1,\n"
            "    message_type: PtpMessageType(9),\n"
            "    version_ptp: 2,\n"
            "    domain_number: 5,\n"
            "    flag_field: 520,\n"
            "    correction_field: -2,\n"
            "    source_port_identity: PtpClockIdentity {\n"
            "        clock_identity: 4823557480858709,\n"
            "        port_number: 1,\n"
            "    },\n"
            "    sequence_id: 4660,\n"
            "    control_field: 3,\n"
            "    log_message_interval: -3,\n"
            "    message_payload: DelayResp {\n"
            "        receive_timestamp: PtpTimestamp {\n"
            "            seconds_field: 0,\n"
            "            nanoseconds_field: 0,\n"
            "        },\n"
            "        requesting_port_identity: PtpClockIdentity {\n"
            "            clock_identity: 0,\n"
            "            port_number: 0,\n"
            "        },\n"
            "    },\n"
            "}");
}

}  // namespace
}  // namespace ptp
