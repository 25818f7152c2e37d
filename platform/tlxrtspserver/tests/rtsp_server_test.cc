// The server in this process: attaching, a UDP session whose packets come
// in order and no faster than real time, sessions that end with their
// connection or their timeout, a server released while it streams, and
// the queue of a connection whose client does not read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tlx/rtsp/rtsp_server.h>
#include <tlx/tlx.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "rtp_output.h"
#include "rtp_packet.h"
#include "server_thread.h"
#include "session_table.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 8000;

TEST(RtspSessionTableTest, SessionsExpireAndBelongToTheirConnection) {
  tlx::rtsp::SessionTable table(2);
  int a = 0, b = 0;
  tlx::rtsp::Session *first = table.create(&a, nullptr);
  tlx::rtsp::Session *second = table.create(&b, nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(table.create(&a, nullptr), nullptr);  // full
  EXPECT_EQ(first->id.size(), 16u);
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(table.find(first->id, &a), first);
  EXPECT_EQ(table.find(first->id, &b), nullptr);
  EXPECT_EQ(table.find("not-an-id", &a), nullptr);

  const std::string first_id = first->id;
  const gint64 now = first->last_seen_us;
  second->last_seen_us = now + 30 * G_USEC_PER_SEC;
  EXPECT_EQ(table.cleanup(now + 60 * G_USEC_PER_SEC), 0u);  // exactly the timeout: kept
  EXPECT_EQ(table.cleanup(now + 60 * G_USEC_PER_SEC + 1), 1u);
  EXPECT_EQ(table.find(first_id, &a), nullptr);
  table.remove_owned_by(&b);
  EXPECT_EQ(table.size(), 0u);
}

// A client that reads nothing: writes never wait for it, media frames past
// the queue's bound are dropped whole and counted, a response still goes
// in after them; once the client reads, it gets every frame that was taken,
// in order, then the response; a writer closed fails its writes.
TEST(RtspConnectionWriterTest, QueuesForAClientThatDoesNotReadAndDropsMediaWhole) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  GSocket *socket = g_socket_new_from_fd(fds[0], nullptr);
  ASSERT_TRUE(socket);
  g_socket_set_blocking(socket, FALSE);
  GMainContext *context = g_main_context_new();
  auto writer = std::make_shared<tlx::rtsp::ConnectionWriter>(socket, context);
  g_object_unref(socket);

  std::vector<std::uint8_t> packet(1000);
  unsigned taken = 0;
  for (unsigned i = 0; i < 100000 && writer->dropped_frames() == 0; ++i) {
    packet[0] = static_cast<std::uint8_t>(i >> 16);
    packet[1] = static_cast<std::uint8_t>(i >> 8);
    packet[2] = static_cast<std::uint8_t>(i);
    if (writer->write_interleaved(2, packet)) ++taken;
  }
  ASSERT_EQ(writer->dropped_frames(), 1u);
  EXPECT_FALSE(writer->write_interleaved(2, packet));
  EXPECT_EQ(writer->dropped_frames(), 2u);
  const std::string response = "RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n";
  EXPECT_TRUE(writer->write({reinterpret_cast<const std::uint8_t *>(response.data()), response.size()}));
  EXPECT_GT(writer->stalled_for(g_get_monotonic_time() + G_USEC_PER_SEC), 0);

  // The client reads at last; the writer sends the rest from its context.
  std::string received;
  const std::size_t expected = taken * (4 + packet.size()) + response.size();
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  for (int idle = 0; received.size() < expected && idle < 100000; ++idle) {
    char chunk[65536];
    const ssize_t n = recv(fds[1], chunk, sizeof chunk, 0);
    if (n > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
      idle = 0;
    } else {
      g_main_context_iteration(context, FALSE);
    }
  }
  ASSERT_EQ(received.size(), expected);
  for (unsigned i = 0; i < taken; ++i) {
    const std::size_t at = i * (4 + packet.size());
    ASSERT_EQ(received.substr(at, 4), std::string("$\x02\x03\xe8", 4)) << i;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(received[i])); };
    const unsigned number = byte(at + 4) << 16 | byte(at + 5) << 8 | byte(at + 6);
    ASSERT_EQ(number, i);
  }
  EXPECT_EQ(received.substr(received.size() - response.size()), response);
  EXPECT_EQ(writer->stalled_for(g_get_monotonic_time()), 0);

  writer->close();
  EXPECT_TRUE(writer->closed());
  EXPECT_FALSE(writer->write({reinterpret_cast<const std::uint8_t *>(response.data()), response.size()}));
  EXPECT_FALSE(writer->write_interleaved(2, packet));
  char c;
  EXPECT_EQ(recv(fds[1], &c, 1, 0), 0);  // the socket is shut down
  writer.reset();
  g_main_context_unref(context);
  close(fds[1]);
}

// Responses to a client that sends requests and reads nothing are bounded
// too: past the bound the writer closes rather than queue for ever.
TEST(RtspConnectionWriterTest, ResponsesPastTheBoundCloseTheWriter) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  GSocket *socket = g_socket_new_from_fd(fds[0], nullptr);
  g_socket_set_blocking(socket, FALSE);
  auto writer = std::make_shared<tlx::rtsp::ConnectionWriter>(socket, nullptr);
  g_object_unref(socket);
  const std::vector<std::uint8_t> response(65536, 'x');
  int accepted = 0;
  while (accepted < 1000 && writer->write(response)) ++accepted;
  EXPECT_TRUE(writer->closed());
  EXPECT_GT(accepted, 64);  // more than the media bound's worth of them
  EXPECT_LT(accepted, 1000);
  close(fds[1]);
}

using tlx::rtsp::testing::ServerThread;

int connect_to(int port) {
  const int fd = tlx::rtsp::testing::connect_loopback(port);
  EXPECT_GE(fd, 0);
  return fd;
}

// Sends a request and returns the response head.
std::string request(int fd, const std::string &text) {
  send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string head;
  pollfd p{fd, POLLIN, 0};
  while (head.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 30000) > 0) {
    char c;
    if (recv(fd, &c, 1, 0) != 1) break;
    head += c;
  }
  return head;
}

std::string session_of(const std::string &head) {
  const std::size_t at = head.find("Session: ");
  return at == std::string::npos ? std::string() : head.substr(at + 9, 16);
}

class RtspServerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static tlx::test::TempDir dir;
    fs::create_directory(dir.path() / "plugins");
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXRAWAUDIO, PROGRAM_TLXWAVDEMUX,
                               PROGRAM_TLXPLAYBACK, PROGRAM_TLXTYPEFIND, PROGRAM_TLXRTP})
      fs::create_symlink(module, dir.path() / "plugins" / fs::path(module).filename());
    g_setenv("TLX_PLUGIN_PATH", (dir.path() / "plugins").c_str(), TRUE);
    g_setenv("TLX_REGISTRY", (dir.path() / "registry.bin").c_str(), TRUE);
    g_setenv("TLX_REGISTRY_FORK", "no", TRUE);
    tlx_init(nullptr, nullptr);
    const fs::path wav = dir.path() / "in.wav";
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                std::to_string(kRate) + ":duration=4 -ac 1 -c:a pcm_s16le '" + wav.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    uri_ = "file://" + wav.string();
  }
  static std::string uri_;
};
std::string RtspServerTest::uri_;

TEST_F(RtspServerTest, AttachNeedsAnAddressAndAPortThatBind) {
  struct Case {
    const char *address, *service;
  };
  for (const Case &c : {Case{"127.0.0.1", "x"}, Case{"127.0.0.1", "65536"}, Case{"127.0.0.1", "-1"},
                        Case{"localhost", "0"}, Case{"", "0"}}) {
    TlxRtspServer *server = tlx_rtsp_server_new();
    g_object_set(server, "address", c.address, "service", c.service, nullptr);
    EXPECT_EQ(tlx_rtsp_server_attach(server, nullptr), 0u) << c.address << " " << c.service;
    EXPECT_EQ(tlx_rtsp_server_get_bound_port(server), 0u);
    g_object_unref(server);
  }
  TlxRtspServer *server = tlx_rtsp_server_new();
  gchar *address = nullptr;
  g_object_get(server, "address", &address, nullptr);
  EXPECT_STREQ(address, "127.0.0.1");
  g_free(address);
  g_object_set(server, "service", "0", nullptr);
  EXPECT_NE(tlx_rtsp_server_attach(server, nullptr), 0u);
  EXPECT_NE(tlx_rtsp_server_get_bound_port(server), 0u);
  EXPECT_EQ(tlx_rtsp_server_attach(server, nullptr), 0u);  // once only
  g_object_unref(server);
}

// Packets of a UDP session come in sequence, hold the stream's samples in
// time, and never run ahead of the clock; closing the connection ends the
// session.
TEST_F(RtspServerTest, UdpSessionIsPacedAndEndsWithItsConnection) {
  ServerThread server(uri_);
  ASSERT_TRUE(server.attached());
  int media = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(media, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(media, reinterpret_cast<sockaddr *>(&addr), &len);
  const int client_port = ntohs(addr.sin_port);

  const int control = connect_to(server.port());
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/test";
  const std::string setup = request(control, "SETUP " + url + "/stream=0 RTSP/1.0\r\nCSeq: 1\r\nTransport: "
                                             "RTP/AVP;unicast;client_port=" + std::to_string(client_port) + "-" +
                                             std::to_string(client_port + 1) + "\r\n\r\n");
  ASSERT_NE(setup.find("RTSP/1.0 200 OK\r\n"), std::string::npos) << setup;
  EXPECT_NE(setup.find(";server_port="), std::string::npos) << setup;
  const std::string id = session_of(setup);
  EXPECT_EQ(server.n_sessions(), 1u);
  const std::string play = request(control, "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: " + id + "\r\n\r\n");
  ASSERT_NE(play.find("RTSP/1.0 200 OK\r\n"), std::string::npos) << play;

  // A second's worth of samples takes at least about a second to arrive.
  std::size_t frames = 0;
  int packets = 0;
  unsigned last_seq = 0;
  Clock::time_point first;
  pollfd p{media, POLLIN, 0};
  while (frames < kRate && poll(&p, 1, 30000) > 0) {
    std::uint8_t buffer[2048];
    const ssize_t n = recv(media, buffer, sizeof buffer, 0);
    auto parsed = tlx::rtp::parse_packet({buffer, static_cast<std::size_t>(n)});
    ASSERT_TRUE(parsed);
    EXPECT_LE(n, 1400);
    if (packets == 0) first = Clock::now();
    if (packets > 0) {
      EXPECT_EQ(parsed->header.sequence, static_cast<std::uint16_t>(last_seq + 1));
    }
    last_seq = parsed->header.sequence;
    frames += parsed->payload_size / 2;
    ++packets;
  }
  ASSERT_GE(frames, static_cast<std::size_t>(kRate));
  // The last packet (of at most 694 frames) is due at the time of its
  // first frame.
  const double last_due_ms = (frames - 694.0) * 1000.0 / kRate;
  const double taken_ms = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
  EXPECT_GE(taken_ms, last_due_ms - 50);

  close(control);
  for (int i = 0; i < 3000 && server.n_sessions() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.n_sessions(), 0u);
  close(media);
}

// Sessions still playing are stopped with the server.
TEST_F(RtspServerTest, ReleasingTheServerStopsItsSessions) {
  auto server = std::make_unique<ServerThread>(uri_);
  ASSERT_TRUE(server->attached());
  const int control = connect_to(server->port());
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server->port()) + "/test";
  const std::string setup = request(
      control, "SETUP " + url + "/stream=0 RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n");
  ASSERT_NE(setup.find("200 OK"), std::string::npos) << setup;
  request(control, "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: " + session_of(setup) + "\r\n\r\n");
  char c;
  ASSERT_EQ(recv(control, &c, 1, 0), 1);  // streaming
  server.reset();
  // The connection is closed: what is left to read ends.
  char rest[65536];
  pollfd p{control, POLLIN, 0};
  ssize_t n = 1;
  while (n > 0 && poll(&p, 1, 30000) > 0) n = recv(control, rest, sizeof rest, 0);
  EXPECT_EQ(n, 0);
  close(control);
}

}  // namespace
