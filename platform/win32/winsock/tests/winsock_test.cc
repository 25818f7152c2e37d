// Datagram sockets behave as Windows Sockets do where the tools rely on it.
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>

#include "windows.h"
#include "winsock2.h"
#include "ws2tcpip.h"

namespace {

// Drives the Windows socket calls over real UDP sockets on the machine's own interfaces and checks
// both the return value and the last error. Each test owns its sockets through this wrapper, which
// opens one on construction and closes it on destruction, so a failed assertion that leaves the
// test early still releases them. A receiver is bound first, and the address that binding yields
// is what a sender aims at. The event tests then alternate waiting, enumerating and receiving,
// because the order of those three calls decides whether the event is set.
class Socket {
 public:
  Socket() : socket_(WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)) {}
  ~Socket() { closesocket(socket_); }
  SOCKET get() const { return socket_; }

  // Binds to 127.0.0.1 on a port of the system's choosing, returned.
  sockaddr_in bind_loopback() const {
    // The port stays zero from the initialiser, which asks the system to pick a free one;
    // getsockname then overwrites the address with the port actually given.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(static_cast<int>(socket_), reinterpret_cast<sockaddr *>(&address), &length);
    return address;
  }

  int send_to(const std::string &bytes, const sockaddr_in &to) const {
    return sendto(socket_, bytes.data(), static_cast<int>(bytes.size()), 0,
                  reinterpret_cast<const sockaddr *>(&to), sizeof to);
  }

 private:
  SOCKET socket_;
};

int set_dword(const Socket &socket, int name, DWORD value) {
  return setsockopt(socket.get(), IPPROTO_IP, name, reinterpret_cast<const char *>(&value), sizeof value);
}

// Writes an interface index as an address in network order, so index 1 becomes 0.0.0.1.
in_addr index_form(unsigned index) { return in_addr{htonl(index)}; }

TEST(Win32Winsock, OversizedDatagramIsReportedAndConsumed) {
  Socket receiver, sender;
  sockaddr_in address = receiver.bind_loopback();
  // 9000 bytes exceed the 8192-byte buffer below, so the first receive must fail. The four bytes
  // sent after it show that the unread tail is dropped instead of being returned by the second
  // receive.
  ASSERT_EQ(sender.send_to(std::string(9000, 'x'), address), 9000);
  ASSERT_EQ(sender.send_to("next", address), 4);
  char buffer[8192];
  sockaddr_in from{};
  int from_length = sizeof from;
  EXPECT_EQ(recvfrom(receiver.get(), buffer, static_cast<int>(sizeof buffer), 0, reinterpret_cast<sockaddr *>(&from),
                     &from_length),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(recvfrom(receiver.get(), buffer, static_cast<int>(sizeof buffer), 0, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(buffer, 4), "next");
}

TEST(Win32Winsock, NonBlockingReceiveWouldBlock) {
  Socket receiver;
  receiver.bind_loopback();
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(receiver.get(), FIONBIO, &on), 0);
  char buffer[16];
  EXPECT_EQ(recvfrom(receiver.get(), buffer, static_cast<int>(sizeof buffer), 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST(Win32Winsock, SelectingEventsMakesTheSocketNonBlocking) {
  Socket receiver;
  receiver.bind_loopback();
  // No FIONBIO call is made here: selecting the event alone has to keep the receive below from
  // blocking on an empty socket.
  WSAEVENT event = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(receiver.get(), event, FD_READ), 0);
  char buffer[16];
  EXPECT_EQ(recvfrom(receiver.get(), buffer, static_cast<int>(sizeof buffer), 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  WSACloseEvent(event);
}

// The event's set state for FD_READ follows Windows' recording: once taken,
// it comes back only after a receive call, and then only while data waits.
TEST(Win32Winsock, ReadEventsAreRecordedAgainOnlyAfterAReceive) {
  Socket receiver, sender;
  sockaddr_in address = receiver.bind_loopback();
  WSAEVENT event = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(receiver.get(), event, FD_READ), 0);
  ASSERT_EQ(sender.send_to("one", address), 3);
  // Two datagrams are queued so that one is still waiting after the first receive, which is the
  // case that must set the event again.
  ASSERT_EQ(sender.send_to("two", address), 3);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  WSANETWORKEVENTS happened{};
  ASSERT_EQ(WSAEnumNetworkEvents(receiver.get(), event, &happened), 0);
  EXPECT_TRUE(happened.lNetworkEvents & FD_READ);
  // "two" and "one" are both still queued here, so only the enumeration above can have cleared the
  // event.
  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT) << "taken, and no receive since";
  ASSERT_EQ(WSAEnumNetworkEvents(receiver.get(), event, &happened), 0);
  EXPECT_FALSE(happened.lNetworkEvents & FD_READ);
  char buffer[16];
  ASSERT_EQ(recvfrom(receiver.get(), buffer, static_cast<int>(sizeof buffer), 0, nullptr, nullptr), 3);
  // A zero timeout is enough: "two" was queued before the receive, so the event must be set as
  // soon as that call returns.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "a datagram still waits";
  ASSERT_EQ(WSAEnumNetworkEvents(receiver.get(), event, &happened), 0);
  // This receive enables recording again as well, but it empties the queue, so the event stays
  // unset.
  ASSERT_EQ(recvfrom(receiver.get(), buffer, static_cast<int>(sizeof buffer), 0, nullptr, nullptr), 3);
  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT) << "nothing waits";
  WSACloseEvent(event);
}

// Covers both sides of the limit, 255 and 256. 0xFFFFFFFF would be -1 as an int, so it shows that
// the range is checked before the value is converted.
TEST(Win32Winsock, TimeToLiveAbove255IsRefused) {
  Socket socket;
  struct Case {
    int name;
    DWORD value;
    bool accepted;
  } cases[] = {
      {IP_TTL, 1, true},          {IP_TTL, 255, true},           {IP_TTL, 256, false},
      {IP_TTL, 0xFFFFFFFF, false}, {IP_MULTICAST_TTL, 0, true},  {IP_MULTICAST_TTL, 255, true},
      {IP_MULTICAST_TTL, 256, false},
  };
  for (const Case &c : cases) {
    int result = set_dword(socket, c.name, c.value);
    EXPECT_EQ(result == 0, c.accepted) << "option " << c.name << " value " << c.value;
    // The last error is compared only after a refusal, since a successful call leaves the earlier
    // value in place.
    if (!c.accepted) {
      EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    }
  }
}

TEST(Win32Winsock, InterfaceIndexFormSelectsTheInterface) {
  unsigned loopback = if_nametoindex("lo");
  ASSERT_NE(loopback, 0u);
  Socket receiver, sender;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(bind(receiver.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(static_cast<int>(receiver.get()), reinterpret_cast<sockaddr *>(&address), &length);

  ip_mreq membership{};
  inet_pton(AF_INET, "239.255.77.1", &membership.imr_multiaddr);
  membership.imr_interface = index_form(loopback);
  ASSERT_EQ(setsockopt(receiver.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP,
                       reinterpret_cast<const char *>(&membership), sizeof membership),
            0);
  // The sender needs its own choice of interface; otherwise routing would decide where the group's
  // datagram leaves, and it might not be the interface the receiver joined on.
  in_addr interface = index_form(loopback);
  ASSERT_EQ(setsockopt(sender.get(), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char *>(&interface),
                       sizeof interface),
            0);
  // An index that names no interface is refused.
  in_addr missing = index_form(0xFFFFFF);
  EXPECT_EQ(setsockopt(sender.get(), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char *>(&missing),
                       sizeof missing),
            SOCKET_ERROR);

  WSAEVENT event = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(receiver.get(), event, FD_READ), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // Keeps the family and the port the receiver was given, and replaces only the address with the
  // group's.
  sockaddr_in group = address;
  group.sin_addr = membership.imr_multiaddr;
  ASSERT_EQ(sender.send_to("ping", group), 4);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  // Needs no initialiser, because the enumeration clears the structure before filling it.
  WSANETWORKEVENTS events;
  ASSERT_EQ(WSAEnumNetworkEvents(receiver.get(), event, &events), 0);
  EXPECT_EQ(events.lNetworkEvents & FD_READ, FD_READ);
  EXPECT_EQ(events.iErrorCode[FD_READ_BIT], 0);
  char buffer[16];
  EXPECT_EQ(recvfrom(receiver.get(), buffer, static_cast<int>(sizeof buffer), 0, nullptr, nullptr), 4);
  // Drained: the event is no longer signalled.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  WSACloseEvent(event);
}

}  // namespace
