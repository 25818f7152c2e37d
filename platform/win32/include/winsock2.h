// Windows Sockets 2 over the POSIX socket layer.
//
// Addresses, option names and address families are the system's own (the
// numbers differ from Windows'; callers use the names). The calls whose names
// POSIX shares take a SOCKET, which selects these overloads, and behave as
// on Windows:
// - a datagram larger than the receive buffer fails with WSAEMSGSIZE (the
//   truncated datagram is consumed) instead of arriving cut short;
// - IP_TTL and IP_MULTICAST_TTL refuse values above 255;
// - IP_ADD_MEMBERSHIP, IP_DROP_MEMBERSHIP and IP_MULTICAST_IF take an
//   interface either as an address or as 0.0.0.n for the interface index n;
// - an IPv4 socket receives only the multicast groups it joined itself, on
//   the interfaces it joined them on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "minwindef.h"
#include "winerror.h"

typedef UINT_PTR SOCKET;
typedef unsigned long u_long;  // the same type <sys/types.h> names, also in strict C
#define INVALID_SOCKET ((SOCKET)~0ull)
#define SOCKET_ERROR (-1)

typedef struct sockaddr SOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef HANDLE WSAEVENT;
#define WSA_INVALID_EVENT ((WSAEVENT)NULL)
typedef unsigned int GROUP;
typedef struct _WSAPROTOCOL_INFOW WSAPROTOCOL_INFOW, *LPWSAPROTOCOL_INFOW;

#define WSA_FLAG_OVERLAPPED 0x01
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80

#define WSAEINVAL EINVAL
#define WSAEWOULDBLOCK EWOULDBLOCK
#define WSAEMSGSIZE EMSGSIZE
#define WSAENOTSOCK ENOTSOCK

#define FD_READ_BIT 0
#define FD_READ (1 << FD_READ_BIT)
#define FD_WRITE_BIT 1
#define FD_WRITE (1 << FD_WRITE_BIT)
#define FD_MAX_EVENTS 10

#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
} WSADATA, *LPWSADATA;

typedef struct _WSANETWORKEVENTS {
  long lNetworkEvents;
  int iErrorCode[FD_MAX_EVENTS];
} WSANETWORKEVENTS, *LPWSANETWORKEVENTS;

#ifdef __cplusplus
extern "C" {
#endif

int WSAStartup(WORD version, LPWSADATA data);
int WSACleanup(void);
int WSAGetLastError(void);
void WSASetLastError(int error);

SOCKET WSASocketW(int family, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP group,
                  DWORD flags);
int closesocket(SOCKET socket);
int ioctlsocket(SOCKET socket, long command, u_long *argument);

WSAEVENT WSACreateEvent(void);
BOOL WSACloseEvent(WSAEVENT event);
// The event is signalled while one of the selected conditions holds; the
// socket becomes non-blocking.
int WSAEventSelect(SOCKET socket, WSAEVENT event, long network_events);
// The conditions that hold now, with an error code per condition; resets the
// event.
int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, LPWSANETWORKEVENTS events);

int tlx_win32_bind(SOCKET socket, const struct sockaddr *address, int length);
int tlx_win32_setsockopt(SOCKET socket, int level, int name, const char *value, int length);
int tlx_win32_recvfrom(SOCKET socket, char *buffer, int length, int flags, struct sockaddr *from,
                       int *from_length);
int tlx_win32_sendto(SOCKET socket, const char *buffer, int length, int flags,
                     const struct sockaddr *to, int to_length);

#ifdef __cplusplus
}

inline int bind(SOCKET socket, const struct sockaddr *address, int length) {
  return tlx_win32_bind(socket, address, length);
}
inline int setsockopt(SOCKET socket, int level, int name, const char *value, int length) {
  return tlx_win32_setsockopt(socket, level, name, value, length);
}
inline int recvfrom(SOCKET socket, char *buffer, int length, int flags, struct sockaddr *from,
                    int *from_length) {
  return tlx_win32_recvfrom(socket, buffer, length, flags, from, from_length);
}
inline int sendto(SOCKET socket, const char *buffer, int length, int flags,
                  const struct sockaddr *to, int to_length) {
  return tlx_win32_sendto(socket, buffer, length, flags, to, to_length);
}
#endif
