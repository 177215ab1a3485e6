//===- Tests/Support/HeaderGuardChecks.h - No POSIX socket names leak in --===//
//
// Included after every public header of the library (the build generates that
// list): none of them may bring in a POSIX socket header or leave behind a
// glibc macro that would turn a Windows name (htons, s6_addr, AF_INET, ...)
// into something else. glibc's <sys/select.h> comes with every C++ standard
// header here, so the FD_ macros are not checked; the entry-point unit
// removes them itself.
//
//===----------------------------------------------------------------------===//
#pragma once

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_ARPA_INET_H) ||                   \
    defined(_NETDB_H) || defined(_NETINET_TCP_H) || defined(_SYS_POLL_H) || defined(_IFADDRS_H)
#error "a public header includes a POSIX socket header"
#endif

#if defined(htons) || defined(htonl) || defined(ntohs) || defined(ntohl) || defined(s6_addr) ||    \
    defined(s6_addr16) || defined(CMSG_FIRSTHDR) || defined(CMSG_DATA) ||                          \
    defined(IN6_IS_ADDR_LINKLOCAL) || defined(AF_INET) || defined(AF_INET6) ||                     \
    defined(SOCK_STREAM) || defined(SOL_SOCKET) || defined(IPPROTO_TCP) || defined(INADDR_ANY) ||  \
    defined(SO_REUSEADDR) || defined(POLLIN)
#error "a POSIX socket macro is defined after the public headers"
#endif
