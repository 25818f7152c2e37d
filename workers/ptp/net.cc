#include "net.h"

#include <memory>

#include <windows.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// The COM headers iphlpapi.h brings in define "interface" as a macro.
#undef interface

#include "log.h"

namespace ptp {

namespace {

// Unicast addresses are not skipped, since first_ipv4_address reads them.
constexpr ULONG kAdapterQueryFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

// Frees from the same process heap that heap_buffer allocates from; the two must stay paired.
struct HeapFreer {
  void operator()(void *memory) const { HeapFree(GetProcessHeap(), 0, memory); }
};
using HeapBuffer = std::unique_ptr<IP_ADAPTER_ADDRESSES, HeapFreer>;

HeapBuffer heap_buffer(ULONG size) {
  return HeapBuffer(static_cast<IP_ADAPTER_ADDRESSES *>(HeapAlloc(GetProcessHeap(), 0, size)));
}

// The adapter list in a heap buffer, grown as the system asks.
Result<HeapBuffer> read_adapter_list() {
  ULONG size = kInitialAdapterBufferSize;
  // On overflow the system writes the size it needs into size, so the next round allocates enough
  // unless the list has grown meanwhile. The first call is not a retry, hence the <= in the bound.
  // Running out of rounds and a failed allocation end in the same error.
  for (int call = 0; call <= kMaxAdapterQueryRetries; ++call) {
    HeapBuffer buffer = heap_buffer(size);
    if (buffer == nullptr) break;
    ULONG result = GetAdaptersAddresses(AF_INET, kAdapterQueryFlags, nullptr, buffer.get(), &size);
    if (result == ERROR_SUCCESS) return buffer;
    if (result != ERROR_BUFFER_OVERFLOW) return Error::system(result);
  }
  return Error("out of memory");
}

// Why an adapter cannot carry PTP, or nullptr when it can.
const char *skip_reason(const IP_ADAPTER_ADDRESSES &adapter) {
  // The texts are format strings with one placeholder, which query_interfaces fills with the
  // adapter name. The first test that applies decides which reason is logged.
  if (adapter.Flags & IP_ADAPTER_RECEIVE_ONLY) return "Interface {} is receive-only interface";
  if (adapter.Flags & IP_ADAPTER_NO_MULTICAST) return "Interface {} does not support multicast";
  if (!(adapter.Flags & IP_ADAPTER_IPV4_ENABLED)) return "Interface {} has no IPv4 address";
  if (adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK) return "Interface {} is loopback interface";
  if (adapter.OperStatus != IfOperStatusUp) return "Interface {} is not up";
  if (adapter.IfIndex == 0) return "Interface {} has no valid interface index";
  return nullptr;
}

std::optional<uint32_t> first_ipv4_address(const IP_ADAPTER_ADDRESSES &adapter) {
  for (auto *unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
    const sockaddr *address = unicast->Address.lpSockaddr;
    if (address != nullptr && address->sa_family == AF_INET) {
      return ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
    }
  }
  return std::nullopt;
}

std::optional<std::string> friendly_name_of(const IP_ADAPTER_ADDRESSES &adapter) {
  if (adapter.FriendlyName == nullptr) return std::nullopt;
  return narrow(reinterpret_cast<const char16_t *>(adapter.FriendlyName));
}

Status set_dword_option(const UdpSocket &socket, int level, int name, DWORD value) {
  if (setsockopt(socket.get(), level, name, reinterpret_cast<const char *>(&value), sizeof value) != 0) {
    return Error::last_socket_error();
  }
  return success();
}

Result<UdpSocket> bound_socket(uint16_t port) {
  SOCKET raw = WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (raw == INVALID_SOCKET) return Error::last_socket_error();
  // Ownership passes to the wrapper at once, so the returns below close the socket.
  UdpSocket socket(raw);
  // Must precede bind to have effect. Each interface gets its own socket on the same port and
  // wildcard address, which needs address reuse. A failure is only logged, as bind may still
  // succeed.
  if (!set_dword_option(socket, SOL_SOCKET, SO_REUSEADDR, 1).ok()) {
    PTP_WARNING(kModuleNet, "Failed to set SO_REUSEADDR on socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    return Error::last_socket_error();
  }
  return socket;
}

Status make_non_blocking(const UdpSocket &socket) {
  u_long on = 1;
  if (ioctlsocket(socket.get(), FIONBIO, &on) != 0) return Error::last_socket_error();
  return success();
}

// The interface as 0.0.0.n, which names it by index.
in_addr index_form(const Interface &interface) {
  in_addr address{};
  address.s_addr = htonl(interface.index);
  return address;
}

}  // namespace

UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept {
  if (this != &other) {
    // The handle held so far is closed before the other is taken over, and the source is emptied
    // so that its destructor does not close the moved handle. The self test keeps an assignment to
    // itself from closing a live socket.
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = other.socket_;
    other.socket_ = INVALID_SOCKET;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

std::string dotted_quad(uint32_t address) {
  return format_text("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

Result<std::vector<Interface>> query_interfaces() {
  Result<HeapBuffer> list = context(read_adapter_list(), "Failed getting adapter addresses");
  if (!list.ok()) return list.take_error();
  std::vector<Interface> interfaces;
  for (const IP_ADAPTER_ADDRESSES *adapter = list.value().get(); adapter != nullptr; adapter = adapter->Next) {
    std::string name = adapter->AdapterName != nullptr ? adapter->AdapterName : "";
    if (const char *reason = skip_reason(*adapter)) {
      PTP_DEBUG(kModuleNet, reason, name);
      continue;
    }
    // The adapter flag only says that IPv4 is enabled; an adapter may still have no address
    // assigned, so this is tested separately.
    std::optional<uint32_t> address = first_ipv4_address(*adapter);
    if (!address) {
      PTP_DEBUG(kModuleNet, "Interface {} has no IPv4 address", name);
      continue;
    }
    Interface interface{name, friendly_name_of(*adapter), adapter->IfIndex, *address, std::nullopt};
    // A hardware address of another length is left out, since a clock identity is built from
    // exactly six bytes. The interface itself is still kept.
    if (adapter->PhysicalAddressLength == 6) {
      std::array<uint8_t, 6> mac;
      std::copy(adapter->PhysicalAddress, adapter->PhysicalAddress + 6, mac.begin());
      interface.hw_addr = mac;
    }
    interfaces.push_back(std::move(interface));
  }
  return interfaces;
}

std::optional<uint32_t> parse_dotted_quad(std::string_view text) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    // The first three parts end at a dot and the last takes all that remains, so "1.2.3.4.5" fails
    // on the dot within "4.5". At most three digits are let through, which keeps value at 999 or
    // less before the range test.
    size_t end = part < 3 ? text.find('.') : text.size();
    if (end == std::string_view::npos || end == 0 || end > 3) return std::nullopt;
    std::string_view number = text.substr(0, end);
    // A leading zero is refused, so "010" is neither read as 10 nor as octal; a single "0" is
    // fine.
    if (number.size() > 1 && number[0] == '0') return std::nullopt;
    unsigned value = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    address = address << 8 | value;
    text.remove_prefix(part < 3 ? end + 1 : end);
  }
  return address;
}

// One matching selector is enough. Names must match exactly, including case, and a selector that
// is no dotted quad simply fails the address test.
bool interface_selected(const Interface &interface, std::span<const std::string> selectors) {
  for (const std::string &selector : selectors) {
    if (selector == interface.name) return true;
    if (interface.friendly_name && selector == *interface.friendly_name) return true;
    std::optional<uint32_t> address = parse_dotted_quad(selector);
    if (address && *address == interface.ip_addr) return true;
  }
  return false;
}

Result<UdpSocket> create_socket(uint16_t port, const Interface &, uint32_t ttl) {
  static const bool kStarted = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)kStarted;  // a failed start shows as a failure to make the socket
  Result<UdpSocket> socket =
      context_with(bound_socket(port), [&] { return format_text("Failed to bind socket to port {}", port); });
  if (!socket.ok()) return socket;
  Status status = context(make_non_blocking(socket.value()), "Failed setting socket non-blocking");
  if (!status.ok()) return status.take_error();
  status = context(set_dword_option(socket.value(), IPPROTO_IP, IP_TTL, ttl), "Failed setting TTL on socket");
  if (!status.ok()) return status.take_error();
  status = context(set_dword_option(socket.value(), IPPROTO_IP, IP_MULTICAST_TTL, ttl),
                   "Failed to set multicast TTL on socket");
  if (!status.ok()) return status.take_error();
  return socket;
}

Status join_multicast_v4(const UdpSocket &socket, const Interface &interface) {
  ip_mreq membership{};
  membership.imr_multiaddr.s_addr = htonl(kPtpMulticastGroup);
  membership.imr_interface = index_form(interface);
  auto failure = [&] {
    return Error(format_text("Failed joining multicast group for interface {}", interface.name),
                 Error::last_socket_error());
  };
  if (setsockopt(socket.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char *>(&membership),
                 sizeof membership) != 0) {
    return failure();
  }
  // Membership governs only what is received. The interface for outgoing multicast is a separate
  // option, without which the system would choose one by itself.
  in_addr outgoing = index_form(interface);
  if (setsockopt(socket.get(), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char *>(&outgoing),
                 sizeof outgoing) != 0) {
    return failure();
  }
  return success();
}

}  // namespace ptp
