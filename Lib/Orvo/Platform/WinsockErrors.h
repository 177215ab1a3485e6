//===- Orvo/Platform/WinsockErrors.h - The one table of socket error codes ----===//
//
// Every Windows Sockets error code with its name, the POSIX errno it stands
// for (0 where none does) and the system's text for it. The errno mapping,
// the names and the system texts are all generated from this list.
//
// The errno column uses the Linux numbers so that this header needs no POSIX
// include; a bridge-side test checks them against <errno.h>.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

// X(code, name, linux_errno, text)
/// The table of Windows Sockets codes, one X(code, name, errno, text) per row:
/// the code constants, their names, their texts and the errno mapping are
/// all made from it.
#define ORVO_WINSOCK_ERRORS(X)                                                                     \
    X(10004, WSAEINTR, 4, "A blocking call was interrupted by a signal.")                          \
    X(10009, WSAEBADF, 9, "The file handle supplied is not valid.")                                \
    X(10013, WSAEACCES, 13, "Permission to access the socket was denied.")                         \
    X(10014, WSAEFAULT, 14, "An address or buffer given to the call is not valid.")                \
    X(10022, WSAEINVAL, 22, "An invalid argument was supplied.")                                   \
    X(10024, WSAEMFILE, 24, "Too many sockets are open.")                                          \
    X(10035, WSAEWOULDBLOCK, 11, "The operation on a non-blocking socket cannot complete now.")    \
    X(10036, WSAEINPROGRESS, 115, "An operation is now in progress.")                              \
    X(10037, WSAEALREADY, 114, "An operation is already in progress on this socket.")              \
    X(10038, WSAENOTSOCK, 88, "The handle does not refer to a socket.")                            \
    X(10039, WSAEDESTADDRREQ, 89, "A destination address is required.")                            \
    X(10040, WSAEMSGSIZE, 90, "The message is larger than the buffer or the protocol allows.")     \
    X(10041, WSAEPROTOTYPE, 91, "The protocol does not support the socket type.")                  \
    X(10042, WSAENOPROTOOPT, 92, "The option or level is unknown or not supported.")               \
    X(10043, WSAEPROTONOSUPPORT, 93, "The protocol is not supported.")                             \
    X(10044, WSAESOCKTNOSUPPORT, 94, "The socket type is not supported in this address family.")   \
    X(10045, WSAEOPNOTSUPP, 95, "The operation is not supported for this socket.")                 \
    X(10046, WSAEPFNOSUPPORT, 96, "The protocol family is not supported.")                         \
    X(10047, WSAEAFNOSUPPORT, 97, "The address family is not supported by the protocol.")          \
    X(10048, WSAEADDRINUSE, 98, "The address is already in use.")                                  \
    X(10049, WSAEADDRNOTAVAIL, 99, "The requested address is not valid here.")                     \
    X(10050, WSAENETDOWN, 100, "The network is down.")                                             \
    X(10051, WSAENETUNREACH, 101, "The network cannot be reached.")                                \
    X(10052, WSAENETRESET, 102, "The connection was dropped by a network reset.")                  \
    X(10053, WSAECONNABORTED, 103, "The connection was aborted on this host.")                     \
    X(10054, WSAECONNRESET, 104, "The connection was reset by the peer.")                          \
    X(10055, WSAENOBUFS, 105, "No buffer space is available for the operation.")                   \
    X(10056, WSAEISCONN, 106, "The socket is already connected.")                                  \
    X(10057, WSAENOTCONN, 107, "The socket is not connected.")                                     \
    X(10058, WSAESHUTDOWN, 108, "The socket has already been shut down in that direction.")        \
    X(10059, WSAETOOMANYREFS, 109, "There are too many references to a kernel object.")            \
    X(10060, WSAETIMEDOUT, 110, "The peer did not answer in time.")                                \
    X(10061, WSAECONNREFUSED, 111, "The peer refused the connection.")                             \
    X(10062, WSAELOOP, 40, "A name could not be translated.")                                      \
    X(10063, WSAENAMETOOLONG, 36, "A name or name component is too long.")                         \
    X(10064, WSAEHOSTDOWN, 112, "The destination host is down.")                                   \
    X(10065, WSAEHOSTUNREACH, 113, "There is no route to the host.")                               \
    X(10066, WSAENOTEMPTY, 39, "The directory is not empty.")                                      \
    X(10067, WSAEPROCLIM, 0, "Too many processes are using Windows Sockets.")                      \
    X(10068, WSAEUSERS, 87, "The user quota has been exceeded.")                                   \
    X(10069, WSAEDQUOT, 122, "The disk quota has been exceeded.")                                  \
    X(10070, WSAESTALE, 116, "The file handle is no longer valid.")                                \
    X(10071, WSAEREMOTE, 66, "The object is remote.")                                              \
    X(10091, WSASYSNOTREADY, 0, "The network subsystem is not ready.")                             \
    X(10092, WSAVERNOTSUPPORTED, 0, "The requested Windows Sockets version is not supported.")     \
    X(10093, WSANOTINITIALISED, 0, "Windows Sockets has not been started successfully.")           \
    X(10101, WSAEDISCON, 0, "The peer is shutting the connection down gracefully.")                \
    X(10102, WSAENOMORE, 0, "No more results are available.")                                      \
    X(10103, WSAECANCELLED, 125, "The call was cancelled.")                                        \
    X(10104, WSAEINVALIDPROCTABLE, 0, "The procedure call table is not valid.")                    \
    X(10105, WSAEINVALIDPROVIDER, 0, "The service provider is not valid.")                         \
    X(10106, WSAEPROVIDERFAILEDINIT, 0, "The service provider failed to start.")                   \
    X(10107, WSASYSCALLFAILURE, 0, "A system call that should never fail has failed.")             \
    X(10108, WSASERVICE_NOT_FOUND, 0, "No such service is known.")                                 \
    X(10109, WSATYPE_NOT_FOUND, 0, "The class type was not found.")                                \
    X(10110, WSA_E_NO_MORE, 0, "No more results are available.")                                   \
    X(10111, WSA_E_CANCELLED, 0, "The lookup was cancelled.")                                      \
    X(10112, WSAEREFUSED, 0, "The query was refused.")                                             \
    X(11001, WSAHOST_NOT_FOUND, 0, "No such host is known.")                                       \
    X(11002, WSATRY_AGAIN, 0, "The name server did not answer; try again later.")                  \
    X(11003, WSANO_RECOVERY, 0, "A non-recoverable error occurred during the lookup.")             \
    X(11004, WSANO_DATA, 0, "The name is valid but has no data of the requested type.")

namespace Orvo::Win {

/// Declares the constant of one row of the table.
#define ORVO_DECLARE_WSA_CODE(code, name, errnum, text) constexpr int32_t name = code;
// Expands the whole list inside Orvo::Win, so a row added to the table gets its constant with no
// edit here. The name column becomes a real identifier: it must be unique in this namespace, and a
// macro of the same name defined earlier would be substituted into the declaration. A repeated
// name with a second value fails to compile, but two names sharing one number would pass here
// unnoticed. Namespace-scope constexpr variables have internal linkage, so several source files
// can include this header without clashing at link time. The helper macro is dropped right after,
// while ORVO_WINSOCK_ERRORS stays defined for further expansions with another X.
ORVO_WINSOCK_ERRORS(ORVO_DECLARE_WSA_CODE)
#undef ORVO_DECLARE_WSA_CODE

/// The Windows Sockets code for a POSIX errno (WSAEINVAL for an unknown one;
/// 0 for 0). EAGAIN and EWOULDBLOCK both give WSAEWOULDBLOCK.
int32_t WinsockErrorFromErrno(int AErrno);

/// The symbolic name of a Windows Sockets code ("WSAECONNREFUSED"), or null.
const char* WinsockErrorName(int32_t ACode);

/// The system's text for a Windows Sockets code, or null.
const char* WinsockErrorText(int32_t ACode);

} // namespace Orvo::Win
