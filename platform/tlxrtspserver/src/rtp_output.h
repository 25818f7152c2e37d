// Where a stream's RTP packets go: UDP datagrams to the client's ports, or
// interleaved frames on the client's RTSP connection. Packets are sent
// from the pipeline's streaming threads.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace tlx::rtsp {

class RtpOutput {
 public:
  virtual ~RtpOutput() = default;
  virtual void send(std::span<const std::uint8_t> packet) = 0;
  virtual void send_rtcp(std::span<const std::uint8_t> packet) = 0;
};

// Serialises the writes on one RTSP connection: responses from the main
// thread and interleaved packets from streaming threads. A write that
// fails or times out (a client that stopped reading) closes the writer;
// later writes fail at once.
class ConnectionWriter {
 public:
  explicit ConnectionWriter(GSocket *socket);  // takes a reference
  ~ConnectionWriter();
  ConnectionWriter(const ConnectionWriter &) = delete;
  ConnectionWriter &operator=(const ConnectionWriter &) = delete;

  bool write(std::span<const std::uint8_t> data);
  bool write_interleaved(std::uint8_t channel, std::span<const std::uint8_t> packet);
  // Shuts the socket down; a write under way ends with an error.
  void close();

 private:
  bool write_locked(std::span<const std::uint8_t> data);
  std::mutex mutex_;
  GSocket *socket_;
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
