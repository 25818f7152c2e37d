// The records exchanged with the parent. All numbers are big-endian.
//
// Data record, both directions (input and output channels):
//
//   OFFSET  SIZE  DESCRIPTION
//      0      2   size: bytes after this 3-byte header (the body only)
//      2      1   type: 0 EVENT, 1 GENERAL, 2 CLOCK_ID, 3 SEND_TIME_ACK
//      3   size   body
//
// EVENT / GENERAL body: interface index (1, low eight bits of the interface's
// position), time stamp (8, nanoseconds of the monotonic counter), PTP
// message. From the relay the message is a datagram as received (at most
// 8192 bytes); from the parent it is a message to send (34 to 8195 bytes).
// CLOCK_ID body: the 8 identity bytes in wire order.
// SEND_TIME_ACK body: send time stamp (8), message type (1), domain number
// (1), sequence id (2).
//
// Example: the CLOCK_ID record of identity 00 11 22 33 44 55 66 77 is
//   00 08 02 00 11 22 33 44 55 66 77
//
// Log record (log channel), at most 8192 bytes:
//
//   OFFSET   SIZE  DESCRIPTION
//      0       2   size: bytes after this field (the level byte included)
//      2       1   level: 1 ERROR, 2 WARNING, 4 INFO, 5 DEBUG, 7 TRACE
//      3       2   F, length of the source file path
//      5       F   source file path (UTF-8)
//    5+F       2   M, length of the module path
//    7+F       M   module path (UTF-8)
//    7+F+M     4   source line
//   11+F+M  rest   message text (UTF-8, no terminator)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace ptp {

constexpr size_t kHeaderSize = 3;
constexpr size_t kMaxDatagramSize = 8192;             // receive buffer
constexpr size_t kMaxInputBodySize = 8204;            // 9 + 8195
constexpr size_t kMinInputBodySize = 43;              // 9 + a 34-byte message
constexpr size_t kPacketPrefixSize = 9;               // interface index and time stamp
constexpr size_t kMaxOutputRecordSize = kHeaderSize + kPacketPrefixSize + kMaxDatagramSize;
constexpr size_t kClockIdRecordSize = 11;
constexpr size_t kSendTimeAckRecordSize = 15;
constexpr size_t kMaxLogRecordSize = 8192;

enum class RecordType : uint8_t {
  kEvent = 0,
  kGeneral = 1,
  kClockId = 2,
  kSendTimeAck = 3,
};

enum class LogLevel : uint8_t {
  kError = 1,
  kWarning = 2,
  kInfo = 4,
  kDebug = 5,
  kTrace = 7,
};

using ClockIdentity = std::array<uint8_t, 8>;

inline uint16_t get_be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void put_be16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void put_be32(uint8_t *p, uint32_t v) {
  put_be16(p, static_cast<uint16_t>(v >> 16));
  put_be16(p + 2, static_cast<uint16_t>(v));
}
inline void put_be64(uint8_t *p, uint64_t v) {
  put_be32(p, static_cast<uint32_t>(v >> 32));
  put_be32(p + 4, static_cast<uint32_t>(v));
}
inline uint64_t get_be64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

struct RecordHeader {
  uint16_t size;  // body bytes
  uint8_t type;   // a RecordType, or anything the parent sent
};

RecordHeader read_record_header(std::span<const uint8_t, kHeaderSize> bytes);

// EVENT or GENERAL record of a received datagram, into out; returns its
// length (datagram length + 12). datagram.size() must be at most 8192.
size_t write_packet_record(std::span<uint8_t, kMaxOutputRecordSize> out, RecordType type,
                           size_t interface_position, uint64_t receive_time,
                           std::span<const uint8_t> datagram);
std::array<uint8_t, kClockIdRecordSize> clock_id_record(const ClockIdentity &identity);
std::array<uint8_t, kSendTimeAckRecordSize> send_time_ack_record(uint64_t send_time, uint8_t message_type,
                                                                  uint8_t domain_number, uint16_t sequence_id);

// Assembles one log record into out and returns its length. The fixed
// fields are written whole or not at all: writing stops at the first that
// does not fit. The text is cut where the buffer ends, at a character
// boundary. Returns 0 when fewer than the size bytes and the level fit.
size_t assemble_log_record(std::span<uint8_t, kMaxLogRecordSize> out, LogLevel level,
                           std::string_view file, std::string_view module, uint32_t line,
                           std::string_view text);

}  // namespace ptp
