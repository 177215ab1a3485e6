//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Sets.cpp - Readiness sets over the bridge -===//
//
// The module's readiness sets (Ws2_32Sets.h) over the bridge's kernel
// interest sets. The part a socket waits for travels with it in the kernel's
// record (the data word: part above, descriptor below), so a wait needs no
// table of its own and no look-up per ready socket. Beside the kernel set a
// record keeps the set's members, linked also at their descriptor numbers
// in the socket table: a close marks the sets of its socket there and makes
// their wake-up descriptor (an entry of the kernel set) readable, so a wait
// learns of it at once and with one load, never by looking at its members.
// Windows side: no POSIX header.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Ws2_32Sets.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h"

#include <new>

namespace Orvo::Win {

using namespace Detail;

namespace {

static_assert(sizeof(SOCKETSET_READY) == sizeof(Bridge::TSetEntry) &&
              offsetof(SOCKETSET_READY, Socket) == offsetof(Bridge::TSetEntry, Data));

constexpr uint32_t kMaxSetDescriptor = 0x7FFFFFFF;
// A mark in the data word of an entry made to report once more at most.
constexpr uint64_t kLastReport = uint64_t{1} << 63;
constexpr u_long kMaxWaitSets = 32;
// The data word of the wake-up entry (no part is 0).
constexpr uint64_t kWakeData = 0;

/// The kernel events a part asks for (errors and hang-ups always come).
uint32_t EventsOf(u_long APart) {
    switch (APart) {
    case SOCKETSET_READ:
        return Bridge::kPollRead | Bridge::kPollPeerShut;
    case SOCKETSET_WRITE:
        return Bridge::kPollWrite;
    default:
        return Bridge::kPollPri;
    }
}

/// Whether what the kernel reported makes the socket ready for its part, as
/// select decides it.
bool ReadyFor(u_long APart, uint32_t AEvents) {
    switch (APart) {
    case SOCKETSET_READ:
        return true; // only readiness for reading is asked for
    case SOCKETSET_WRITE:
        return (AEvents & Bridge::kPollWrite) && !(AEvents & Bridge::kPollError);
    default:
        return (AEvents & (Bridge::kPollPri | Bridge::kPollError)) != 0;
    }
}

bool ValidPart(u_long APart) {
    return APart == SOCKETSET_READ || APart == SOCKETSET_WRITE || APart == SOCKETSET_EXCEPT;
}

/// The set's record, or null with WSAEINVAL for a value that is no set.
TSetRecord* RecordOf(SOCKETSET ASet) {
    TSetRecord* Record = ASet <= kMaxSetDescriptor ? SetRecordOf(static_cast<int>(ASet)) : nullptr;
    if (!Record) {
        Fail(WSAEINVAL);
    }
    return Record;
}

/// A wait's result when members of the set were closed: WSAENOTSOCK, as
/// select reports a handle closed while it waits.
bool FailedForClose(const TSetRecord& ARecord) {
    if (ARecord.Closed.load(std::memory_order_acquire) != 0) {
        Fail(WSAENOTSOCK);
        return true;
    }
    return false;
}

/// A failed change: a socket already in the set or not in it is WSAEINVAL.
int32_t ChangeFailed(int64_t AResult) {
    constexpr int64_t kExists = -17; // EEXIST
    constexpr int64_t kNoEntry = -2; // ENOENT
    return AResult == kExists || AResult == kNoEntry ? Fail(WSAEINVAL) : FailWith(AResult);
}

uint64_t DataOf(int AFd, u_long APart) {
    return uint64_t{APart} << 32 | static_cast<uint32_t>(AFd);
}

int32_t Add(TSetRecord& ASet, int AFd, u_long APart) {
    TSetMembersLock Guard;
    if (FindSetMember(ASet, AFd)) {
        return Fail(WSAEINVAL); // in the set, closed or not
    }
    TSetMember* Member = LinkSetMember(ASet, AFd);
    if (!Member) {
        return Fail(WSAENOBUFS);
    }
    const int64_t R = Bridge::SetChange(ASet.Epoll, Bridge::TSetChange::Add, AFd, EventsOf(APart),
                                        DataOf(AFd, APart));
    if (R < 0) {
        UnlinkSetMember(*Member);
        return ChangeFailed(R);
    }
    return 0;
}

int32_t Modify(TSetRecord& ASet, int AFd, u_long APart) {
    TSetMembersLock Guard;
    TSetMember* Member = FindSetMember(ASet, AFd);
    if (!Member) {
        return Fail(WSAEINVAL);
    }
    if (Member->Closed) {
        return Fail(WSAENOTSOCK);
    }
    const int64_t R = Bridge::SetChange(ASet.Epoll, Bridge::TSetChange::Modify, AFd,
                                        EventsOf(APart), DataOf(AFd, APart));
    constexpr int64_t kNoEntry = -2; // ENOENT: closed behind the module's back
    if (R == kNoEntry || R == -kErrnoBadf) {
        MarkSetMemberClosed(*Member);
        return Fail(WSAENOTSOCK);
    }
    return R < 0 ? FailWith(R) : 0;
}

int32_t Remove(TSetRecord& ASet, int AFd) {
    TSetMembersLock Guard;
    TSetMember* Member = FindSetMember(ASet, AFd);
    if (!Member) {
        return Fail(WSAEINVAL);
    }
    if (!Member->Closed) {
        // Fails harmlessly for a socket closed behind the module's back.
        Bridge::SetChange(ASet.Epoll, Bridge::TSetChange::Remove, AFd, 0, 0);
    }
    UnlinkSetMember(*Member);
    return 0;
}

int32_t Change(SOCKETSET ASet, SOCKET ASocket, u_long APart, Bridge::TSetChange AChange) {
    TSetRecord* Record = nullptr;
    if (!EnterStarted() || !(Record = RecordOf(ASet))) {
        return SOCKET_ERROR;
    }
    if (AChange != Bridge::TSetChange::Remove && !ValidPart(APart)) {
        return Fail(WSAEINVAL);
    }
    if (AChange == Bridge::TSetChange::Add) {
        int Fd = 0;
        return Enter(ASocket, Fd) ? Add(*Record, Fd, APart) : SOCKET_ERROR;
    }
    if (ASocket > kMaxSetDescriptor) {
        return Fail(WSAEINVAL);
    }
    const int Fd = static_cast<int>(ASocket);
    return AChange == Bridge::TSetChange::Modify ? Modify(*Record, Fd, APart) : Remove(*Record, Fd);
}

/// Rewrites the kernel's entries in place as ready sockets, keeping those
/// ready for their part; returns how many are kept. A socket waiting for room
/// that has an error (a failed connect) never gets ready for writing, but the
/// kernel reports an error on every wait: its entry is made to report once
/// more at most, so that waits do not spin on it.
u_long KeepReady(int ASet, SOCKETSET_READY* AReady, size_t ACount) {
    auto* const Entries = reinterpret_cast<Bridge::TSetEntry*>(AReady);
    u_long Kept = 0;
    for (size_t I = 0; I < ACount; ++I) {
        const uint64_t Data = Entries[I].Data;
        if (Data == kWakeData) {
            continue; // a close: the caller looks at the set's count
        }
        const auto Part = static_cast<u_long>(Data >> 32 & 0xFF);
        const auto Fd = static_cast<int>(Data & 0xFFFFFFFFu);
        if (ReadyFor(Part, Entries[I].Events)) {
            AReady[Kept].Part = Part;
            AReady[Kept].Socket = static_cast<SOCKET>(Fd);
            ++Kept;
        } else if (Part == SOCKETSET_WRITE && !(Data & kLastReport)) {
            Bridge::SetChange(ASet, Bridge::TSetChange::Modify, Fd,
                              EventsOf(Part) | Bridge::kSetOneShot, Data | kLastReport);
        }
    }
    return Kept;
}

/// The milliseconds left of a wait that started at AStart (INFINITE stays).
int64_t TimeLeft(DWORD ATimeout, ULONGLONG AStart) {
    if (ATimeout == INFINITE) {
        return -1;
    }
    const ULONGLONG Spent = GetTickCount64() - AStart;
    return Spent >= ATimeout ? 0 : static_cast<int64_t>(ATimeout - Spent);
}

} // namespace

SOCKETSET OrvoCreateSocketSet() {
    if (!EnterStarted()) {
        return INVALID_SOCKETSET;
    }
    auto* Record = new (std::nothrow) TSetRecord;
    if (!Record) {
        Fail(WSAENOBUFS);
        return INVALID_SOCKETSET;
    }
    int64_t R = Bridge::SetCreate();
    if (R >= 0) {
        Record->Epoll = static_cast<int>(R);
        R = Bridge::EventFdCreate();
    }
    if (R >= 0) {
        Record->Wake = static_cast<int>(R);
        R = Bridge::SetChange(Record->Epoll, Bridge::TSetChange::Add, Record->Wake,
                              Bridge::kPollRead, kWakeData);
    }
    if (R >= 0 && !AttachSetRecord(*Record)) {
        R = -24; // EMFILE: a number beyond the socket table
    }
    if (R < 0) {
        for (const int Fd : {Record->Wake, Record->Epoll}) {
            if (Fd >= 0) {
                Bridge::Close(Fd);
            }
        }
        delete Record;
        FailWith(R);
        return INVALID_SOCKETSET;
    }
    return static_cast<SOCKETSET>(Record->Epoll);
}

int32_t OrvoCloseSocketSet(SOCKETSET ASet) {
    // No start-up check: a set freed after the last WSACleanup is closed too.
    TSetRecord* Record = RecordOf(ASet);
    if (!Record) {
        return SOCKET_ERROR;
    }
    {
        TSetMembersLock Guard;
        DetachSetRecord(*Record);
    }
    Bridge::Close(Record->Wake);
    const int64_t R = Bridge::Close(Record->Epoll);
    delete Record;
    return R < 0 ? FailWith(R) : 0;
}

int32_t OrvoSocketSetAdd(SOCKETSET ASet, SOCKET ASocket, u_long APart) {
    return Change(ASet, ASocket, APart, Bridge::TSetChange::Add);
}

int32_t OrvoSocketSetChange(SOCKETSET ASet, SOCKET ASocket, u_long APart) {
    return Change(ASet, ASocket, APart, Bridge::TSetChange::Modify);
}

int32_t OrvoSocketSetRemove(SOCKETSET ASet, SOCKET ASocket) {
    return Change(ASet, ASocket, SOCKETSET_READ, Bridge::TSetChange::Remove);
}

int32_t OrvoSocketSetWait(SOCKETSET ASet, SOCKETSET_READY* AReady, u_long ACapacity,
                          DWORD ATimeout) {
    TSetRecord* Record = nullptr;
    if (!EnterStarted() || !(Record = RecordOf(ASet))) {
        return SOCKET_ERROR;
    }
    if (!AReady) {
        return Fail(WSAEFAULT);
    }
    if (ACapacity == 0) {
        return Fail(WSAEINVAL);
    }
    if (FailedForClose(*Record)) {
        return SOCKET_ERROR;
    }
    const int Set = Record->Epoll;
    auto* const Entries = reinterpret_cast<Bridge::TSetEntry*>(AReady);
    const ULONGLONG Start = ATimeout == INFINITE || ATimeout == 0 ? 0 : GetTickCount64();
    int64_t Left = ATimeout == INFINITE ? -1 : int64_t{ATimeout};
    for (;;) {
        const int64_t R = Bridge::SetWait(Set, Entries, ACapacity, Left);
        if (R < 0) {
            return FailWith(R);
        }
        const u_long Kept = KeepReady(Set, AReady, static_cast<size_t>(R));
        if (FailedForClose(*Record)) {
            return SOCKET_ERROR; // closed while it waited
        }
        // Only a write or except part can be reported and not be ready (an
        // error on a socket waiting for room): the wait goes on.
        if (Kept > 0 || R == 0 || Left == 0) {
            return static_cast<int32_t>(Kept);
        }
        Left = TimeLeft(ATimeout, Start);
    }
}

int32_t OrvoSocketSetWaitAny(const SOCKETSET* ASets, u_long ACount, DWORD ATimeout,
                             u_long* AReadyMask) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    if (!ASets || !AReadyMask) {
        return Fail(WSAEFAULT);
    }
    if (ACount == 0 || ACount > kMaxWaitSets) {
        return Fail(WSAEINVAL);
    }
    Bridge::TPollEntry Entries[kMaxWaitSets];
    for (u_long I = 0; I < ACount; ++I) {
        const TSetRecord* Record = RecordOf(ASets[I]);
        if (!Record) {
            return SOCKET_ERROR;
        }
        Entries[I] = {Record->Epoll, Bridge::kPollRead, 0};
    }
    const int64_t R = Bridge::Poll(Entries, ACount, ATimeout == INFINITE ? -1 : int64_t{ATimeout});
    if (R < 0) {
        return FailWith(R);
    }
    u_long Mask = 0;
    int32_t Ready = 0;
    for (u_long I = 0; I < ACount; ++I) {
        if (Entries[I].REvents & Bridge::kPollInvalid) {
            return Fail(WSAEINVAL);
        }
        if (Entries[I].REvents & Bridge::kPollRead) {
            Mask |= u_long{1} << I;
            ++Ready;
        }
    }
    *AReadyMask = Mask;
    return Ready;
}

} // namespace Orvo::Win
