//===- Tests/Platform/Ws2_32/Ws2_32HeaderGuardTest.cpp - No POSIX socket header leaks in -===//
//
// Compile-only: the Windows Sockets declarations must not bring in a POSIX
// socket header, nor leave behind any of the glibc macros that would turn
// Windows names (htons, s6_addr, AF_INET, ...) into something else.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Ws2_32.h"

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_ARPA_INET_H) ||                   \
    defined(_NETDB_H) || defined(_NETINET_TCP_H) || defined(_SYS_POLL_H)
#error "a POSIX socket header was included with the Windows Sockets declarations"
#endif

#if defined(htons) || defined(htonl) || defined(ntohs) || defined(ntohl) || defined(s6_addr) ||    \
    defined(s6_addr16) || defined(CMSG_FIRSTHDR) || defined(CMSG_DATA) ||                          \
    defined(IN6_IS_ADDR_LINKLOCAL) || defined(AF_INET) || defined(AF_INET6) ||                     \
    defined(SOCK_STREAM) || defined(SOL_SOCKET) || defined(IPPROTO_TCP) || defined(INADDR_ANY) ||  \
    defined(SO_REUSEADDR) || defined(POLLIN)
#error "a POSIX socket macro is defined where the Windows Sockets names are used"
#endif

namespace Orvo::Win {

// The names survive as themselves.
static_assert(AF_INET6 == 23 && SOL_SOCKET == 0xFFFF && IPV6_V6ONLY == 27 && POLLIN == 0x300);
static_assert(sizeof(fd_set) == 8 + kFdSetCapacity * sizeof(SOCKET));

} // namespace Orvo::Win
