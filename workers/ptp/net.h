// IPv4 interfaces on which PTP can run, and the event (319) and general
// (320) sockets on each, members of the group 224.0.1.129 on it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <winsock2.h>

#include "error.h"

namespace ptp {

constexpr uint16_t kEventPort = 319;
constexpr uint16_t kGeneralPort = 320;
constexpr uint32_t kPtpMulticastGroup = 0xE0000181;  // 224.0.1.129, host order
constexpr unsigned long kInitialAdapterBufferSize = 16384;
constexpr int kMaxAdapterQueryRetries = 10;

struct Interface {
  std::string name;                              // the adapter name
  std::optional<std::string> friendly_name;      // the user-visible name
  uint32_t index;                                // the system's interface index, never 0
  uint32_t ip_addr;                              // first IPv4 unicast address, host order
  std::optional<std::array<uint8_t, 6>> hw_addr; // when exactly six bytes long
};

// A socket that is closed when it goes.
class UdpSocket {
 public:
  UdpSocket() = default;
  explicit UdpSocket(SOCKET socket) : socket_(socket) {}
  UdpSocket(UdpSocket &&other) noexcept : socket_(other.socket_) { other.socket_ = INVALID_SOCKET; }
  UdpSocket &operator=(UdpSocket &&other) noexcept;
  ~UdpSocket();
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

struct SocketPair {
  UdpSocket event;    // port 319
  UdpSocket general;  // port 320
};

// The usable adapters, in the system's order; skipped ones get a DEBUG record.
Result<std::vector<Interface>> query_interfaces();

// Four decimal numbers 0 to 255 without leading zeros, joined by dots; host order.
std::optional<uint32_t> parse_dotted_quad(std::string_view text);

// Whether any selector equals the name or friendly name, or is the address.
bool interface_selected(const Interface &interface, std::span<const std::string> selectors);

Result<UdpSocket> create_socket(uint16_t port, const Interface &interface, uint32_t ttl);
Status join_multicast_v4(const UdpSocket &socket, const Interface &interface);

std::string dotted_quad(uint32_t address);

}  // namespace ptp
