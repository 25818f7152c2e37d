#include "relay_loop.h"

#include <array>

#include "clock.h"
#include "log.h"
#include "ptp_message.h"

namespace ptp {

namespace {

// The loop's buffers, zeroed once and reused for every packet.
struct Buffers {
  std::array<uint8_t, kMaxDatagramSize> receive{};
  std::array<uint8_t, kHeaderSize> input_header{};
  std::array<uint8_t, kMaxInputBodySize> input_body{};
  std::array<uint8_t, kMaxOutputRecordSize> output{};
};

struct Relay {
  Poller &poller;
  uint64_t clock_identity;  // the identity bytes read big-endian
  Buffers buffers;
};

std::string_view socket_name(SocketType type) {
  return type == SocketType::kEventSocket ? "EventSocket" : "GeneralSocket";
}

std::string sender_text(const sockaddr_in &from) {
  return format_text("{}:{}", dotted_quad(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
}

// Whether a parsed network message goes to the parent.
bool should_forward(const Relay &relay, const PtpMessage &message) {
  // The type alone decides: a DELAY_REQ is dropped without a look at its source identity.
  if (message.message_type.value == PtpMessageType::kDelayReq) {
    PTP_TRACE(kModuleMain, "Ignoring our own PTP message");
    return false;
  }
  if (const auto *response = std::get_if<DelayResp>(&message.message_payload)) {
    // A DELAY_RESP names the clock that asked, so answers to other clocks on the multicast group
    // stop here.
    if (response->requesting_port_identity.clock_identity != relay.clock_identity) {
      PTP_TRACE(kModuleMain, "Ignoring PTP DELAY_RESP message for a different clock");
      return false;
    }
  }
  return true;
}

Status forward_datagram(Relay &relay, const ReadySocket &ready, size_t length, uint64_t receive_time) {
  std::span<const uint8_t> datagram(relay.buffers.receive.data(), length);
  Result<PtpMessage> message = PtpMessage::parse(datagram);
  if (!message.ok()) {
    PTP_WARNING(kModuleMain, "Received invalid PTP message: {}", message.error().message());
    return success();
  }
  PTP_TRACE(kModuleMain, "Received PTP message {}", to_text(message.value()));
  if (!should_forward(relay, message.value())) return success();
  RecordType type = ready.type == SocketType::kEventSocket ? RecordType::kEvent : RecordType::kGeneral;
  size_t record_length = write_packet_record(relay.buffers.output, type, ready.interface, receive_time, datagram);
  return context(relay.poller.output().write_all(std::span(relay.buffers.output.data(), record_length)),
                 "Failed writing to stdout");
}

// Reads the socket until it has nothing left, or the drain bound is hit.
Status drain_socket(Relay &relay, const ReadySocket &ready) {
  for (int count = 0; count < kMaxDatagramsPerDrain; ++count) {
    sockaddr_in from{};
    int from_length = sizeof from;
    int received = recvfrom(ready.socket, reinterpret_cast<char *>(relay.buffers.receive.data()),
                            static_cast<int>(relay.buffers.receive.size()), 0, reinterpret_cast<sockaddr *>(&from),
                            &from_length);
    // Taken before parsing and logging, so that the time they need does not enter the time stamp.
    uint64_t receive_time = clock::time();
    if (received < 0) {
      int code = WSAGetLastError();
      // An empty queue is the normal way out. This relies on a non-blocking socket; a blocking one
      // would wait in recvfrom instead.
      if (code == WSAEWOULDBLOCK) return success();
      if (code == WSAEMSGSIZE) {
        // Anyone on the link can send one; it must not end the relay.
        PTP_WARNING(kModuleMain, "Dropped datagram larger than {} bytes from {} for {} socket for interface {}",
                    kMaxDatagramSize, sender_text(from), kind_word(ready.type), ready.interface);
        // This still uses up one pass of the loop, so oversized datagrams count towards the bound
        // as well.
        continue;
      }
      return Error(format_text("Failed reading from {} socket for interface {}", socket_name(ready.type),
                               ready.interface),
                   Error::system(static_cast<uint32_t>(code)));
    }
    PTP_TRACE(kModuleMain, "Received {} bytes from {} socket for interface {} from {} at {}", received,
              socket_name(ready.type), ready.interface, sender_text(from), receive_time);
    Status forwarded = forward_datagram(relay, ready, static_cast<size_t>(received), receive_time);
    if (!forwarded.ok()) return forwarded;
  }
  // Reached after 64 passes without seeing an empty queue, so datagrams may still be waiting on
  // this socket.
  relay.poller.yield_turn(ready);
  return success();
}

Status send_message(Relay &relay, SocketType type, size_t interface, std::span<const uint8_t> message,
                    uint64_t *send_time) {
  const SocketPair &pair = relay.poller.sockets(interface);
  SOCKET socket = type == SocketType::kEventSocket ? pair.event.get() : pair.general.get();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(type == SocketType::kEventSocket ? kEventPort : kGeneralPort);
  to.sin_addr.s_addr = htonl(kPtpMulticastGroup);
  *send_time = clock::time();
  int sent = sendto(socket, reinterpret_cast<const char *>(message.data()), static_cast<int>(message.size()), 0,
                    reinterpret_cast<const sockaddr *>(&to), sizeof to);
  if (sent < 0) {
    return Error(format_text("Failed sending to {} socket", kind_word(type)), Error::last_socket_error());
  }
  return success();
}

// Reads one parent record and acts on it.
Status handle_parent_record(Relay &relay) {
  Buffers &buffers = relay.buffers;
  StdinReader &input = relay.poller.input();
  Status header = context(input.read_exact(buffers.input_header), "Failed reading packet header from stdin");
  if (!header.ok()) return header;
  RecordHeader record = read_record_header(buffers.input_header);
  if (record.size > kMaxInputBodySize) return Error(format_text("Invalid packet size on stdin {}", record.size));
  std::span<uint8_t> body(buffers.input_body.data(), record.size);
  Status read = context(input.read_exact(body), "Failed reading packet body from stdin");
  if (!read.ok()) return read;

  if (record.type != static_cast<uint8_t>(RecordType::kEvent) &&
      record.type != static_cast<uint8_t>(RecordType::kGeneral)) {
    PTP_WARNING(kModuleMain, "Unexpected stdin message type {}", record.type);
    return success();
  }
  if (record.size < kMinInputBodySize) return Error("Invalid packet body size");
  uint8_t interface = body[0];
  if (interface >= relay.poller.interface_count()) {
    PTP_WARNING(kModuleMain, "Unexpected stdin message interface index {}", interface);
    return success();
  }
  SocketType type = record.type == 0 ? SocketType::kEventSocket : SocketType::kGeneralSocket;
  PTP_TRACE(kModuleMain, "Received {} bytes for {} socket for interface {} from stdin", record.size,
            kind_word(type), interface);
  uint64_t parent_time = get_be64(body.data() + 1);
  std::span<const uint8_t> bytes = body.subspan(kPacketPrefixSize);

  Result<PtpMessage> parsed = context(PtpMessage::parse(bytes), "Parsing PTP message from main process");
  if (!parsed.ok()) return parsed.take_error();
  const PtpMessage &message = parsed.value();
  if (message.source_port_identity.clock_identity != relay.clock_identity) {
    return Error("PTP message with unexpected clock identity on stdin");
  }
  PTP_TRACE(kModuleMain, "Received PTP message from stdin {}", to_text(message));

  uint64_t send_time = 0;
  Status sent = send_message(relay, type, interface, bytes, &send_time);
  if (!sent.ok()) return sent;
  PTP_TRACE(kModuleMain, "Sending SEND_TIME_ACK for message type {}, domain number {}, seqnum {} received at {} at {}",
            message.message_type.value, message.domain_number, message.sequence_id, parent_time, send_time);
  auto ack = send_time_ack_record(send_time, message.message_type.value, message.domain_number, message.sequence_id);
  return context(relay.poller.output().write_all(ack), "Failed writing to stdout");
}

}  // namespace

Error run_relay_loop(Poller &poller, const ClockIdentity &clock_identity) {
  // On the heap, as the buffers take 24603 bytes (8192 + 3 + 8204 + 8204). The identity is turned
  // into a number once, for the comparisons made per message.
  auto relay = std::make_unique<Relay>(Relay{poller, get_be64(clock_identity.data()), Buffers{}});
  for (;;) {
    Result<PollResult> ready = context(poller.poll(), "Failed polling");
    if (!ready.ok()) return ready.take_error();
    Status status = ready.value().socket ? drain_socket(*relay, *ready.value().socket) : handle_parent_record(*relay);
    if (!status.ok()) return status.take_error();
  }
}

}  // namespace ptp
