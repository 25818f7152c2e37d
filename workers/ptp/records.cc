#include "records.h"

#include <algorithm>
#include <cstring>

namespace ptp {

namespace {

// Appends bytes to a record being assembled in a fixed buffer, refusing any
// field that does not fit whole.
class RecordWriter {
 public:
  explicit RecordWriter(std::span<uint8_t> out) : out_(out) {}

  // used_ grows only after this check has passed, so it stays at or below out_.size() and the
  // subtraction cannot wrap.
  bool fits(size_t count) const { return count <= out_.size() - used_; }
  size_t used() const { return used_; }

  bool put_u8(uint8_t value) { return put_bytes(&value, 1); }
  bool put_u16(uint16_t value) {
    uint8_t bytes[2];
    put_be16(bytes, value);
    return put_bytes(bytes, 2);
  }
  bool put_u32(uint32_t value) {
    uint8_t bytes[4];
    put_be32(bytes, value);
    return put_bytes(bytes, 4);
  }
  bool put_bytes(const void *bytes, size_t count) {
    if (!fits(count)) return false;
    std::memcpy(out_.data() + used_, bytes, count);
    used_ += count;
    return true;
  }
  // A string with its 16-bit length in front, both whole or neither.
  bool put_counted(std::string_view text) {
    // Testing prefix and text together, 2 + size, before either put keeps a length without its
    // text out of the buffer.
    if (text.size() > UINT16_MAX || !fits(2 + text.size())) return false;
    put_u16(static_cast<uint16_t>(text.size()));
    return put_bytes(text.data(), text.size());
  }
  // As much of text as fits, ending on a whole UTF-8 character.
  void put_cut_text(std::string_view text) {
    size_t count = std::min(text.size(), out_.size() - used_);
    // text[count] is the first byte left out. If it is a continuation byte, the cut falls inside a
    // character, so count moves back to that character's lead byte and drops it too. With 2 bytes
    // free and the three bytes E2 82 AC, count goes 2, 1, 0 and nothing is written.
    if (count < text.size()) {
      while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
    }
    put_bytes(text.data(), count);
  }

 private:
  std::span<uint8_t> out_;
  size_t used_ = 0;
};

}  // namespace

RecordHeader read_record_header(std::span<const uint8_t, kHeaderSize> bytes) {
  return {get_be16(bytes.data()), bytes[2]};
}

size_t write_packet_record(std::span<uint8_t, kMaxOutputRecordSize> out, RecordType type,
                           size_t interface_position, uint64_t receive_time,
                           std::span<const uint8_t> datagram) {
  // The size field leaves out the 3-byte header: a 44-byte datagram gives body 53 and a returned
  // length of 56.
  size_t body = kPacketPrefixSize + datagram.size();
  put_be16(out.data(), static_cast<uint16_t>(body));
  out[2] = static_cast<uint8_t>(type);
  out[3] = static_cast<uint8_t>(interface_position & 0xFF);
  put_be64(out.data() + 4, receive_time);
  std::copy(datagram.begin(), datagram.end(), out.begin() + kHeaderSize + kPacketPrefixSize);
  return kHeaderSize + body;
}

std::array<uint8_t, kClockIdRecordSize> clock_id_record(const ClockIdentity &identity) {
  std::array<uint8_t, kClockIdRecordSize> out{};
  put_be16(out.data(), 8);
  out[2] = static_cast<uint8_t>(RecordType::kClockId);
  std::copy(identity.begin(), identity.end(), out.begin() + kHeaderSize);
  return out;
}

std::array<uint8_t, kSendTimeAckRecordSize> send_time_ack_record(uint64_t send_time, uint8_t message_type,
                                                                  uint8_t domain_number, uint16_t sequence_id) {
  std::array<uint8_t, kSendTimeAckRecordSize> out{};
  put_be16(out.data(), 12);
  out[2] = static_cast<uint8_t>(RecordType::kSendTimeAck);
  put_be64(out.data() + 3, send_time);
  out[11] = message_type;
  out[12] = domain_number;
  put_be16(out.data() + 13, sequence_id);
  return out;
}

size_t assemble_log_record(std::span<uint8_t, kMaxLogRecordSize> out, LogLevel level,
                           std::string_view file, std::string_view module, uint32_t line,
                           std::string_view text) {
  std::fill(out.begin(), out.end(), 0);
  RecordWriter writer(out);
  writer.put_u16(0);  // the size, filled in last
  if (writer.put_u8(static_cast<uint8_t>(level)) && writer.put_counted(file) &&
      writer.put_counted(module) && writer.put_u32(line)) {
    writer.put_cut_text(text);
  }
  if (writer.used() < 3) return 0;
  // The size field does not count itself: a 4-byte file, a 3-byte module and a 5-byte text use 23
  // bytes, and the size is 21.
  put_be16(out.data(), static_cast<uint16_t>(writer.used() - 2));
  return writer.used();
}

}  // namespace ptp
