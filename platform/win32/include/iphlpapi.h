// The IP helper's adapter list, built from the system's network interfaces.
//
// One IP_ADAPTER_ADDRESSES record per interface, in interface index order:
// AdapterName is the interface name, FriendlyName its alias when one is set
// (else the interface name again), IfIndex its index, PhysicalAddress its
// link-layer address (none for loopback).
// Flags has IP_ADAPTER_NO_MULTICAST when the interface cannot do multicast
// (never for loopback, which carries it within the machine)
// and IP_ADAPTER_IPV4_ENABLED when it has an IPv4 address; IfType is
// IF_TYPE_SOFTWARE_LOOPBACK for a loopback interface; OperStatus is
// IfOperStatusUp when the interface is up and its link is running.
// The unicast list holds the IPv4 addresses (for AF_INET), primary first.
#pragma once

#include "winsock2.h"

#define GAA_FLAG_SKIP_UNICAST 0x0001
#define GAA_FLAG_SKIP_ANYCAST 0x0002
#define GAA_FLAG_SKIP_MULTICAST 0x0004
#define GAA_FLAG_SKIP_DNS_SERVER 0x0008

#define IP_ADAPTER_DDNS_ENABLED 0x0001
#define IP_ADAPTER_RECEIVE_ONLY 0x0008
#define IP_ADAPTER_NO_MULTICAST 0x0010
#define IP_ADAPTER_IPV4_ENABLED 0x0080

#define IF_TYPE_OTHER 1
#define IF_TYPE_ETHERNET_CSMACD 6
#define IF_TYPE_SOFTWARE_LOOPBACK 24

#define MAX_ADAPTER_ADDRESS_LENGTH 8

typedef enum {
  IfOperStatusUp = 1,
  IfOperStatusDown = 2,
} IF_OPER_STATUS;

typedef struct _SOCKET_ADDRESS {
  struct sockaddr *lpSockaddr;
  int iSockaddrLength;
} SOCKET_ADDRESS;

typedef struct _IP_ADAPTER_UNICAST_ADDRESS {
  struct _IP_ADAPTER_UNICAST_ADDRESS *Next;
  SOCKET_ADDRESS Address;
} IP_ADAPTER_UNICAST_ADDRESS, *PIP_ADAPTER_UNICAST_ADDRESS;

typedef struct _IP_ADAPTER_ADDRESSES {
  ULONG Length;
  DWORD IfIndex;
  struct _IP_ADAPTER_ADDRESSES *Next;
  PCHAR AdapterName;
  PIP_ADAPTER_UNICAST_ADDRESS FirstUnicastAddress;
  PWCHAR FriendlyName;
  BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
  ULONG PhysicalAddressLength;
  ULONG Flags;
  DWORD IfType;
  IF_OPER_STATUS OperStatus;
} IP_ADAPTER_ADDRESSES, *PIP_ADAPTER_ADDRESSES;

#ifdef __cplusplus
extern "C" {
#endif

// Fills the caller's buffer with the list. When it is too small, *size
// becomes the size needed and the result is ERROR_BUFFER_OVERFLOW; other
// failures return the system error code.
ULONG GetAdaptersAddresses(ULONG family, ULONG flags, PVOID reserved,
                           PIP_ADAPTER_ADDRESSES addresses, PULONG size);

#ifdef __cplusplus
}
#endif
