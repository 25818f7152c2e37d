// Windows Sockets 2 on the POSIX socket layer.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "errhandlingapi.h"
#include "handleapi.h"
#include "kernel_object.h"
#include "winsock2.h"

namespace {

// Maps Windows socket calls onto POSIX ones, with the file descriptor itself serving as the SOCKET
// value. Failures go through two helpers that store the last error and return SOCKET_ERROR. Option
// values are checked and converted to the system's layout before they are passed on. For event
// selection, a locked table links a descriptor to its event, whose flag says whether FD_READ may
// be recorded: enumerating takes the flag, and a receive call gives it back. Entries must leave
// the table before their descriptor or event is closed.
int fd_of(SOCKET socket) { return static_cast<int>(socket); }

// Stores errno unchanged, so the WSA codes callers compare against have to share the errno values.
// Call it straight after the failing call, before anything else can overwrite errno.
int fail_with_errno() {
  SetLastError(static_cast<DWORD>(errno));
  return SOCKET_ERROR;
}

int fail_with(int code) {
  SetLastError(static_cast<DWORD>(code));
  return SOCKET_ERROR;
}

// 0.0.0.n with n not 0 names the interface of index n; any other address
// names the interface that has it.
bool is_index_form(in_addr address) {
  uint32_t value = ntohl(address.s_addr);
  return value != 0 && (value >> 24) == 0;
}

// Fills either the index or the address and leaves the other zero. The system prefers a nonzero
// index, so the two forms cannot conflict.
ip_mreqn membership_by_index_or_address(in_addr group, in_addr interface) {
  ip_mreqn request{};
  request.imr_multiaddr = group;
  if (is_index_form(interface)) {
    request.imr_ifindex = static_cast<int>(ntohl(interface.s_addr));
  } else {
    request.imr_address = interface;
  }
  return request;
}

int set_option(int fd, int level, int name, const void *value, socklen_t length) {
  if (setsockopt(fd, level, name, value, length) < 0) return fail_with_errno();
  return 0;
}

// IP_TTL and IP_MULTICAST_TTL take a DWORD; the system takes an int and reads
// some out-of-range values as "default", which Windows refuses.
int set_ttl(int fd, int name, const char *value, int length) {
  if (value == nullptr || length < static_cast<int>(sizeof(DWORD))) return fail_with(WSAEINVAL);
  DWORD ttl;
  // Copied rather than read through a cast, since a char pointer promises no alignment for a
  // DWORD.
  std::memcpy(&ttl, value, sizeof ttl);
  // The comparison is unsigned, so 0xFFFFFFFF is refused here instead of reaching the system as
  // -1. Zero passes, and whether it is valid for the option is left to the system.
  if (ttl > 255) return fail_with(WSAEINVAL);
  int system_ttl = static_cast<int>(ttl);
  return set_option(fd, IPPROTO_IP, name, &system_ttl, sizeof system_ttl);
}

int set_ip_option(int fd, int name, const char *value, int length) {
  switch (name) {
    case IP_TTL:
    case IP_MULTICAST_TTL:
      return set_ttl(fd, name, value, length);
    case IP_ADD_MEMBERSHIP:
    // Joining and leaving share one conversion, so a membership added by index is dropped by the
    // same index.
    case IP_DROP_MEMBERSHIP: {
      if (value == nullptr || length < static_cast<int>(sizeof(ip_mreq))) return fail_with(WSAEINVAL);
      ip_mreq windows_request;
      std::memcpy(&windows_request, value, sizeof windows_request);
      ip_mreqn request =
          membership_by_index_or_address(windows_request.imr_multiaddr, windows_request.imr_interface);
      return set_option(fd, IPPROTO_IP, name, &request, sizeof request);
    }
    case IP_MULTICAST_IF: {
      if (value == nullptr || length < static_cast<int>(sizeof(in_addr))) return fail_with(WSAEINVAL);
      in_addr interface;
      std::memcpy(&interface, value, sizeof interface);
      // Choosing the outgoing interface involves no group, so that field stays empty.
      ip_mreqn request = membership_by_index_or_address(in_addr{}, interface);
      return set_option(fd, IPPROTO_IP, name, &request, sizeof request);
    }
    // Other options go through untouched, so their names and value layouts must already be the
    // system's.
    default:
      return set_option(fd, IPPROTO_IP, name, value, static_cast<socklen_t>(length));
  }
}

// The event each socket's network events are selected into, so that a
// receive call can re-enable the recording of FD_READ.
struct SelectedEvents {
  std::mutex mutex;
  // Keyed by descriptor, with pointers the table does not own. A socket has at most one event, but
  // several sockets may name the same one.
  std::unordered_map<int, win32::KernelObject *> by_socket;
};

SelectedEvents &selected_events() {
  static SelectedEvents events;
  return events;
}

void select_into(int fd, win32::KernelObject *event) {
  SelectedEvents &selected = selected_events();
  std::lock_guard lock(selected.mutex);
  if (event == nullptr) {
    selected.by_socket.erase(fd);
  } else {
    selected.by_socket[fd] = event;
  }
}

// Scans the whole table, because the key is the socket and the event may appear under more than
// one.
void forget_event(win32::KernelObject *event) {
  SelectedEvents &selected = selected_events();
  std::lock_guard lock(selected.mutex);
  std::erase_if(selected.by_socket, [&](const auto &entry) { return entry.second == event; });
}

// Sets the flag while holding the lock, so forget_event cannot remove the entry between the lookup
// and the write. A socket with no selected event is left alone.
void reenable_read(int fd) {
  SelectedEvents &selected = selected_events();
  std::lock_guard lock(selected.mutex);
  auto found = selected.by_socket.find(fd);
  if (found != selected.by_socket.end()) found->second->socket_read_enabled = true;
}

// The lock covers only the lookup, so the event must stay open for as long as the caller uses the
// pointer.
win32::KernelObject *event_selected_for(int fd) {
  SelectedEvents &selected = selected_events();
  std::lock_guard lock(selected.mutex);
  auto found = selected.by_socket.find(fd);
  return found != selected.by_socket.end() ? found->second : nullptr;
}

}  // namespace

extern "C" {

// Echoes the requested version without negotiating, and reports 2.2 as the highest. No state is
// set up, so WSACleanup has nothing to undo or count.
int WSAStartup(WORD version, LPWSADATA data) {
  if (data != nullptr) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
  }
  return 0;
}

int WSACleanup(void) { return 0; }

int WSAGetLastError(void) { return static_cast<int>(GetLastError()); }

void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET WSASocketW(int family, int type, int protocol, LPWSAPROTOCOL_INFOW, GROUP, DWORD flags) {
  // Passing the flag in the type sets close-on-exec as the descriptor is created, leaving no
  // moment when a concurrent fork and exec could inherit it.
  int system_type = type | ((flags & WSA_FLAG_NO_HANDLE_INHERIT) ? SOCK_CLOEXEC : 0);
  int fd = socket(family, system_type, protocol);
  if (fd < 0) {
    fail_with_errno();
    return INVALID_SOCKET;
  }
  if (family == AF_INET) {
    // Windows delivers a group's datagrams only to the sockets that joined it
    // on the receiving interface; the system's default delivers them to every
    // socket bound to the port.
    int all = 0;
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all) < 0) {
      // The error is saved before close, which may change errno.
      fail_with_errno();
      close(fd);
      return INVALID_SOCKET;
    }
  }
  return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET socket) {
  // Must come before close: afterwards another thread could be given the same descriptor number,
  // and this would erase the new socket's entry.
  select_into(fd_of(socket), nullptr);
  if (close(fd_of(socket)) < 0) return fail_with_errno();
  return 0;
}

int ioctlsocket(SOCKET socket, long command, u_long *argument) {
  if (command != static_cast<long>(FIONBIO) || argument == nullptr) return fail_with(WSAEINVAL);
  int fd = fd_of(socket);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return fail_with_errno();
  // Changes one bit of the flags just read, so the descriptor's other status flags survive.
  flags = *argument != 0 ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  if (fcntl(fd, F_SETFL, flags) < 0) return fail_with_errno();
  return 0;
}

int tlx_win32_bind(SOCKET socket, const struct sockaddr *address, int length) {
  if (::bind(fd_of(socket), address, static_cast<socklen_t>(length)) < 0) return fail_with_errno();
  return 0;
}

int tlx_win32_setsockopt(SOCKET socket, int level, int name, const char *value, int length) {
  // A negative length would turn into a huge unsigned one in the conversions below.
  if (length < 0) return fail_with(WSAEINVAL);
  if (level == IPPROTO_IP) return set_ip_option(fd_of(socket), name, value, length);
  return set_option(fd_of(socket), level, name, value, static_cast<socklen_t>(length));
}

int tlx_win32_recvfrom(SOCKET socket, char *buffer, int length, int flags, struct sockaddr *from,
                       int *from_length) {
  if (length < 0) return fail_with(WSAEINVAL);
  // recvmsg is used because it reports truncation in msg_flags, which a plain byte count would not
  // reveal.
  iovec chunk{buffer, static_cast<size_t>(length)};
  msghdr message{};
  message.msg_iov = &chunk;
  message.msg_iovlen = 1;
  if (from != nullptr && from_length != nullptr) {
    message.msg_name = from;
    message.msg_namelen = static_cast<socklen_t>(*from_length);
  }
  ssize_t received;
  do {
    received = recvmsg(fd_of(socket), &message, flags);
  } while (received < 0 && errno == EINTR);
  // Any receive call, whatever it finds, lets FD_READ be recorded again.
  int receive_error = errno;
  // Done after the read, so a concurrent enumeration is not enabled early by a datagram this call
  // is about to take. Locking and lookup may disturb errno, hence the copy kept around it.
  reenable_read(fd_of(socket));
  errno = receive_error;
  if (received < 0) return fail_with_errno();
  // Comes before the truncation check, so the caller learns the sender's address length even for a
  // datagram that did not fit.
  if (from != nullptr && from_length != nullptr) *from_length = static_cast<int>(message.msg_namelen);
  // The datagram did not fit: it is gone, as on Windows, and reported.
  if (message.msg_flags & MSG_TRUNC) return fail_with(WSAEMSGSIZE);
  return static_cast<int>(received);
}

int tlx_win32_sendto(SOCKET socket, const char *buffer, int length, int flags,
                     const struct sockaddr *to, int to_length) {
  if (length < 0) return fail_with(WSAEINVAL);
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a write to a broken connection into an error return instead of a SIGPIPE
    // that could end the process.
    sent = ::sendto(fd_of(socket), static_cast<const void *>(buffer), static_cast<size_t>(length), flags | MSG_NOSIGNAL, to,
                    static_cast<socklen_t>(to_length));
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return fail_with_errno();
  return static_cast<int>(sent);
}

WSAEVENT WSACreateEvent(void) { return win32::create_event_object(true, false); }

BOOL WSACloseEvent(WSAEVENT event) {
  // The table lets go of the event before the handle is closed, so a later receive cannot write
  // through a stale pointer.
  if (win32::KernelObject *object = win32::object_of(event)) forget_event(object);
  return CloseHandle(event);
}

int WSAEventSelect(SOCKET socket, WSAEVENT handle, long network_events) {
  win32::KernelObject *event = win32::object_of(handle);
  if (event == nullptr || event->kind != win32::ObjectKind::Event) return fail_with(WSAEINVAL);
  // FD_READ is the only event supported; a mask of zero is accepted too and cancels the selection.
  if (network_events & ~static_cast<long>(FD_READ)) return fail_with(WSAEINVAL);
  // Windows makes a socket non-blocking when it selects events for it.
  u_long non_blocking = 1;
  // Runs before the event is touched, so a failure leaves the selection as it was. The last error
  // is already set by ioctlsocket.
  if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return SOCKET_ERROR;
  event->socket_fd = network_events != 0 ? fd_of(socket) : -1;
  // Starts enabled, so data queued before the selection can be recorded without a receive call
  // first.
  event->socket_read_enabled = true;
  select_into(fd_of(socket), network_events != 0 ? event : nullptr);
  return 0;
}

int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT handle, LPWSANETWORKEVENTS events) {
  if (events == nullptr) return fail_with(WSAEINVAL);
  // Cleared first, so the early returns below report no events rather than leftover contents.
  std::memset(events, 0, sizeof *events);
  if (handle != nullptr) {
    win32::KernelObject *event = win32::object_of(handle);
    if (event == nullptr || event->kind != win32::ObjectKind::Event) return fail_with(WSAEINVAL);
    win32::drain_event(*event);
  }
  // FD_READ, once recorded and taken here, is not recorded again before the
  // next receive call.
  win32::KernelObject *selected = event_selected_for(fd_of(socket));
  // The exchange tests and clears the flag in one step, so of two concurrent enumerations only one
  // can take the record. A socket with no selected event skips this and is always polled.
  if (selected != nullptr && !selected->socket_read_enabled.exchange(false)) return 0;
  pollfd query{fd_of(socket), POLLIN, 0};
  int ready;
  do {
    // A zero timeout only asks for the present state and never waits.
    ready = poll(&query, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return fail_with_errno();
  if (query.revents & POLLNVAL) return fail_with(WSAENOTSOCK);
  if (query.revents & POLLERR) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears the pending error, which is handed to the caller as the FD_READ
    // error code.
    getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &error, &length);
    events->lNetworkEvents |= FD_READ;
    events->iErrorCode[FD_READ_BIT] = error;
  } else if (query.revents & POLLIN) {
    events->lNetworkEvents |= FD_READ;
  } else if (selected != nullptr) {
    // The exchange above cleared the flag; unless it is set again, a datagram arriving later would
    // go unrecorded until some receive call.
    selected->socket_read_enabled = true;  // nothing was recorded
  }
  return 0;
}

}  // extern "C"
