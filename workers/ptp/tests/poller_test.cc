// The poller and the relay loop over loopback sockets and pipes: which
// socket a wait reports, and that a flood on one socket does not keep the
// others waiting.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel_object.h"
#include "poller.h"
#include "clock_id.h"
#include "relay_loop.h"

namespace ptp {
namespace {

// Runs a Poller and the relay loop against real loopback UDP sockets, with two pipes standing in
// for standard input and output. The fixture hands the sockets and one end of each pipe to the
// Poller and keeps the other ends, so a test can feed input, send datagrams from a separate
// socket, and read back what was relayed. A test calls make_poller before anything else, because
// sends look up the addresses it records. Two tests step the poller by hand; the last runs the
// whole loop on a thread.
constexpr uint64_t kIdentity = 0x0011223344556677;

// A non-blocking UDP socket on 127.0.0.1, as the relay makes them.
UdpSocket loopback_socket(sockaddr_in *address) {
  UdpSocket socket(WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(socket.get(), reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
  socklen_t length = sizeof local;
  // The port was bound as 0, so the kernel chose a free one; reading the address back is what lets
  // senders reach this socket.
  getsockname(static_cast<int>(socket.get()), reinterpret_cast<sockaddr *>(&local), &length);
  u_long on = 1;
  ioctlsocket(socket.get(), FIONBIO, &on);
  *address = local;
  return socket;
}

// A 44-byte PTP message, zero except for the version, the length in bytes 2 and 3, and the
// big-endian sequence id at offset 30. Sequence id 1000 is 0x03E8, stored as 0x03 then 0xE8.
std::vector<uint8_t> sync_message(uint16_t sequence_id) {
  std::vector<uint8_t> bytes(44, 0);
  bytes[1] = 2;
  bytes[3] = 44;
  bytes[30] = static_cast<uint8_t>(sequence_id >> 8);
  bytes[31] = static_cast<uint8_t>(sequence_id);
  return bytes;
}

class PtpLoopbackRelay : public testing::Test {
 protected:
  // n interfaces, each an (event, general) pair of loopback sockets.
  void make_poller(size_t interfaces) {
    std::vector<SocketPair> sockets;
    for (size_t i = 0; i < interfaces; ++i) {
      SocketPair pair;
      // Event before general, interface by interface, keeps addresses_ in wait order: the general
      // socket of interface 1 lands at index 3. The pointer is used only during the call, so later
      // growth of the vector does no harm.
      addresses_.emplace_back();
      pair.event = loopback_socket(&addresses_.back());
      addresses_.emplace_back();
      pair.general = loopback_socket(&addresses_.back());
      sockets.push_back(std::move(pair));
    }
    int input[2], output[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    parent_input_ = input[1];
    parent_output_ = output[0];
    Result<std::unique_ptr<StdinReader>> reader = StdinReader::create(win32::handle_for_descriptor(input[0]), true);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    Result<std::unique_ptr<Poller>> poller = Poller::from_handles(
        std::move(sockets), std::move(reader.value()), StdoutWriter(win32::handle_for_descriptor(output[1]), true));
    ASSERT_TRUE(poller.ok()) << poller.error().text();
    poller_ = std::move(poller.value());
  }

  void TearDown() override {
    poller_.reset();
    // A test that closes the input early sets the descriptor to -1, which keeps it from being
    // closed twice here.
    if (parent_input_ >= 0) close(parent_input_);
    if (parent_output_ >= 0) close(parent_output_);
  }

  // Sends to the socket at wait index 2 * interface + kind.
  void send_to(size_t wait_index, const std::vector<uint8_t> &bytes) {
    ASSERT_EQ(sender_.send_to(bytes, addresses_[wait_index]), static_cast<int>(bytes.size()));
  }

  // The next count records the relay writes: (type, interface, sequence id).
  std::vector<std::tuple<int, int, int>> read_records(size_t count) {
    std::vector<std::tuple<int, int, int>> out;
    for (size_t i = 0; i < count; ++i) {
      unsigned char header[3];
      if (!read_exactly(header, 3)) break;
      std::vector<unsigned char> body(static_cast<size_t>(header[0] << 8 | header[1]));
      if (!read_exactly(body.data(), body.size())) break;
      // The body holds one interface byte and an eight-byte time before the datagram, hence the 9
      // added to the message offsets 30 and 31.
      out.emplace_back(header[2], body[0], body[9 + 30] << 8 | body[9 + 31]);
    }
    return out;
  }

  // A pipe may deliver a record in pieces, so this loops until count bytes are in. End of file and
  // a read error both give false.
  bool read_exactly(unsigned char *buffer, size_t count) {
    for (size_t got = 0; got < count;) {
      ssize_t n = read(parent_output_, buffer + got, count - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  struct Sender {
    UdpSocket socket;
    Sender() {
      sockaddr_in unused;
      socket = loopback_socket(&unused);
    }
    int send_to(const std::vector<uint8_t> &bytes, const sockaddr_in &to) const {
      return sendto(socket.get(), reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()), 0,
                    reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
  };

  Sender sender_;
  std::vector<sockaddr_in> addresses_;
  std::unique_ptr<Poller> poller_;
  int parent_input_ = -1;
  int parent_output_ = -1;
};

TEST_F(PtpLoopbackRelay, LowestReadyIndexWinsAndTheInputComesLast) {
  make_poller(2);
  ASSERT_EQ(write(parent_input_, "\x00", 1), 1);
  // The sends run opposite to the expected order, so a poller that reported by arrival would fail.
  send_to(3, sync_message(1));  // interface 1, general socket
  send_to(0, sync_message(2));  // interface 0, event socket
  struct Expected {
    size_t interface;
    SocketType type;
  } order[] = {{0, SocketType::kEventSocket}, {1, SocketType::kGeneralSocket}};
  char buffer[64];
  for (const Expected &expected : order) {
    Result<PollResult> ready = poller_->poll();
    ASSERT_TRUE(ready.ok()) << ready.error().text();
    ASSERT_TRUE(ready.value().socket);
    EXPECT_EQ(ready.value().socket->interface, expected.interface);
    EXPECT_EQ(ready.value().socket->type, expected.type);
    // Taking the datagram off the queue leaves this socket no longer readable; otherwise the next
    // poll would report it again.
    EXPECT_EQ(recvfrom(ready.value().socket->socket, buffer, static_cast<int>(sizeof buffer), 0, nullptr, nullptr), 44);
  }
  Result<PollResult> ready = poller_->poll();
  ASSERT_TRUE(ready.ok());
  EXPECT_TRUE(ready.value().input_ready);
  EXPECT_FALSE(ready.value().socket);
  // The reader thread read one byte ahead; the rest is read directly.
  ASSERT_EQ(write(parent_input_, "\x05\x07", 2), 2);
  uint8_t header[3];
  ASSERT_TRUE(poller_->input().read_exact(header).ok());
  EXPECT_EQ(std::vector<uint8_t>(header, header + 3), (std::vector<uint8_t>{0, 5, 7}));
}

// A socket error reported with the wake-up names the socket it came from.
TEST_F(PtpLoopbackRelay, AnErrorOnASocketNamesItsKindAndInterface) {
  make_poller(2);
  // A port nobody listens on: the refusal comes back as the socket's error.
  sockaddr_in closed;
  { UdpSocket gone = loopback_socket(&closed); }
  const UdpSocket &general = poller_->sockets(1).general;
  // Linux reports a refused datagram only to a connected UDP socket, so without this connect no
  // error would arrive.
  ASSERT_EQ(connect(static_cast<int>(general.get()), reinterpret_cast<sockaddr *>(&closed), sizeof closed), 0);
  std::vector<uint8_t> bytes = sync_message(1);
  ASSERT_EQ(send(static_cast<int>(general.get()), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  Result<PollResult> ready = poller_->poll();
  ASSERT_FALSE(ready.ok());
  EXPECT_EQ(ready.error().text(),
            "Error on general socket for interface 1 while waiting for events\n\nCaused by:\n\n"
            "  Connection refused (os error 111)\n");
  // The error was taken with the report: the next wake-up is the input's.
  close(parent_input_);
  parent_input_ = -1;
  // End of file on the input pipe counts as ready input, just as a byte does.
  ready = poller_->poll();
  ASSERT_TRUE(ready.ok()) << ready.error().text();
  EXPECT_TRUE(ready.value().input_ready);
}

TEST_F(PtpLoopbackRelay, AFloodOnOneSocketLetsTheOthersThrough) {
  make_poller(2);
  constexpr int kFlood = 150;
  // The whole flood is queued before the loop starts, and the other interface's message goes in
  // behind it. The flood must stay longer than kMaxDatagramsPerDrain for the position check below
  // to mean anything.
  for (int i = 0; i < kFlood; ++i) send_to(0, sync_message(static_cast<uint16_t>(i)));
  send_to(2, sync_message(1000));  // interface 1, event socket
  std::thread relay([&] {
    Error end = run_relay_loop(*poller_, clock_id_from_u64(kIdentity));
    // The loop returns an error even when its input simply ends, so the closed pipe shows up as a
    // failed header read.
    EXPECT_EQ(end.text(), "Failed reading packet header from stdin\n\nCaused by:\n\n  failed to fill whole buffer\n");
  });
  // Reading all 151 records before closing the input ensures the loop has relayed everything by
  // the time it is told to end.
  std::vector<std::tuple<int, int, int>> written = read_records(kFlood + 1);
  close(parent_input_);  // ends the loop
  parent_input_ = -1;
  // The thread uses poller_, which TearDown destroys, so it has to finish first.
  relay.join();
  ASSERT_EQ(written.size(), static_cast<size_t>(kFlood + 1));
  size_t position = 0;
  while (position < written.size() && std::get<1>(written[position]) != 1) ++position;
  // One full drain of interface 0 comes first, then the waiting message, ahead of the rest of the
  // flood.
  EXPECT_EQ(position, static_cast<size_t>(kMaxDatagramsPerDrain));
  EXPECT_EQ(written[position], std::make_tuple(0, 1, 1000));
}

}  // namespace
}  // namespace ptp
