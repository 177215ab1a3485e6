//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h - Shared steps of the WS2_32 files -===//
//
// The start-up count, the one place that sets the last error, the table of
// the module's sockets and the entry check every socket function makes.
// Windows side: no POSIX header.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"
#include "Orvo/Platform/Ws2_32.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace Orvo::Win::Detail {

/// True while WSAStartup has succeeded more often than WSACleanup.
bool Started();

/// Sets the thread's last error and returns SOCKET_ERROR.
int32_t Fail(int32_t ACode);

/// errno values the Windows side names: a closed descriptor, an interrupted call.
constexpr int kErrnoBadf = 9;
constexpr int kErrnoIntr = 4;

/// The Windows Sockets code for a failed bridge result (-errno). A closed
/// descriptor (EBADF) is WSAENOTSOCK, as Windows reports an invalid handle.
int32_t CodeOf(int64_t AResult);
inline int32_t FailWith(int64_t AResult) {
    return Fail(CodeOf(AResult));
}

/// What the module knows of a socket it made: Windows family and type, or 0
/// for what is not known (a socket made elsewhere), and its blocking mode
/// (false for a socket made elsewhere: ask the kernel).
struct TSocketInfo {
    int32_t Family = 0;
    int32_t Type = 0;
    bool NonBlocking = false;
};

/// Records a socket the module made, or one whose descriptor now holds a new
/// socket, with its family, type and blocking mode, so that later calls need
/// not ask the kernel. No system call.
void TrackSocket(int AFd, int32_t AFamily, int32_t AType, bool ANonBlocking = false);
/// Forgets a socket without closing it.
void ForgetSocket(int AFd);
/// Records a change of a tracked socket's blocking mode (nothing for another).
void NoteBlocking(int AFd, bool ANonBlocking);
/// Sets the socket's blocking mode and records it; 0 or -errno (the mode is
/// then unchanged).
int64_t SetBlockingMode(int AFd, bool ANonBlocking);
/// True when the handle is a socket: one the module made and has not closed
/// (a table look-up), or else an open socket made elsewhere (asked of the
/// kernel). AMark (may be null) receives the socket's close mark for ClosedSince.
bool IsSocketHandle(SOCKET ASocket, TSocketInfo* AInfo = nullptr, uint64_t* AMark = nullptr);
/// True when the module's socket at the handle has been closed (or another
/// made at its number) since IsSocketHandle gave AMark; false for a socket
/// made elsewhere.
bool ClosedSince(SOCKET ASocket, uint64_t AMark);

/// Marks a wait on many sockets (select, WSAPoll) while it lives: a close of
/// a socket of the module's then shuts its receiving side down first, which
/// wakes a wait for reading, and any wait on a listening or connecting
/// socket (one atomic operation each way for the wait; the close reads a
/// counter). A wait only for room to send on a connection is not woken.
class TSocketWait {
public:
    TSocketWait();
    ~TSocketWait();
    TSocketWait(const TSocketWait&) = delete;
    TSocketWait& operator=(const TSocketWait&) = delete;
};
/// Closes a socket (with a reset when AAbortive). The module's socket is
/// marked closed at once; calls running on it are woken (its connection is
/// shut down both ways) and fail with WSAEINTR, and its descriptor is closed
/// when the last of them has left, so the number is never reused under them.
/// Returns 0 or -errno (-EBADF when another thread closed it first).
int64_t CloseSocket(int AFd, bool AAbortive);
/// Closes every socket the module still holds, as the last WSACleanup does.
void CloseTrackedSockets();

/// One socket of a readiness set (16 bytes), linked in the list of its
/// descriptor number, so that a close finds the sets of its socket without
/// looking at any other socket. Nodes live in chunks of their set.
struct TSetMember {
    int SetFd = -1; ///< the set's kernel set; -1 for a spare node
    uint32_t Fd : 31 = 0;
    uint32_t Closed : 1 = 0;
    TSetMember* NextAtFd = nullptr; ///< the next member at the number, or the next spare
};
static_assert(sizeof(TSetMember) == 16);

/// A readiness set's record beside its kernel set (see Ws2_32Sets.cpp): the
/// wake-up descriptor registered in it, the count of its members closed
/// since they were added (a wait fails while it is not 0), and the nodes of
/// its members (under the membership lock).
struct TSetRecord {
    int Epoll = -1;
    int Wake = -1;
    std::atomic<uint32_t> Closed{0};
    std::vector<std::unique_ptr<TSetMember[]>> Chunks;
    TSetMember* Spare = nullptr;
};

/// Holds the lock of the sets' memberships for a scope.
class TSetMembersLock {
public:
    TSetMembersLock();
    ~TSetMembersLock();
    TSetMembersLock(const TSetMembersLock&) = delete;
    TSetMembersLock& operator=(const TSetMembersLock&) = delete;
};

///@{
/// The record of the set whose kernel set is ASetFd: attached when it is made
/// (false when its number is beyond the table), looked up by every call
/// (null for a number that holds no set: two loads, no lock).
bool AttachSetRecord(TSetRecord& ARecord);
TSetRecord* SetRecordOf(int ASetFd);
///@}
/// Under the lock: takes every member out of the lists of their numbers and
/// detaches the record, so it can be deleted.
void DetachSetRecord(TSetRecord& ARecord);
/// Under the lock: the member of the set at AFd, or null.
TSetMember* FindSetMember(TSetRecord& ARecord, int AFd);
/// Under the lock: a new member of the set at AFd (null when no memory is
/// left). Marked closed at once when its socket is being closed, so a close
/// that ran beside the addition is never missed.
TSetMember* LinkSetMember(TSetRecord& ARecord, int AFd);
/// Under the lock: takes the member out of its number's list and keeps the
/// node for a later member; a closed member's mark goes with it.
void UnlinkSetMember(TSetMember& AMember);
/// Under the lock: marks a member closed and wakes the waits of its set
/// (nothing when it is marked already).
void MarkSetMemberClosed(TSetMember& AMember);

/// What the bridge may take as known of the socket (nothing for one made elsewhere).
inline Bridge::TKnown KnownOf(const TSocketInfo& AInfo) {
    return {AInfo.Family, AInfo.Family != 0 ? (AInfo.NonBlocking ? 1 : 0) : -1};
}

struct TSocketSlot;

/// One call on a socket, counted as running on it from Enter (or Join) until
/// the object goes, so that a close from another thread wakes it and keeps
/// the descriptor until it has left. Two atomic operations; no lock.
class TSocketCall {
public:
    TSocketCall() = default;
    ~TSocketCall() { Leave(); }
    TSocketCall(const TSocketCall&) = delete;
    TSocketCall& operator=(const TSocketCall&) = delete;

    /// Enter's checks (started, a socket that is not closed); false with the error set.
    bool Enter(SOCKET ASocket, int& AFd, TSocketInfo* AInfo = nullptr);
    /// IsSocketHandle, and the call counted on success; sets no error.
    bool Join(SOCKET ASocket, TSocketInfo* AInfo = nullptr);
    /// True when the socket was closed while the call ran.
    bool Canceled() const;
    /// AResult, or -EINTR when the socket was closed while the call ran and
    /// AResult is below AEnough: a failure (0), an end of data (1), a send
    /// cut short (its length).
    int64_t Outcome(int64_t AResult, int64_t AEnough = 0) const;
    /// Ends the call early (the destructor does it otherwise).
    void Leave();

private:
    TSocketSlot* FSlot = nullptr;
    int FFd = -1;
};

/// The checks before any call: started (else WSANOTINITIALISED) and a handle
/// that is a socket (else WSAENOTSOCK, before anything touches the handle).
/// False with the error set. AInfo (may be null) receives what is known of it.
bool Enter(SOCKET ASocket, int& AFd, TSocketInfo* AInfo = nullptr);
/// Only the start-up check.
bool EnterStarted();

/// The value a reading ioctl (FIONREAD, SIOCATMARK) asks of a socket: the
/// value, or a failed bridge result (-errno); nothing for any other code.
/// ioctlsocket and WSAIoctl share it.
std::optional<int64_t> ReadIoctlValue(int AFd, uint32_t ACode);

/// The Windows size of the socket's addresses (16 or 28), or -errno. Asks
/// the kernel only for a socket made elsewhere.
int64_t AddressSizeOf(int AFd, const TSocketInfo& AInfo);

/// The most pieces of one scatter/gather call (the kernel's IOV_MAX) and the
/// most entries of one WSAPoll.
constexpr DWORD kMaxBuffers = 1024;
constexpr ULONG kMaxPollEntries = 1u << 20;

/// The WSABUF array as bridge buffers: on the stack for a few, else on the heap.
class TBufferList {
public:
    /// False (WSAEFAULT set) when the array is null but ACount is not 0;
    /// WSAEINVAL above kMaxBuffers.
    bool Load(const WSABUF* ABuffers, DWORD ACount);
    const Bridge::TBuffer* Data() const { return FPieces.Data(); }
    size_t Count() const { return FPieces.Count(); }
    /// The bytes of all the pieces.
    int64_t Total() const {
        return static_cast<int64_t>(Bridge::TotalLength(FPieces.Data(), FPieces.Count()));
    }

private:
    Bridge::TBufferArray FPieces;
};

/// What a socket call means for WSAEventSelect's record (see Ws2_32Events.cpp).
enum class TSocketNote { Received, SendBlocked, Accepted, Connecting, Listening, Closed };
/// Tells the event selection of AFd about a call; ANewFd is the accepted
/// socket for Accepted. Costs one atomic load while nothing is selected.
void NoteSocketCall(int AFd, TSocketNote ANote, int ANewFd = -1);

/// The family of a Windows socket address (0 for null or too short).
int32_t FamilyOf(const sockaddr* AAddress, int32_t ALength);

} // namespace Orvo::Win::Detail
