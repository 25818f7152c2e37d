// PTP version 2 messages: the header and the bodies of the five message
// types the relay looks at. All fields are big-endian.
//
// Header (34 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//      0      1   transport specific (high nibble), message type (low nibble)
//      1      1   reserved (high nibble), PTP version (low nibble, must be 2)
//      2      2   message length (the slice must hold at least this much)
//      4      1   domain number
//      5      1   reserved
//      6      2   flag field
//      8      8   correction field (signed)
//     16      4   reserved
//     20     10   source port identity: clock identity (8), port number (2)
//     30      2   sequence id
//     32      1   control field
//     33      1   log message interval (signed)
//
// Bodies, from offset 34; a timestamp is 6 bytes of seconds and 4 of
// nanoseconds:
//   SYNC (0), DELAY_REQ (1): origin timestamp. At least 10 bytes.
//   FOLLOW_UP (8): precise origin timestamp. At least 10 bytes.
//   DELAY_RESP (9): receive timestamp, requesting port identity. At least 20.
//   ANNOUNCE (11): origin timestamp (0), current UTC offset (10, signed 16),
//     reserved (12), grandmaster priority 1 (13), clock quality (14: class,
//     accuracy, offset scaled log variance 16), grandmaster priority 2 (18),
//     grandmaster identity (19, 8 bytes), steps removed (27, 16),
//     time source (29). At least 30 bytes.
//   Any other type: the body is not read.
//
// Example: the 44-byte SYNC of domain 0, sequence id 1 from clock
// 00 11 22 ff fe 33 44 55 port 1 starts 00 02 00 2c 00 00 02 00.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "error.h"

namespace ptp {

constexpr size_t kPtpHeaderSize = 34;

// The 4-bit message type; values without a name are kept as they are.
struct PtpMessageType {
  static constexpr uint8_t kSync = 0;
  static constexpr uint8_t kDelayReq = 1;
  static constexpr uint8_t kFollowUp = 8;
  static constexpr uint8_t kDelayResp = 9;
  static constexpr uint8_t kAnnounce = 11;
  uint8_t value;
};

struct PtpClockIdentity {
  uint64_t clock_identity;  // the eight identity bytes read big-endian
  uint16_t port_number;
};

struct PtpTimestamp {
  uint64_t seconds_field;  // 48 bits
  uint32_t nanoseconds_field;
};

struct PtpClockQuality {
  uint8_t clock_class;
  uint8_t clock_accuracy;
  uint16_t offset_scaled_log_variance;
};

struct Announce {
  PtpTimestamp origin_timestamp;
  int16_t current_utc_offset;
  uint8_t grandmaster_priority_1;
  PtpClockQuality grandmaster_clock_quality;
  uint8_t grandmaster_priority_2;
  uint64_t grandmaster_identity;
  uint16_t steps_removed;
  uint8_t time_source;
};
struct Sync {
  PtpTimestamp origin_timestamp;
};
struct FollowUp {
  PtpTimestamp precise_origin_timestamp;
};
struct DelayReq {
  PtpTimestamp origin_timestamp;
};
struct DelayResp {
  PtpTimestamp receive_timestamp;
  PtpClockIdentity requesting_port_identity;
};
struct Other {
  PtpMessageType message_type;
};
using PtpMessagePayload = std::variant<Announce, Sync, FollowUp, DelayReq, DelayResp, Other>;

struct PtpMessage {
  uint8_t transport_specific;
  PtpMessageType message_type;
  uint8_t version_ptp;
  uint8_t domain_number;
  uint16_t flag_field;
  int64_t correction_field;
  PtpClockIdentity source_port_identity;
  uint16_t sequence_id;
  uint8_t control_field;
  int8_t log_message_interval;
  PtpMessagePayload message_payload;

  // Reads a message from bytes, in place. Only lengths and the version are
  // checked; success means no fault was found in those:
  //  1. at least 34 bytes;
  //  2. version 2;
  //  3. at least as many bytes as the message length field says;
  //  4. a body (bytes after the header) of at least the type's minimum.
  static Result<PtpMessage> parse(std::span<const uint8_t> bytes);
};

// The multi-line, field-named form for TRACE records.
std::string to_text(const PtpMessage &message);

}  // namespace ptp
