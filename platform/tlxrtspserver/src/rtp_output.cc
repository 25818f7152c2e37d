#include "rtp_output.h"

#include <sys/socket.h>

#include <vector>

namespace tlx::rtsp {

namespace {

constexpr int kPortPairAttempts = 32;
// What may wait for a client: media beyond this is dropped (a second of
// raw video at a small size, far more of audio)...
constexpr std::size_t kMaxQueuedMediaBytes = 4 << 20;
// ...and responses beyond this close the connection.
constexpr std::size_t kMaxQueuedResponseBytes = kMaxQueuedMediaBytes + (1 << 20);
constexpr std::size_t kCompactBytes = 65536;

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

ConnectionWriter::ConnectionWriter(GSocket *socket, GMainContext *context)
    : socket_(G_SOCKET(g_object_ref(socket))), context_(context ? g_main_context_ref(context) : nullptr) {}

ConnectionWriter::~ConnectionWriter() {
  if (watch_) {
    g_source_destroy(watch_);
    g_source_unref(watch_);
  }
  if (context_) g_main_context_unref(context_);
  g_object_unref(socket_);
}

bool ConnectionWriter::write(std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  if (queue_.size() - sent_ + data.size() > kMaxQueuedResponseBytes) {
    close_locked();
    return false;
  }
  queue_locked(data);
  return !closed_;
}

bool ConnectionWriter::write_interleaved(std::uint8_t channel, std::span<const std::uint8_t> packet) {
  if (packet.size() > G_MAXUINT16) return false;
  const std::uint8_t head[4] = {'$', channel, static_cast<std::uint8_t>(packet.size() >> 8),
                                static_cast<std::uint8_t>(packet.size())};
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  if (queue_.size() - sent_ + sizeof head + packet.size() > kMaxQueuedMediaBytes) {
    dropped_ += 1;
    return false;
  }
  // Head and packet go in under one lock, so that no response comes
  // between them.
  queue_.insert(queue_.end(), head, head + sizeof head);
  queue_locked(packet);
  return !closed_;
}

// Appends data after what waits and sends what the socket takes now.
void ConnectionWriter::queue_locked(std::span<const std::uint8_t> data) {
  if (queue_.size() == sent_) progress_us_ = g_get_monotonic_time();
  queue_.insert(queue_.end(), data.begin(), data.end());
  if (!send_queued_locked()) {
    close_locked();
    return;
  }
  if (queue_.size() > sent_) watch_locked();
}

bool ConnectionWriter::send_queued_locked() {
  while (sent_ < queue_.size()) {
    GError *error = nullptr;
    const gssize n = g_socket_send_with_blocking(socket_, reinterpret_cast<const gchar *>(queue_.data() + sent_),
                                                 queue_.size() - sent_, FALSE, nullptr, &error);
    if (n < 0) {
      const bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(error);
      if (!would_block) return false;
      break;
    }
    sent_ += static_cast<std::size_t>(n);
    progress_us_ = g_get_monotonic_time();
  }
  // What was sent leaves the queue once it is a good part of it, so that
  // the copy is rare.
  if (sent_ == queue_.size()) {
    queue_.clear();
    sent_ = 0;
  } else if (sent_ >= kCompactBytes && sent_ * 2 >= queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(sent_));
    sent_ = 0;
  }
  return true;
}

// Arms the watch that sends the rest once the socket takes more. The data
// it holds is the writer's weak reference: a writer gone meanwhile is not
// touched.
void ConnectionWriter::watch_locked() {
  if (watch_ || !context_) return;
  watch_ = g_socket_create_source(socket_, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP), nullptr);
  g_source_set_callback(watch_, G_SOURCE_FUNC(on_writable), new std::weak_ptr<ConnectionWriter>(weak_from_this()),
                        [](gpointer data) { delete static_cast<std::weak_ptr<ConnectionWriter> *>(data); });
  g_source_attach(watch_, context_);
}

gboolean ConnectionWriter::on_writable(GSocket *, GIOCondition, gpointer data) {
  std::shared_ptr<ConnectionWriter> self = static_cast<std::weak_ptr<ConnectionWriter> *>(data)->lock();
  if (!self) return G_SOURCE_REMOVE;
  std::lock_guard lock(self->mutex_);
  if (!self->closed_ && !self->send_queued_locked()) self->close_locked();
  if (!self->closed_ && self->queue_.size() > self->sent_) return G_SOURCE_CONTINUE;
  // Done: the watch goes until data waits again.
  if (self->watch_) {
    g_source_unref(self->watch_);
    self->watch_ = nullptr;
  }
  return G_SOURCE_REMOVE;
}

void ConnectionWriter::close_locked() {
  // The system call itself: the socket object's state is the main
  // thread's, which reads from it.
  if (!closed_) shutdown(g_socket_get_fd(socket_), SHUT_RDWR);
  closed_ = true;
  queue_.clear();
  sent_ = 0;
  if (watch_) {
    g_source_destroy(watch_);
    g_source_unref(watch_);
    watch_ = nullptr;
  }
}

void ConnectionWriter::close() {
  std::lock_guard lock(mutex_);
  close_locked();
}

bool ConnectionWriter::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

gint64 ConnectionWriter::stalled_for(gint64 now_us) {
  std::lock_guard lock(mutex_);
  return closed_ || queue_.size() == sent_ ? 0 : now_us - progress_us_;
}

std::uint64_t ConnectionWriter::dropped_frames() {
  std::lock_guard lock(mutex_);
  return dropped_;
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
