// The adapter list from the system's interface list.
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "iphlpapi.h"

namespace {

struct Adapter {
  std::string name;
  std::u16string friendly_name;
  unsigned index = 0;
  unsigned flags = 0;  // the system's IFF_* flags
  unsigned short hardware_type = 0;
  std::vector<BYTE> hardware_address;
  std::vector<sockaddr_in> addresses;
};

// "eth0:1" is an address label of eth0.
std::string interface_of_label(const char *name) {
  std::string text = name;
  // Without a colon, find gives npos and substr keeps the whole name; "eth0:1" gives "eth0".
  return text.substr(0, text.find(':'));
}

// Every Windows adapter has a friendly name: here the alias the administrator
// set, else the interface name. Anything beyond ASCII is kept as Latin-1 code
// points rather than guessed at.
std::u16string read_friendly_name(const std::string &name) {
  std::ifstream file("/sys/class/net/" + name + "/ifalias");
  std::string alias;
  std::getline(file, alias);
  std::u16string wide;
  for (unsigned char c : alias.empty() ? name : alias) wide.push_back(c);
  return wide;
}

// Finds the adapter by name or appends a new one. The reference points into the vector, so it
// holds only until the next call, whose push_back may move the elements.
Adapter &adapter_named(std::vector<Adapter> &adapters, const std::string &name) {
  for (Adapter &adapter : adapters) {
    if (adapter.name == name) return adapter;
  }
  Adapter adapter;
  adapter.name = name;
  adapters.push_back(std::move(adapter));
  return adapters.back();
}

bool collect_adapters(std::vector<Adapter> &adapters) {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) < 0) return false;
  for (ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    Adapter &adapter = adapter_named(adapters, interface_of_label(entry->ifa_name));
    if (entry->ifa_addr == nullptr) continue;
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
      adapter.flags = entry->ifa_flags;
      adapter.hardware_type = link->sll_hatype;
      size_t length = std::min<size_t>(link->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH);
      adapter.hardware_address.assign(link->sll_addr, link->sll_addr + length);
    } else if (entry->ifa_addr->sa_family == AF_INET) {
      adapter.flags |= entry->ifa_flags;
      adapter.addresses.push_back(*reinterpret_cast<const sockaddr_in *>(entry->ifa_addr));
    }
  }
  freeifaddrs(list);
  for (Adapter &adapter : adapters) {
    adapter.index = if_nametoindex(adapter.name.c_str());
    adapter.friendly_name = read_friendly_name(adapter.name);
    // Windows' loopback adapter has no hardware address.
    if (adapter.flags & IFF_LOOPBACK) adapter.hardware_address.clear();
  }
  std::erase_if(adapters, [](const Adapter &adapter) { return adapter.index == 0; });
  std::sort(adapters.begin(), adapters.end(),
            [](const Adapter &a, const Adapter &b) { return a.index < b.index; });
  return true;
}

// Rounds up to a multiple of 8: 13 becomes 20 & ~7 = 16, and 16 stays 16. Every piece thus starts
// 8-aligned if the buffer does.
constexpr size_t align(size_t size) { return (size + 7) & ~size_t{7}; }

size_t record_size(const Adapter &adapter) {
  size_t size = align(sizeof(IP_ADAPTER_ADDRESSES)) + align(adapter.name.size() + 1);
  size += align((adapter.friendly_name.size() + 1) * sizeof(WCHAR));
  size += adapter.addresses.size() *
          (align(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + align(sizeof(sockaddr_in)));
  return size;
}

// Places one record and what it points to at cursor; returns the end.
BYTE *place_record(const Adapter &adapter, BYTE *cursor, IP_ADAPTER_ADDRESSES **out) {
  auto *record = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(cursor);
  std::memset(record, 0, sizeof *record);
  cursor += align(sizeof *record);
  record->Length = sizeof *record;
  record->IfIndex = adapter.index;
  record->AdapterName = reinterpret_cast<char *>(cursor);
  std::memcpy(cursor, adapter.name.c_str(), adapter.name.size() + 1);
  cursor += align(adapter.name.size() + 1);
  record->FriendlyName = reinterpret_cast<WCHAR *>(cursor);
  std::memcpy(cursor, adapter.friendly_name.c_str(), (adapter.friendly_name.size() + 1) * sizeof(WCHAR));
  cursor += align((adapter.friendly_name.size() + 1) * sizeof(WCHAR));
  std::copy(adapter.hardware_address.begin(), adapter.hardware_address.end(),
            record->PhysicalAddress);
  record->PhysicalAddressLength = static_cast<ULONG>(adapter.hardware_address.size());
  // A loopback interface carries multicast within the machine whatever its
  // flags say, as Windows' loopback adapter does.
  if (!(adapter.flags & (IFF_MULTICAST | IFF_LOOPBACK))) record->Flags |= IP_ADAPTER_NO_MULTICAST;
  if (!adapter.addresses.empty()) record->Flags |= IP_ADAPTER_IPV4_ENABLED;
  record->IfType = (adapter.flags & IFF_LOOPBACK)              ? IF_TYPE_SOFTWARE_LOOPBACK
                   : adapter.hardware_type == ARPHRD_ETHER ? IF_TYPE_ETHERNET_CSMACD
                                                               : IF_TYPE_OTHER;
  bool running = (adapter.flags & IFF_UP) && (adapter.flags & IFF_RUNNING);
  record->OperStatus = running ? IfOperStatusUp : IfOperStatusDown;
  PIP_ADAPTER_UNICAST_ADDRESS *link = &record->FirstUnicastAddress;
  for (const sockaddr_in &address : adapter.addresses) {
    auto *unicast = reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS *>(cursor);
    cursor += align(sizeof *unicast);
    std::memcpy(cursor, &address, sizeof address);
    unicast->Next = nullptr;
    unicast->Address.lpSockaddr = reinterpret_cast<sockaddr *>(cursor);
    unicast->Address.iSockaddrLength = sizeof address;
    cursor += align(sizeof address);
    *link = unicast;
    link = &unicast->Next;
  }
  *out = record;
  return cursor;
}

}  // namespace

extern "C" ULONG GetAdaptersAddresses(ULONG family, ULONG flags, PVOID, PIP_ADAPTER_ADDRESSES addresses,
                                      PULONG size) {
  if (size == nullptr || family != AF_INET) return ERROR_INVALID_PARAMETER;
  std::vector<Adapter> adapters;
  if (!collect_adapters(adapters)) return static_cast<ULONG>(errno);
  // Clearing the addresses also means that no record gets IP_ADAPTER_IPV4_ENABLED.
  if (flags & GAA_FLAG_SKIP_UNICAST) {
    for (Adapter &adapter : adapters) adapter.addresses.clear();
  }
  size_t needed = 0;
  for (const Adapter &adapter : adapters) needed += record_size(adapter);
  // A null buffer serves as a size query; a buffer of exactly the needed size is accepted.
  if (addresses == nullptr || needed > *size) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  auto *cursor = reinterpret_cast<BYTE *>(addresses);
  // The first record needs no link, since it lies at the start of the caller's buffer.
  IP_ADAPTER_ADDRESSES **link = nullptr;
  for (const Adapter &adapter : adapters) {
    IP_ADAPTER_ADDRESSES *record = nullptr;
    cursor = place_record(adapter, cursor, &record);
    if (link != nullptr) *link = record;
    link = &record->Next;
  }
  // With no adapters nothing was written, so the buffer must not be read as a list.
  return adapters.empty() ? ERROR_NO_DATA : ERROR_SUCCESS;
}
