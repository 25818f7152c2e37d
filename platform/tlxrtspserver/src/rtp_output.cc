#include "rtp_output.h"

#include <sys/socket.h>

#include <vector>

namespace tlx::rtsp {

namespace {

constexpr int kPortPairAttempts = 32;

GSocket *bind_udp(GInetAddress *local, std::uint16_t port, GError **error) {
  GSocket *socket = g_socket_new(g_inet_address_get_family(local), G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP,
                                 error);
  if (!socket) return nullptr;
  GSocketAddress *address = g_inet_socket_address_new(local, port);
  const gboolean bound = g_socket_bind(socket, address, FALSE, error);
  g_object_unref(address);
  if (!bound) {
    g_object_unref(socket);
    return nullptr;
  }
  g_socket_set_blocking(socket, FALSE);
  return socket;
}

std::uint16_t local_port(GSocket *socket) {
  GSocketAddress *address = g_socket_get_local_address(socket, nullptr);
  if (!address) return 0;
  const auto port = static_cast<std::uint16_t>(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address)));
  g_object_unref(address);
  return port;
}

}  // namespace

ConnectionWriter::ConnectionWriter(GSocket *socket) : socket_(G_SOCKET(g_object_ref(socket))) {}

ConnectionWriter::~ConnectionWriter() { g_object_unref(socket_); }

bool ConnectionWriter::write(std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  return write_locked(data);
}

bool ConnectionWriter::write_interleaved(std::uint8_t channel, std::span<const std::uint8_t> packet) {
  if (packet.size() > G_MAXUINT16) return false;
  // One write per frame, so that a frame is never split by a response.
  std::vector<std::uint8_t> frame(4 + packet.size());
  frame[0] = '$';
  frame[1] = channel;
  frame[2] = static_cast<std::uint8_t>(packet.size() >> 8);
  frame[3] = static_cast<std::uint8_t>(packet.size());
  std::copy(packet.begin(), packet.end(), frame.begin() + 4);
  std::lock_guard lock(mutex_);
  return write_locked(frame);
}

bool ConnectionWriter::write_locked(std::span<const std::uint8_t> data) {
  while (!closed_ && !data.empty()) {
    // Blocking up to the socket's time-out.
    const gssize sent = g_socket_send_with_blocking(socket_, reinterpret_cast<const gchar *>(data.data()),
                                                    data.size(), TRUE, nullptr, nullptr);
    if (sent <= 0) {
      closed_ = true;
      g_socket_shutdown(socket_, FALSE, TRUE, nullptr);
      break;
    }
    data = data.subspan(static_cast<std::size_t>(sent));
  }
  return !closed_;
}

void ConnectionWriter::close() {
  // Not under the lock: a streaming thread may be inside a blocking send,
  // which the shutdown ends. The system call itself, so that the socket
  // object's own state is only changed under the lock.
  shutdown(g_socket_get_fd(socket_), SHUT_RDWR);
  std::lock_guard lock(mutex_);
  closed_ = true;
}

std::unique_ptr<UdpOutput> UdpOutput::open(GInetAddress *local, GInetAddress *peer, std::uint16_t rtp_port,
                                           std::uint16_t rtcp_port, GError **error) {
  auto out = std::make_unique<UdpOutput>();
  for (int attempt = 0; attempt < kPortPairAttempts && !out->rtcp_; ++attempt) {
    g_clear_object(&out->rtp_);
    g_clear_error(error);
    out->rtp_ = bind_udp(local, 0, error);
    if (!out->rtp_) return nullptr;
    const std::uint16_t port = local_port(out->rtp_);
    if (port % 2 != 0 || port == 0) continue;
    out->rtcp_ = bind_udp(local, static_cast<std::uint16_t>(port + 1), nullptr);
    out->server_rtp_port_ = port;
  }
  if (!out->rtcp_) {
    g_clear_error(error);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE, "no pair of UDP ports could be bound");
    return nullptr;
  }
  out->destination_ = g_inet_socket_address_new(peer, rtp_port);
  out->rtcp_destination_ = g_inet_socket_address_new(peer, rtcp_port);
  return out;
}

UdpOutput::~UdpOutput() {
  g_clear_object(&rtp_);
  g_clear_object(&rtcp_);
  g_clear_object(&destination_);
  g_clear_object(&rtcp_destination_);
}

void UdpOutput::send(std::span<const std::uint8_t> packet) {
  // A datagram the kernel cannot take now is lost, as on any network.
  g_socket_send_to(rtp_, destination_, reinterpret_cast<const gchar *>(packet.data()), packet.size(), nullptr,
                   nullptr);
}

void UdpOutput::send_rtcp(std::span<const std::uint8_t> packet) {
  g_socket_send_to(rtcp_, rtcp_destination_, reinterpret_cast<const gchar *>(packet.data()), packet.size(),
                   nullptr, nullptr);
}

}  // namespace tlx::rtsp
