/*
 * Decodes a PTP version 2 message from a byte slice into a typed structure, and renders such a
 * structure as multi-line text. parse() does all the length checks before it reads the payload;
 * the small readers check nothing and rely on it. The minimum sizes in kBodyRules must therefore
 * cover every offset those readers use. The text side walks the same fields through a RecordText,
 * where each record that is begun must also be ended.
 */
#include "ptp_message.h"

#include "records.h"
#include "text_format.h"

namespace ptp {

namespace {

constexpr size_t kTimestampSize = 10;

// The bytes 00 00 00 01 02 03 give 0x010203, or 66051. The top 16 bits of the result stay zero.
uint64_t get_be48(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 0; i < 6; ++i) v = v << 8 | p[i];
  return v;
}
// The high half is widened before the shift, so a set top bit cannot overflow a signed int. The
// bytes 3B 9A C9 FF give 999999999.
uint32_t get_be32(const uint8_t *p) { return static_cast<uint32_t>(get_be16(p)) << 16 | get_be16(p + 2); }

PtpTimestamp read_timestamp(const uint8_t *p) { return {get_be48(p), get_be32(p + 6)}; }
PtpClockIdentity read_port_identity(const uint8_t *p) { return {get_be64(p), get_be16(p + 8)}; }

// The smallest body, counted without the header, that a message type may have; the name is for the
// error text.
struct BodyRule {
  uint8_t type;
  const char *name;
  size_t minimum;
};
// DELAY_RESP needs 10 bytes of timestamp and 10 of port identity; ANNOUNCE ends with one byte at
// offset 29. A type without a row has no minimum.
constexpr BodyRule kBodyRules[] = {
    {PtpMessageType::kSync, "SYNC", kTimestampSize},
    {PtpMessageType::kDelayReq, "DELAY_REQ", kTimestampSize},
    {PtpMessageType::kFollowUp, "FOLLOW_UP", kTimestampSize},
    {PtpMessageType::kDelayResp, "DELAY_RESP", 20},
    {PtpMessageType::kAnnounce, "ANNOUNCE", 30},
};

// The values are listed in the order of the struct's fields, with offsets counted from the start
// of the body; byte 12 is reserved and skipped. The UTC offset is signed, so FF FF is -1.
Announce read_announce(const uint8_t *body) {
  return {read_timestamp(body),
          static_cast<int16_t>(get_be16(body + 10)),
          body[13],
          {body[14], body[15], get_be16(body + 16)},
          body[18],
          get_be64(body + 19),
          get_be16(body + 27),
          body[29]};
}

// The body must already have the minimum length for its type. Types that end up as Other may have
// no body at all, as the pointer is not read for them.
PtpMessagePayload read_payload(PtpMessageType type, const uint8_t *body) {
  switch (type.value) {
    case PtpMessageType::kSync: return Sync{read_timestamp(body)};
    case PtpMessageType::kDelayReq: return DelayReq{read_timestamp(body)};
    case PtpMessageType::kFollowUp: return FollowUp{read_timestamp(body)};
    case PtpMessageType::kDelayResp: return DelayResp{read_timestamp(body), read_port_identity(body + 10)};
    case PtpMessageType::kAnnounce: return read_announce(body);
    default: return Other{type};
  }
}

std::string type_text(PtpMessageType type) { return format_text("PtpMessageType({})", type.value); }

void timestamp_field(RecordText &text, std::string_view name, const PtpTimestamp &timestamp) {
  text.begin_record(name, "PtpTimestamp");
  text.field("seconds_field", timestamp.seconds_field);
  text.field("nanoseconds_field", timestamp.nanoseconds_field);
  text.end_record();
}

void identity_field(RecordText &text, std::string_view name, const PtpClockIdentity &identity) {
  text.begin_record(name, "PtpClockIdentity");
  text.field("clock_identity", identity.clock_identity);
  text.field("port_number", identity.port_number);
  text.end_record();
}

// Each branch begins one record, which the single end_record() at the bottom closes. The nested
// clock quality record has to end before grandmaster_priority_2, or the later fields would land
// inside it.
void payload_field(RecordText &text, const PtpMessagePayload &payload) {
  constexpr std::string_view kName = "message_payload";
  if (const auto *p = std::get_if<Announce>(&payload)) {
    text.begin_record(kName, "Announce");
    timestamp_field(text, "origin_timestamp", p->origin_timestamp);
    text.field("current_utc_offset", p->current_utc_offset);
    text.field("grandmaster_priority_1", p->grandmaster_priority_1);
    text.begin_record("grandmaster_clock_quality", "PtpClockQuality");
    text.field("clock_class", p->grandmaster_clock_quality.clock_class);
    text.field("clock_accuracy", p->grandmaster_clock_quality.clock_accuracy);
    text.field("offset_scaled_log_variance", p->grandmaster_clock_quality.offset_scaled_log_variance);
    text.end_record();
    text.field("grandmaster_priority_2", p->grandmaster_priority_2);
    text.field("grandmaster_identity", p->grandmaster_identity);
    text.field("steps_removed", p->steps_removed);
    text.field("time_source", p->time_source);
  } else if (const auto *p = std::get_if<Sync>(&payload)) {
    text.begin_record(kName, "Sync");
    timestamp_field(text, "origin_timestamp", p->origin_timestamp);
  } else if (const auto *p = std::get_if<FollowUp>(&payload)) {
    text.begin_record(kName, "FollowUp");
    timestamp_field(text, "precise_origin_timestamp", p->precise_origin_timestamp);
  } else if (const auto *p = std::get_if<DelayReq>(&payload)) {
    text.begin_record(kName, "DelayReq");
    timestamp_field(text, "origin_timestamp", p->origin_timestamp);
  } else if (const auto *p = std::get_if<DelayResp>(&payload)) {
    text.begin_record(kName, "DelayResp");
    timestamp_field(text, "receive_timestamp", p->receive_timestamp);
    identity_field(text, "requesting_port_identity", p->requesting_port_identity);
  } else {
    text.begin_record(kName, "Other");
    // Reached when no other alternative matched. A new payload type needs its own branch above,
    // because std::get would throw for it here.
    text.field("message_type", type_text(std::get<Other>(payload).message_type));
  }
  text.end_record();
}

}  // namespace

Result<PtpMessage> PtpMessage::parse(std::span<const uint8_t> bytes) {
  const size_t length = bytes.size();
  const uint8_t *p = bytes.data();
  // Must come before any byte is read; it also turns away an empty slice.
  if (length < kPtpHeaderSize) return Error(format_text("Too short PTP message {} < 34", length));
  // The high nibble is ignored, so 0x12 passes as version 2.
  uint8_t version = p[1] & 0x0F;
  if (version != 2) return Error(format_text("Unsupported PTP version {}", version));
  uint16_t message_length = get_be16(p + 2);
  // Extra bytes after the stated length are accepted: a 60-byte slice whose field says 44 passes.
  if (length < message_length) return Error(format_text("Too short PTP message {} < {}", length, message_length));

  PtpMessageType type{static_cast<uint8_t>(p[0] & 0x0F)};
  // Counted from the slice, not from the message length field. A 44-byte SYNC leaves exactly the
  // 10 bytes it needs; with 43 bytes and a field of 43, the error says 9 < 10.
  size_t body_length = length - kPtpHeaderSize;
  for (const BodyRule &rule : kBodyRules) {
    if (rule.type == type.value && body_length < rule.minimum) {
      return Error(format_text("Too short PTP {} message {} < {}", rule.name, body_length, rule.minimum));
    }
  }
  // The values follow the order of the struct's fields, so reordering the struct means reordering
  // these. Reserved bytes 5 and 16 to 19 are skipped. The casts restore the sign: an interval byte
  // of FD is -3.
  return PtpMessage{static_cast<uint8_t>(p[0] >> 4),
                    type,
                    version,
                    p[4],
                    get_be16(p + 6),
                    static_cast<int64_t>(get_be64(p + 8)),
                    read_port_identity(p + 20),
                    get_be16(p + 30),
                    p[32],
                    static_cast<int8_t>(p[33]),
                    read_payload(type, p + kPtpHeaderSize)};
}

// Writes the header fields in the order of the struct, then the payload as a nested record.
std::string to_text(const PtpMessage &message) {
  RecordText text("PtpMessage");
  text.field("transport_specific", message.transport_specific);
  text.field("message_type", type_text(message.message_type));
  text.field("version_ptp", message.version_ptp);
  text.field("domain_number", message.domain_number);
  text.field("flag_field", message.flag_field);
  text.field("correction_field", message.correction_field);
  identity_field(text, "source_port_identity", message.source_port_identity);
  text.field("sequence_id", message.sequence_id);
  text.field("control_field", message.control_field);
  text.field("log_message_interval", message.log_message_interval);
  payload_field(text, message.message_payload);
  return text.finish();
}

}  // namespace ptp
