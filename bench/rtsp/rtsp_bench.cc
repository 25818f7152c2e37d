// 50 RTSP clients on loopback play one 3 s, 48 kHz stereo WAV at once
// (made by ffmpeg), over interleaved TCP (first arg 0) or UDP (1), from
// the start (second arg 0) or from 1 s on, which PLAY's Range seeks to
// (1). Each client sets up, plays and reads every packet; the counters are
// the worst client's figures: first_ms, from sending PLAY to its first RTP
// packet; late_ms, how far a packet came after its time on the schedule
// its RTP timestamp sets, and early_ms, how far one came before it (a
// stream sent faster than real time); gaps, missing sequence numbers over
// all clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <glib.h>
#include <tlx/rtsp/rtsp_server.h>
#include <tlx/tlx.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtp_packet.h"
#include "server_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr int kRate = 48000;
constexpr double kSeconds = 3.0;
constexpr int kPollMs = 5000;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Client {
  int control = -1;  // the RTSP connection
  int media = -1;    // UDP: the RTP socket; TCP: the control connection
  std::string input;  // TCP bytes not yet framed
  std::string session;
  bool started = false;
  unsigned first_seq = 0, last_seq = 0;
  unsigned long first_ts = 0;
  Clock::time_point play_sent, first_at;
  std::size_t frames = 0;
  double first_ms = 0, late_ms = 0, early_ms = 0;
  unsigned gaps = 0;
};

// An even UDP port and its socket.
int udp_socket(unsigned &port) {
  while (true) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    int size = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (port % 2 == 0) return fd;
    close(fd);
  }
}

// Sends a request and reads its response head (no body is expected).
std::string request(Client &c, const std::string &text) {
  send(c.control, text.data(), text.size(), MSG_NOSIGNAL);
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    char ch;
    if (recv(c.control, &ch, 1, 0) != 1) std::abort();
    head += ch;
  }
  return head;
}

std::string header(const std::string &head, const std::string &name) {
  const std::size_t at = head.find(name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 2;
  return head.substr(start, head.find_first_of(";\r", start) - start);
}

void take_packet(Client &c, const std::uint8_t *data, std::size_t size, Clock::time_point now) {
  auto parsed = tlx::rtp::parse_packet({data, size});
  if (!parsed) return;
  const unsigned seq = parsed->header.sequence;
  if (!c.started) {
    c.started = true;
    c.first_seq = seq;
    c.first_ts = parsed->header.timestamp;
    c.first_at = now;
    c.first_ms = ms_between(c.play_sent, now);
  } else {
    c.gaps += static_cast<std::uint16_t>(seq - c.last_seq - 1);
    const double due = (static_cast<std::uint32_t>(parsed->header.timestamp - c.first_ts)) * 1000.0 / kRate;
    c.late_ms = std::max(c.late_ms, ms_between(c.first_at, now) - due);
    c.early_ms = std::max(c.early_ms, due - ms_between(c.first_at, now));
  }
  c.last_seq = seq;
  c.frames += parsed->payload_size / 4;
}

// Reads what is there on the client's media socket.
void read_media(Client &c, bool udp) {
  std::uint8_t buffer[65536];
  const ssize_t n = recv(c.media, buffer, sizeof buffer, 0);
  if (n <= 0) return;
  const auto now = Clock::now();
  if (udp) return take_packet(c, buffer, static_cast<std::size_t>(n), now);
  c.input.append(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(n));
  while (!c.input.empty()) {
    if (c.input[0] != '$') {
      // The reply to PLAY, which comes before the packets.
      const std::size_t end = c.input.find("\r\n\r\n");
      if (end == std::string::npos) break;
      c.input.erase(0, end + 4);
      continue;
    }
    if (c.input.size() < 4) break;
    const std::size_t len = static_cast<unsigned char>(c.input[2]) << 8 | static_cast<unsigned char>(c.input[3]);
    if (c.input.size() < 4 + len) break;
    // Channel 0 is RTP; RTCP comes on channel 1.
    if (c.input[1] == 0) take_packet(c, reinterpret_cast<const std::uint8_t *>(c.input.data()) + 4, len, now);
    c.input.erase(0, 4 + len);
  }
}

// Reads what is there for the clients until their last one has its first
// packet: the ones playing already are read meanwhile, so that none of
// their packets waits on the benchmark.
void wait_first_packet(std::vector<Client> &clients, std::size_t playing, bool udp) {
  std::vector<pollfd> fds;
  for (std::size_t i = 0; i < playing; ++i) fds.push_back({clients[i].media, POLLIN, 0});
  while (!clients[playing - 1].started && poll(fds.data(), fds.size(), kPollMs) > 0) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents & POLLIN) read_media(clients[i], udp);
    }
  }
}

void set_up(Client &c, int port, bool udp) {
  c.control = tlx::rtsp::testing::connect_loopback(port);
  if (c.control < 0) std::abort();
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/test";
  std::string transport;
  if (udp) {
    unsigned rtp_port = 0;
    c.media = udp_socket(rtp_port);
    transport = "RTP/AVP;unicast;client_port=" + std::to_string(rtp_port) + "-" + std::to_string(rtp_port + 1);
  } else {
    c.media = c.control;
    transport = "RTP/AVP/TCP;unicast;interleaved=0-1";
  }
  const std::string reply =
      request(c, "SETUP " + url + "/stream=0 RTSP/1.0\r\nCSeq: 1\r\nTransport: " + transport + "\r\n\r\n");
  c.session = header(reply, "Session");
  if (c.session.empty()) std::abort();
}

// Sends PLAY; its reply is read with the packets.
void play(Client &c, int port, int start_s) {
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/test";
  const std::string range = start_s > 0 ? "Range: npt=" + std::to_string(start_s) + "-\r\n" : "";
  const std::string text =
      "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: " + c.session + "\r\n" + range + "\r\n";
  c.play_sent = Clock::now();
  send(c.control, text.data(), text.size(), MSG_NOSIGNAL);
}

std::string make_input() {
  static std::string uri;
  if (!uri.empty()) return uri;
  g_autofree gchar *dir = g_dir_make_tmp("rtsp-bench-XXXXXX", nullptr);
  const std::string path = std::string(dir) + "/in.wav";
  const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(kRate) +
                              ":duration=" + std::to_string(kSeconds) + " -ac 2 -c:a pcm_s16le " + path;
  if (std::system(command.c_str()) != 0) std::abort();
  g_setenv("TLX_PLUGIN_PATH", TLX_BENCH_PLUGIN_DIR, TRUE);
  g_setenv("TLX_REGISTRY", (std::string(dir) + "/registry.bin").c_str(), TRUE);
  g_setenv("TLX_REGISTRY_FORK", "no", TRUE);
  tlx_init(nullptr, nullptr);
  uri = "file://" + path;
  return uri;
}

void BM_Clients(benchmark::State &state) {
  const bool udp = state.range(0) == 1;
  const int start_s = static_cast<int>(state.range(1));
  const std::string uri = make_input();
  double first_ms = 0, late_ms = 0, early_ms = 0;
  unsigned gaps = 0;
  for (auto _ : state) {
    tlx::rtsp::testing::ServerThread server(uri);
    if (!server.attached()) std::abort();
    std::vector<Client> clients(kClients);
    for (Client &c : clients) set_up(c, server.port(), udp);
    // One after the other: each client's first packet before the next plays.
    for (std::size_t i = 0; i < clients.size(); ++i) {
      play(clients[i], server.port(), start_s);
      wait_first_packet(clients, i + 1, udp);
    }
    const std::size_t expected = static_cast<std::size_t>(kRate * (kSeconds - start_s));
    std::vector<pollfd> fds;
    for (Client &c : clients) fds.push_back({c.media, POLLIN, 0});
    auto done = [&] {
      return std::all_of(clients.begin(), clients.end(), [&](const Client &c) { return c.frames >= expected; });
    };
    while (!done() && poll(fds.data(), fds.size(), kPollMs) > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) read_media(clients[i], udp);
      }
    }
    for (Client &c : clients) {
      first_ms = std::max(first_ms, c.first_ms);
      late_ms = std::max(late_ms, c.late_ms);
      gaps += c.gaps;
      early_ms = std::max(early_ms, c.early_ms);
      if (c.frames < expected) state.SkipWithError("a client did not receive the whole stream");
      if (c.media != c.control) close(c.media);
      close(c.control);
    }
  }
  state.counters["first_ms"] = first_ms;
  state.counters["late_ms"] = late_ms;
  state.counters["gaps"] = gaps;
  state.counters["early_ms"] = early_ms;
}

}  // namespace

BENCHMARK(BM_Clients)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
