/* Loaded (LD_PRELOAD) into the Wine process of the relay under test, which
 * makes its socket calls itself. Windows names a multicast interface by its
 * index in the form 0.0.0.n (an IPv4 address in 0.0.0.0/8) for
 * IP_ADD_MEMBERSHIP and IP_MULTICAST_IF; Wine passes the value on to Linux,
 * which reads it as an address and refuses it. This turns that form into
 * Linux's by-index record, as Windows reads it, and leaves every other call
 * alone. A Windows socket also receives only the groups it joined itself, on
 * the interface it joined them on, where Linux by default delivers a group
 * joined by any socket to every socket bound to the port: membership
 * switches that off for the socket. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

typedef int (*setsockopt_fn)(int, int, int, const void *, socklen_t);

static int is_index_form(struct in_addr address) {
  const uint32_t value = ntohl(address.s_addr);
  return value != 0 && (value >> 24) == 0;
}

static int by_index(setsockopt_fn next, int fd, int name, struct in_addr group, struct in_addr interface) {
  struct ip_mreqn request;
  memset(&request, 0, sizeof request);
  request.imr_multiaddr = group;
  request.imr_ifindex = (int)ntohl(interface.s_addr);
  return next(fd, IPPROTO_IP, name, &request, sizeof request);
}

static int join(setsockopt_fn next, int fd, const void *value, socklen_t length) {
  const int all = 0;
  if (next(fd, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all) != 0) return -1;
  if (length == sizeof(struct ip_mreq)) {
    struct ip_mreq request;
    memcpy(&request, value, sizeof request);
    if (is_index_form(request.imr_interface))
      return by_index(next, fd, IP_ADD_MEMBERSHIP, request.imr_multiaddr, request.imr_interface);
  }
  return next(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, value, length);
}

int setsockopt(int fd, int level, int name, const void *value, socklen_t length) {
  static setsockopt_fn next;
  if (next == NULL) next = (setsockopt_fn)dlsym(RTLD_NEXT, "setsockopt");
  if (level == IPPROTO_IP && name == IP_ADD_MEMBERSHIP) return join(next, fd, value, length);
  if (level == IPPROTO_IP && name == IP_MULTICAST_IF && length == sizeof(struct in_addr)) {
    struct in_addr interface;
    struct in_addr any;
    memcpy(&interface, value, sizeof interface);
    any.s_addr = htonl(INADDR_ANY);
    if (is_index_form(interface)) return by_index(next, fd, name, any, interface);
  }
  return next(fd, level, name, value, length);
}
