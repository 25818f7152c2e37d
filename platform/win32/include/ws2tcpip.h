// TCP/IP additions to Windows Sockets 2: the multicast membership record
// (struct ip_mreq) and the IPv4 options come with winsock2.h here.
#pragma once

#include "winsock2.h"
