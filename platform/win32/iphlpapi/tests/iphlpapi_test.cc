// The adapter list: the buffer protocol and the loopback record.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <vector>

#include "iphlpapi.h"

namespace {

constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

TEST(Win32Adapters, ShortBufferReportsTheSizeNeeded) {
  ULONG size = 8;
  // Eight bytes cannot hold even one record, and the size check comes before any write.
  std::vector<BYTE> small(size);
  EXPECT_EQ(GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                 reinterpret_cast<PIP_ADAPTER_ADDRESSES>(small.data()), &size),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  ASSERT_GT(size, 8u);
  // Elements of 8 bytes give the alignment the records need; the extra one covers the remainder,
  // so 100 bytes take 13 elements, or 104 bytes.
  std::vector<uint64_t> buffer(size / 8 + 1);
  EXPECT_EQ(GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                 reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size),
            static_cast<ULONG>(ERROR_SUCCESS));
}

TEST(Win32Adapters, LoopbackIsListedAsSuch) {
  ULONG size = 65536;
  std::vector<uint64_t> buffer(size / 8);
  auto *list = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data());
  ASSERT_EQ(GetAdaptersAddresses(AF_INET, kFlags, nullptr, list, &size), static_cast<ULONG>(ERROR_SUCCESS));
  const IP_ADAPTER_ADDRESSES *loopback = nullptr;
  for (const IP_ADAPTER_ADDRESSES *a = list; a != nullptr; a = a->Next) {
    if (std::strcmp(a->AdapterName, "lo") == 0) loopback = a;
  }
  ASSERT_NE(loopback, nullptr);
  EXPECT_EQ(loopback->IfIndex, if_nametoindex("lo"));
  EXPECT_EQ(loopback->IfType, static_cast<DWORD>(IF_TYPE_SOFTWARE_LOOPBACK));
  // Named as the administrator aliased it, else by its own name; no
  // hardware address, as Windows' loopback adapter.
  ASSERT_NE(loopback->FriendlyName, nullptr);
  EXPECT_NE(loopback->FriendlyName[0], 0);
  EXPECT_EQ(loopback->PhysicalAddressLength, 0u);
  EXPECT_TRUE(loopback->Flags & IP_ADAPTER_IPV4_ENABLED);
  ASSERT_NE(loopback->FirstUnicastAddress, nullptr);
  const auto *address = reinterpret_cast<const sockaddr_in *>(loopback->FirstUnicastAddress->Address.lpSockaddr);
  EXPECT_EQ(address->sin_family, AF_INET);
  EXPECT_EQ(ntohl(address->sin_addr.s_addr), INADDR_LOOPBACK);
}

}  // namespace
