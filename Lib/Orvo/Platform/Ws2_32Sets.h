//===- Orvo/Platform/Ws2_32Sets.h - Readiness sets of the Windows Sockets module -===//
//
// An extension of the module's own (no Windows function has this form): a
// socket set kept by the kernel between waits, so that a wait costs in
// proportion to the sockets that are ready, not to the size of the set. A
// socket is checked once, when it is added. A socket of the module's closed
// while it is in a set (closesocket by any thread, the last WSACleanup)
// makes every wait of that set fail with WSAENOTSOCK, a wait running at the
// close too, until it is removed, as select reports a handle closed while
// it waits; the close costs the same whatever the size of the set.
//
// Results follow the module's contract: 0 (or a count) on success,
// SOCKET_ERROR with the code in WSAGetLastError on failure. Every call but
// OrvoCloseSocketSet needs Windows Sockets started (else WSANOTINITIALISED).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Ws2_32.h"

namespace Orvo::Win {

/// A readiness set of the module.
using SOCKETSET = uintptr_t;
/// The value that stands for no set.
constexpr SOCKETSET INVALID_SOCKETSET = ~static_cast<SOCKETSET>(0);

///@{
/// What a socket of a set waits for; one part per socket, with the meaning
/// the three sets of select give: read (data, a connection to accept, the end
/// of the data or an error to collect), write (room to send; a failed connect
/// is not), except (urgent data or a failed connect).
constexpr u_long SOCKETSET_READ = 1;
constexpr u_long SOCKETSET_WRITE = 2;
constexpr u_long SOCKETSET_EXCEPT = 4;
///@}

#pragma pack(push, 4)
/// A ready socket as a wait writes it: the part it is ready for and the socket.
struct SOCKETSET_READY {
    /// The part the socket was added for (SOCKETSET_READ, _WRITE or _EXCEPT).
    u_long Part;
    /// The socket that is ready.
    SOCKET Socket;
};
#pragma pack(pop)
static_assert(sizeof(SOCKETSET_READY) == 12);

/// A new, empty set, or INVALID_SOCKETSET (WSAEMFILE, WSAENOBUFS).
SOCKETSET OrvoCreateSocketSet();
/// Frees the set; the sockets in it are not touched. Works also after the
/// last WSACleanup, so that a set never outlives its owner.
int32_t OrvoCloseSocketSet(SOCKETSET ASet);
/// Adds the socket for the part (one of SOCKETSET_READ/WRITE/EXCEPT). A
/// handle that is not an open socket fails with WSAENOTSOCK, a socket already
/// in the set (or a closed one still in it at the number) with WSAEINVAL; a
/// failure leaves the set as it was. May allocate (a node per socket, kept
/// for later sockets when one is removed).
int32_t OrvoSocketSetAdd(SOCKETSET ASet, SOCKET ASocket, u_long APart);
/// Changes the part a socket of the set waits for (WSAEINVAL when not in it,
/// WSAENOTSOCK when it was closed; the set is then unchanged).
int32_t OrvoSocketSetChange(SOCKETSET ASet, SOCKET ASocket, u_long APart);
/// Takes the socket out of the set, also one closed since it was added (its
/// close no longer fails the waits); WSAEINVAL when it is not in it.
int32_t OrvoSocketSetRemove(SOCKETSET ASet, SOCKET ASocket);
/// Waits until sockets of the set are ready for their parts or ATimeout
/// milliseconds pass (INFINITE: no limit), then writes at most ACapacity of
/// them to AReady and returns their count (0 when the time ran out). The
/// sockets still ready are reported again by the next wait, those not
/// reported first. Allocates nothing. WSAEFAULT for a null AReady, WSAEINVAL
/// for ACapacity 0, WSAENOTSOCK while a socket of the set closed since it
/// was added is in it (a close during the wait ends it at once). A socket waiting for room whose
/// connect failed is never reported (the except part reports it) and does not keep the wait busy.
int32_t OrvoSocketSetWait(SOCKETSET ASet, SOCKETSET_READY* AReady, u_long ACapacity,
                          DWORD ATimeout);
/// Waits until at least one of ACount (1 to 32) sets has a ready socket or
/// ATimeout milliseconds pass; bit I of *AReadyMask tells whether ASets[I]
/// has one (its sockets are then taken with OrvoSocketSetWait and time-out
/// 0). Returns the count of such sets, 0 when the time ran out. A set with a
/// closed socket counts as ready: its wait then fails with WSAENOTSOCK.
int32_t OrvoSocketSetWaitAny(const SOCKETSET* ASets, u_long ACount, DWORD ATimeout,
                             u_long* AReadyMask);

} // namespace Orvo::Win
