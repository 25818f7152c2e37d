// Where a stream's RTP packets go: UDP datagrams to the client's ports, or
// interleaved frames on the client's RTSP connection. Packets are sent
// from the pipeline's streaming threads.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tlx::rtsp {

class RtpOutput {
 public:
  virtual ~RtpOutput() = default;
  virtual void send(std::span<const std::uint8_t> packet) = 0;
  virtual void send_rtcp(std::span<const std::uint8_t> packet) = 0;
};

// The writes on one RTSP connection: responses from the main thread and
// interleaved packets from streaming threads. Nothing here waits for the
// client: what the socket does not take at once is queued, and the queue
// is sent as the socket becomes writable (a watch on the main context).
// The queue is bounded: media frames that would pass its bound are dropped
// and counted, whole, so that the stream stays framed; responses are
// always queued, but past a hard bound (a client sending requests and
// reading nothing) the writer closes. A writer that closed fails every
// later write.
class ConnectionWriter : public std::enable_shared_from_this<ConnectionWriter> {
 public:
  // Takes a reference to socket (non-blocking); the watch goes to context.
  ConnectionWriter(GSocket *socket, GMainContext *context);
  ~ConnectionWriter();
  ConnectionWriter(const ConnectionWriter &) = delete;
  ConnectionWriter &operator=(const ConnectionWriter &) = delete;

  // A response; false when the writer is (or now becomes) closed.
  bool write(std::span<const std::uint8_t> data);
  // A media frame; false when it was dropped or the writer is closed.
  bool write_interleaved(std::uint8_t channel, std::span<const std::uint8_t> packet);
  // Shuts the socket down and forgets what is queued.
  void close();
  bool closed();
  // How long data has waited without the socket taking any of it (0 when
  // nothing waits), at the monotonic time now_us.
  gint64 stalled_for(gint64 now_us);
  std::uint64_t dropped_frames();

 private:
  bool send_queued_locked();  // false when the socket failed
  void queue_locked(std::span<const std::uint8_t> data);
  void watch_locked();
  void close_locked();
  static gboolean on_writable(GSocket *, GIOCondition, gpointer data);
  std::mutex mutex_;
  GSocket *socket_;
  GMainContext *context_;
  std::vector<std::uint8_t> queue_;  // guarded by mutex_; queue_[sent_..] waits
  std::size_t sent_ = 0;
  gint64 progress_us_ = 0;     // when the socket last took data, or data began to wait
  GSource *watch_ = nullptr;   // owned, while data waits
  std::uint64_t dropped_ = 0;  // media frames
  bool closed_ = false;
};

class InterleavedOutput : public RtpOutput {
 public:
  InterleavedOutput(std::shared_ptr<ConnectionWriter> writer, std::uint8_t channel)
      : writer_(std::move(writer)), channel_(channel) {}
  void send(std::span<const std::uint8_t> packet) override { writer_->write_interleaved(channel_, packet); }
  // RTCP takes the channel after RTP's.
  void send_rtcp(std::span<const std::uint8_t> packet) override {
    writer_->write_interleaved(static_cast<std::uint8_t>(channel_ + 1), packet);
  }

 private:
  std::shared_ptr<ConnectionWriter> writer_;
  std::uint8_t channel_;
};

// A pair of UDP sockets on the server's address (an even RTP port and the
// RTCP port after it) sending to the client's ports.
class UdpOutput : public RtpOutput {
 public:
  // NULL with error set when no pair of ports could be bound.
  static std::unique_ptr<UdpOutput> open(GInetAddress *local, GInetAddress *peer, std::uint16_t rtp_port,
                                         std::uint16_t rtcp_port, GError **error);
  UdpOutput() = default;
  ~UdpOutput() override;
  UdpOutput(const UdpOutput &) = delete;
  UdpOutput &operator=(const UdpOutput &) = delete;

  void send(std::span<const std::uint8_t> packet) override;
  void send_rtcp(std::span<const std::uint8_t> packet) override;
  std::uint16_t server_rtp_port() const { return server_rtp_port_; }

 private:
  GSocket *rtp_ = nullptr;
  GSocket *rtcp_ = nullptr;
  GSocketAddress *destination_ = nullptr;       // the client's RTP port
  GSocketAddress *rtcp_destination_ = nullptr;  // its RTCP port
  std::uint16_t server_rtp_port_ = 0;
};

}  // namespace tlx::rtsp
