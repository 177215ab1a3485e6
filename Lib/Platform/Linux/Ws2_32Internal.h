//===- Platform/Linux/Ws2_32Internal.h - Shared steps of the WS2_32 files -===//
//
// The start-up count, the one place that sets the last error, and the entry
// check every socket function makes. Windows side: no POSIX header.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Platform/Linux/Ws2_32Bridge.h"
#include "Platform/Ws2_32.h"

#include <vector>

namespace Orvo::Win::Detail {

/// True while WSAStartup has succeeded more often than WSACleanup.
bool Started();

/// Sets the thread's last error and returns SOCKET_ERROR.
int32_t Fail(int32_t ACode);

/// The Windows Sockets code for a failed bridge result (-errno). A closed
/// descriptor (EBADF) is WSAENOTSOCK, as Windows reports an invalid handle.
int32_t CodeOf(int64_t AResult);
inline int32_t FailWith(int64_t AResult) {
    return Fail(CodeOf(AResult));
}

/// The checks before any call: started (else WSANOTINITIALISED) and a handle
/// that can be a descriptor (else WSAENOTSOCK). False with the error set.
bool Enter(SOCKET ASocket, int& AFd);
/// Only the start-up check.
bool EnterStarted();

/// The most pieces of one scatter/gather call (the kernel's IOV_MAX) and the
/// most entries of one WSAPoll.
constexpr DWORD kMaxBuffers = 1024;
constexpr ULONG kMaxPollEntries = 1u << 20;

/// The WSABUF array as bridge buffers: on the stack for a few, else in AHeap.
class TBufferList {
public:
    /// False (WSAEFAULT set) when the array is null but ACount is not 0;
    /// WSAEINVAL above kMaxBuffers.
    bool Load(const WSABUF* ABuffers, DWORD ACount);
    const Bridge::TBuffer* Data() const { return FData; }
    size_t Count() const { return FCount; }

private:
    Bridge::TBuffer FLocal[16];
    std::vector<Bridge::TBuffer> FHeap;
    Bridge::TBuffer* FData = FLocal;
    size_t FCount = 0;
};

/// What a socket call means for WSAEventSelect's record (see Ws2_32Events.cpp).
enum class TSocketNote { Received, SendBlocked, Accepted, Connecting, Listening, Closed };
/// Tells the event selection of AFd about a call; ANewFd is the accepted
/// socket for Accepted. Costs one atomic load while nothing is selected.
void NoteSocketCall(int AFd, TSocketNote ANote, int ANewFd = -1);

/// The family of a Windows socket address (0 for null or too short).
int32_t FamilyOf(const sockaddr* AAddress, int32_t ALength);

} // namespace Orvo::Win::Detail
