//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Sockets.cpp - The module's socket table and its close -===//
//
// One slot per descriptor number, in chunks made on first use and kept for
// the life of the process, so that a look-up is two loads and no lock. A slot
// holds what the module knows of the socket it made at that number (family,
// type, blocking mode) and a count of the calls running on it. Beside the
// slots each chunk keeps the readiness-set members at each number, so that
// a close marks those sets without a look at any other socket.
//
// A close from another thread cancels the calls running on the socket, as on
// Windows: the socket is marked closing (new calls get WSAENOTSOCK), its
// connection is shut down (the receiving side, which wakes a blocked
// accept, receive, connect or poll on Linux, then both ways for a send that
// waits for room), and the descriptor is closed only once
// the last running call has left, so its number is never handed to a new
// socket while a call on the old one is still returning. The calls that were
// running fail with WSAEINTR. While a wait on many sockets runs, a close
// with no call running shuts the receiving side down, which wakes a wait for
// reading (and any wait on a listening or connecting socket) and sends
// nothing. A close of a socket in readiness sets marks each of them and
// wakes their waits through the set's wake-up descriptor. Windows side: no POSIX header.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace Orvo::Win::Detail {

/// One descriptor number: what is known of the module's socket there (0: no
/// socket of the module's) and the calls running on it.
struct TSocketSlot {
    std::atomic<uint64_t> Entry{0};
    std::atomic<uint64_t> Calls{0};
};

namespace {

// Entry: family (bits 0-7), type (8-15), non-blocking (16), tracked (17).
constexpr uint64_t kNonBlocking = uint64_t{1} << 16;
constexpr uint64_t kTracked = uint64_t{1} << 17;

// Calls: the count of running calls (low 32 bits), the close's state, and
// the socket's generation at the number (bits 40-63: one more per socket).
constexpr uint64_t kCountMask = 0xFFFFFFFFu;
constexpr uint64_t kClosing = uint64_t{1} << 32;  // closed: no new call, the running ones fail
constexpr uint64_t kReleased = uint64_t{1} << 33; // the descriptor itself is closed
constexpr uint64_t kAbortive = uint64_t{1} << 34; // close with a reset (the last clean-up)
constexpr uint64_t kGeneration = uint64_t{1} << 40;
constexpr uint64_t kGenerationMask = ~(kGeneration - 1);

/// Waits on many sockets now running (select, WSAPoll).
std::atomic<int32_t> gWaits{0};

/// How long a close goes on waking the calls on its socket before it leaves
/// the descriptor to the last of them (they are woken in microseconds; the
/// repeats cover a call that entered the kernel just after a shutdown), and
/// how long it shuts only the receiving side down first: that wakes a
/// receive, accept or connect and sends nothing, so a reset close stays one;
/// a send waiting for room needs the sending side shut down too.
constexpr auto kWakeFor = std::chrono::milliseconds(100);
constexpr auto kReceiveSideFor = std::chrono::milliseconds(2);

constexpr int kChunkBits = 12;
constexpr size_t kChunkSize = size_t{1} << kChunkBits;
constexpr size_t kChunkCount = 4096; // 16M descriptors; above, the kernel is asked each time

struct TSocketChunk {
    TSocketSlot Slots[kChunkSize];
    /// The readiness-set members at each number (written under the
    /// membership lock; read without it to see whether there are any),
    /// apart from the slots, which every socket call reads.
    std::atomic<TSetMember*> Members[kChunkSize];
};

std::atomic<TSocketChunk*> gSocketChunks[kChunkCount] = {};

uint64_t EntryOf(int32_t AFamily, int32_t AType, bool ANonBlocking) {
    return kTracked | (ANonBlocking ? kNonBlocking : 0) | static_cast<uint64_t>(AType & 0xFF) << 8 |
           static_cast<uint64_t>(AFamily & 0xFF);
}

TSocketInfo InfoOf(uint64_t AEntry) {
    return {static_cast<int32_t>(AEntry & 0xFF), static_cast<int32_t>(AEntry >> 8 & 0xFF),
            (AEntry & kNonBlocking) != 0};
}

/// The slot of a descriptor; null above the table, or when its chunk is not
/// made and AMake is false.
[[gnu::always_inline]] inline TSocketSlot* SlotOf(int AFd, bool AMake) {
    const size_t Chunk = static_cast<size_t>(AFd) >> kChunkBits;
    if (AFd < 0 || Chunk >= kChunkCount) {
        return nullptr;
    }
    TSocketChunk* C = gSocketChunks[Chunk].load(std::memory_order_acquire);
    if (!C && AMake) [[unlikely]] {
        auto* Fresh = new TSocketChunk;
        if (gSocketChunks[Chunk].compare_exchange_strong(C, Fresh, std::memory_order_acq_rel)) {
            C = Fresh;
        } else {
            delete Fresh; // another thread made it first; C holds its chunk
        }
    }
    return C ? &C->Slots[static_cast<size_t>(AFd) & (kChunkSize - 1)] : nullptr;
}

/// The head of the list of readiness-set members at a number (null as SlotOf).
std::atomic<TSetMember*>* MembersAt(int AFd, bool AMake) {
    if (!SlotOf(AFd, AMake)) {
        return nullptr;
    }
    TSocketChunk* C =
        gSocketChunks[static_cast<size_t>(AFd) >> kChunkBits].load(std::memory_order_acquire);
    return &C->Members[static_cast<size_t>(AFd) & (kChunkSize - 1)];
}

/// Closes the descriptor of a closing socket once no call runs on it; true
/// (with the close's result) for the one caller that does it.
bool TryRelease(TSocketSlot& ASlot, int AFd, int64_t& AResult) {
    uint64_t Calls = ASlot.Calls.load(std::memory_order_acquire);
    while ((Calls & kClosing) && !(Calls & kReleased) && (Calls & kCountMask) == 0) {
        if (ASlot.Calls.compare_exchange_weak(Calls, Calls | kReleased,
                                              std::memory_order_acq_rel)) {
            ASlot.Entry.store(0, std::memory_order_release);
            AResult = (Calls & kAbortive) ? Bridge::AbortiveClose(AFd) : Bridge::Close(AFd);
            return true;
        }
    }
    return false;
}

/// Ends one call on the slot; the last call out of a closing socket closes it.
void LeaveSlot(TSocketSlot& ASlot, int AFd) {
    const uint64_t Before = ASlot.Calls.fetch_sub(1, std::memory_order_acq_rel);
    if ((Before & (kClosing | kReleased)) == kClosing && (Before & kCountMask) == 1) {
        int64_t Ignored = 0;
        TryRelease(ASlot, AFd, Ignored);
    }
}

/// Shuts the connection down (the receiving side first, then both) until
/// the calls have left or the time is up; the result of the close when this
/// thread made it, else 0.
int64_t WakeAndRelease(TSocketSlot& ASlot, int AFd) {
    const auto Start = std::chrono::steady_clock::now();
    for (int Round = 0;; ++Round) {
        const bool ReceiveSide = std::chrono::steady_clock::now() - Start < kReceiveSideFor;
        // Fails harmlessly on a socket without a connection.
        Bridge::Shutdown(AFd, ReceiveSide ? SD_RECEIVE : SD_BOTH);
        int64_t Result = 0;
        if (TryRelease(ASlot, AFd, Result)) {
            return Result;
        }
        if (ASlot.Calls.load(std::memory_order_acquire) & kReleased) {
            return 0; // the last call out has closed it
        }
        if (std::chrono::steady_clock::now() - Start >= kWakeFor) {
            return 0; // the last call out closes the descriptor
        }
        if (Round < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

/// The lock of every set membership: taken by the changes of a set and by a
/// close whose socket is in a set, never by a wait.
std::mutex gSetMembersLock;

/// Marks the members at the slot closed, waking the waits of their sets;
/// one atomic load when the socket is in no set. AAlways takes the lock even
/// then, for a socket made elsewhere, which has no close mark that an
/// addition beside the close could see.
void CloseSetMembers(int AFd, bool AAlways) {
    std::atomic<TSetMember*>* Head = MembersAt(AFd, false);
    if (!Head || (!AAlways && !Head->load(std::memory_order_seq_cst))) {
        return;
    }
    TSetMembersLock Guard;
    for (TSetMember* M = Head->load(std::memory_order_relaxed); M; M = M->NextAtFd) {
        MarkSetMemberClosed(*M);
    }
}

} // namespace

void TrackSocket(int AFd, int32_t AFamily, int32_t AType, bool ANonBlocking) {
    if (TSocketSlot* Slot = SlotOf(AFd, true)) {
        // A new socket at the number: the marks of a former one go, the count
        // of calls still leaving it stays theirs, the generation moves on.
        uint64_t Calls = Slot->Calls.load(std::memory_order_acquire);
        while (!Slot->Calls.compare_exchange_weak(
            Calls, (Calls & kCountMask) | ((Calls & kGenerationMask) + kGeneration),
            std::memory_order_acq_rel)) {
        }
        Slot->Entry.store(EntryOf(AFamily, AType, ANonBlocking), std::memory_order_release);
    }
}

void ForgetSocket(int AFd) {
    if (TSocketSlot* Slot = SlotOf(AFd, false)) {
        Slot->Entry.store(0, std::memory_order_release);
    }
}

void NoteBlocking(int AFd, bool ANonBlocking) {
    if (TSocketSlot* Slot = SlotOf(AFd, false)) {
        uint64_t Entry = Slot->Entry.load(std::memory_order_acquire);
        while (Entry != 0) {
            const uint64_t Now = ANonBlocking ? Entry | kNonBlocking : Entry & ~kNonBlocking;
            if (Slot->Entry.compare_exchange_weak(Entry, Now, std::memory_order_acq_rel)) {
                return;
            }
        }
    }
}

int64_t SetBlockingMode(int AFd, bool ANonBlocking) {
    const int64_t R = Bridge::SetNonBlocking(AFd, ANonBlocking);
    if (R == 0) {
        NoteBlocking(AFd, ANonBlocking);
    }
    return R;
}

bool IsSocketHandle(SOCKET ASocket, TSocketInfo* AInfo, uint64_t* AMark) {
    if (ASocket > 0x7FFFFFFF) {
        return false;
    }
    const int Fd = static_cast<int>(ASocket);
    if (const TSocketSlot* Slot = SlotOf(Fd, false)) {
        if (const uint64_t Entry = Slot->Entry.load(std::memory_order_acquire)) {
            // Ordered with a wait's start and a close's mark (see TSocketWait).
            const uint64_t Calls = Slot->Calls.load(std::memory_order_seq_cst);
            if (Calls & kClosing) {
                return false; // closed; its descriptor waits for the calls still leaving
            }
            if (AInfo) {
                *AInfo = InfoOf(Entry);
            }
            if (AMark) {
                *AMark = Calls & ~kCountMask;
            }
            return true;
        }
    }
    if (AInfo) {
        *AInfo = {};
    }
    if (AMark) {
        *AMark = kClosing; // never the mark of an open socket of the module's
    }
    return Bridge::IsSocket(Fd); // a socket made elsewhere, or not one
}

bool ClosedSince(SOCKET ASocket, uint64_t AMark) {
    if (AMark & kClosing) {
        return false; // not the module's socket when the wait began
    }
    const TSocketSlot* Slot =
        ASocket <= 0x7FFFFFFF ? SlotOf(static_cast<int>(ASocket), false) : nullptr;
    return !Slot || (Slot->Calls.load(std::memory_order_acquire) & ~kCountMask) != AMark;
}

TSocketWait::TSocketWait() {
    gWaits.fetch_add(1, std::memory_order_seq_cst);
}

TSocketWait::~TSocketWait() {
    gWaits.fetch_sub(1, std::memory_order_release);
}

namespace {

// The rest of a close once its mark is set (ABefore: the call word before).
int64_t FinishClose(TSocketSlot& ASlot, int AFd, uint64_t ABefore) {
    NoteSocketCall(AFd, TSocketNote::Closed);
    CloseSetMembers(AFd, false);
    if (gWaits.load(std::memory_order_seq_cst) > 0) {
        // Wakes a select or WSAPoll that may wait on it: the receiving side
        // only, which sends nothing, so the close still ends the connection
        // as it would (a reset for unread data or a linger of 0).
        Bridge::Shutdown(AFd, SD_RECEIVE);
    }
    int64_t Result = 0;
    if ((ABefore & kCountMask) == 0 && TryRelease(ASlot, AFd, Result)) {
        return Result; // no call was running: nothing to wake
    }
    return WakeAndRelease(ASlot, AFd);
}

/// Sets the close mark; the word before, or kClosing when another close was first.
uint64_t MarkClosing(TSocketSlot& ASlot, bool AAbortive) {
    const uint64_t Before =
        ASlot.Calls.fetch_or(kClosing | (AAbortive ? kAbortive : 0), std::memory_order_seq_cst);
    return (Before & kClosing) ? kClosing : Before;
}

} // namespace

int64_t CloseSocket(int AFd, bool AAbortive) {
    TSocketSlot* Slot = SlotOf(AFd, false);
    if (!Slot || Slot->Entry.load(std::memory_order_acquire) == 0) {
        NoteSocketCall(AFd, TSocketNote::Closed);
        if (Slot) {
            CloseSetMembers(AFd, true);
        }
        return AAbortive ? Bridge::AbortiveClose(AFd) : Bridge::Close(AFd);
    }
    const uint64_t Before = MarkClosing(*Slot, AAbortive);
    if (Before & kClosing) {
        return -kErrnoBadf; // another thread closed it first
    }
    return FinishClose(*Slot, AFd, Before);
}

void CloseTrackedSockets() {
    // Every socket is marked closed before the first is closed: the reset of
    // one end must find the other end's blocked calls already canceled, so
    // that they fail with WSAEINTR, not with the reset.
    std::vector<std::pair<int, uint64_t>> Marked;
    for (size_t Chunk = 0; Chunk < kChunkCount; ++Chunk) {
        TSocketChunk* C = gSocketChunks[Chunk].load(std::memory_order_acquire);
        for (size_t I = 0; C && I < kChunkSize; ++I) {
            TSocketSlot& Slot = C->Slots[I];
            if (Slot.Entry.load(std::memory_order_acquire) == 0 ||
                (Slot.Calls.load(std::memory_order_acquire) & kClosing)) {
                continue;
            }
            const int Fd = static_cast<int>(Chunk << kChunkBits | I);
            if (!Bridge::IsSocket(Fd)) {
                // Closed behind the module's back, and the number holds no
                // socket now: never close a file of someone else's.
                ForgetSocket(Fd);
                continue;
            }
            const uint64_t Before = MarkClosing(Slot, true);
            if (!(Before & kClosing)) {
                Marked.emplace_back(Fd, Before);
            }
        }
    }
    for (const auto& [Fd, Before] : Marked) {
        FinishClose(*SlotOf(Fd, false), Fd, Before);
    }
}

// ---- Readiness-set memberships ------------------------------------------------------

TSetMembersLock::TSetMembersLock() {
    gSetMembersLock.lock();
}

TSetMembersLock::~TSetMembersLock() {
    gSetMembersLock.unlock();
}

namespace {

// The readiness sets by the number of their kernel set, in chunks made where
// one lives, smaller than the sockets' (sets are few).
constexpr int kSetChunkBits = 8;
constexpr size_t kSetChunkSize = size_t{1} << kSetChunkBits;
constexpr size_t kSetChunkCount = kChunkCount * kChunkSize / kSetChunkSize;
std::atomic<std::atomic<TSetRecord*>*> gSetChunks[kSetChunkCount] = {};

std::atomic<TSetRecord*>* SetSlotOf(int ASetFd, bool AMake) {
    const size_t Chunk = static_cast<size_t>(ASetFd) >> kSetChunkBits;
    if (ASetFd < 0 || Chunk >= kSetChunkCount) {
        return nullptr;
    }
    std::atomic<TSetRecord*>* C = gSetChunks[Chunk].load(std::memory_order_acquire);
    if (!C && AMake) {
        auto* Fresh = new (std::nothrow) std::atomic<TSetRecord*>[kSetChunkSize] {};
        if (!Fresh) {
            return nullptr;
        }
        if (gSetChunks[Chunk].compare_exchange_strong(C, Fresh, std::memory_order_acq_rel)) {
            C = Fresh;
        } else {
            delete[] Fresh;
        }
    }
    return C ? &C[static_cast<size_t>(ASetFd) & (kSetChunkSize - 1)] : nullptr;
}

// Nodes made at once when a set has no spare one (4 KiB).
constexpr size_t kMembersPerChunk = 256;

/// A spare node of the set, making a chunk of them when there is none; null
/// when no memory is left.
TSetMember* SpareMember(TSetRecord& ARecord) {
    if (!ARecord.Spare) {
        try {
            ARecord.Chunks.reserve(ARecord.Chunks.size() + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        auto* Chunk = new (std::nothrow) TSetMember[kMembersPerChunk];
        if (!Chunk) {
            return nullptr;
        }
        ARecord.Chunks.emplace_back(Chunk);
        for (size_t I = 0; I < kMembersPerChunk; ++I) {
            Chunk[I].NextAtFd = ARecord.Spare;
            ARecord.Spare = &Chunk[I];
        }
    }
    TSetMember* M = ARecord.Spare;
    ARecord.Spare = M->NextAtFd;
    return M;
}

} // namespace

bool AttachSetRecord(TSetRecord& ARecord) {
    std::atomic<TSetRecord*>* Slot = SetSlotOf(ARecord.Epoll, true);
    if (!Slot) {
        return false;
    }
    Slot->store(&ARecord, std::memory_order_release);
    return true;
}

TSetRecord* SetRecordOf(int ASetFd) {
    const std::atomic<TSetRecord*>* Slot = SetSlotOf(ASetFd, false);
    return Slot ? Slot->load(std::memory_order_acquire) : nullptr;
}

void DetachSetRecord(TSetRecord& ARecord) {
    for (const std::unique_ptr<TSetMember[]>& Chunk : ARecord.Chunks) {
        for (size_t I = 0; I < kMembersPerChunk; ++I) {
            if (Chunk[I].SetFd == ARecord.Epoll) {
                UnlinkSetMember(Chunk[I]);
            }
        }
    }
    if (std::atomic<TSetRecord*>* Slot = SetSlotOf(ARecord.Epoll, false)) {
        Slot->store(nullptr, std::memory_order_release);
    }
}

TSetMember* FindSetMember(TSetRecord& ARecord, int AFd) {
    const std::atomic<TSetMember*>* Head = MembersAt(AFd, false);
    for (TSetMember* M = Head ? Head->load(std::memory_order_relaxed) : nullptr; M;
         M = M->NextAtFd) {
        if (M->SetFd == ARecord.Epoll) {
            return M;
        }
    }
    return nullptr;
}

TSetMember* LinkSetMember(TSetRecord& ARecord, int AFd) {
    TSocketSlot* Slot = SlotOf(AFd, true);
    std::atomic<TSetMember*>* Head = MembersAt(AFd, false);
    if (!Slot || !Head) {
        return nullptr; // beyond the table: the set cannot watch its close
    }
    TSetMember* M = SpareMember(ARecord);
    if (!M) {
        return nullptr;
    }
    M->SetFd = ARecord.Epoll;
    M->Fd = static_cast<uint32_t>(AFd);
    M->Closed = 0;
    M->NextAtFd = Head->load(std::memory_order_relaxed);
    // Ordered with the close's mark and its look at the members: either the
    // close sees this member, or this sees the socket closing.
    Head->store(M, std::memory_order_seq_cst);
    if (Slot->Calls.load(std::memory_order_seq_cst) & kClosing) {
        MarkSetMemberClosed(*M);
    }
    return M;
}

void UnlinkSetMember(TSetMember& AMember) {
    TSetRecord& Set = *SetRecordOf(AMember.SetFd);
    std::atomic<TSetMember*>* First = MembersAt(static_cast<int>(AMember.Fd), false);
    TSetMember* Head = First->load(std::memory_order_relaxed);
    if (Head == &AMember) {
        First->store(AMember.NextAtFd, std::memory_order_relaxed);
    } else {
        while (Head->NextAtFd != &AMember) {
            Head = Head->NextAtFd;
        }
        Head->NextAtFd = AMember.NextAtFd;
    }
    if (AMember.Closed && Set.Closed.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Bridge::EventFdDrain(Set.Wake); // no closed member left: waits sleep again
    }
    AMember.SetFd = -1;
    AMember.NextAtFd = Set.Spare;
    Set.Spare = &AMember;
}

void MarkSetMemberClosed(TSetMember& AMember) {
    if (AMember.Closed) {
        return;
    }
    AMember.Closed = 1;
    TSetRecord& Set = *SetRecordOf(AMember.SetFd);
    if (Set.Closed.fetch_add(1, std::memory_order_acq_rel) == 0) {
        Bridge::EventFdSignal(Set.Wake); // stays readable while the count is not 0
    }
}

// ---- Calls on a socket ------------------------------------------------------------

bool TSocketCall::Join(SOCKET ASocket, TSocketInfo* AInfo) {
    Leave();
    if (ASocket > 0x7FFFFFFF) {
        return false;
    }
    const int Fd = static_cast<int>(ASocket);
    TSocketSlot* Slot = SlotOf(Fd, false);
    if (!Slot || Slot->Entry.load(std::memory_order_acquire) == 0) {
        return IsSocketHandle(ASocket, AInfo); // not the module's: nothing to count
    }
    if (Slot->Calls.fetch_add(1, std::memory_order_acq_rel) & kClosing) {
        LeaveSlot(*Slot, Fd);
        return false;
    }
    const uint64_t Entry = Slot->Entry.load(std::memory_order_acquire);
    if (AInfo) {
        *AInfo = InfoOf(Entry);
    }
    FSlot = Slot;
    FFd = Fd;
    return true;
}

bool TSocketCall::Enter(SOCKET ASocket, int& AFd, TSocketInfo* AInfo) {
    if (!EnterStarted()) {
        return false;
    }
    if (!Join(ASocket, AInfo)) {
        Fail(WSAENOTSOCK);
        return false;
    }
    AFd = static_cast<int>(ASocket);
    return true;
}

bool TSocketCall::Canceled() const {
    return FSlot && (FSlot->Calls.load(std::memory_order_acquire) & kClosing);
}

int64_t TSocketCall::Outcome(int64_t AResult, int64_t AEnough) const {
    if ((AResult < 0 || AResult < AEnough) && Canceled()) {
        return -kErrnoIntr;
    }
    return AResult;
}

void TSocketCall::Leave() {
    if (FSlot) {
        LeaveSlot(*FSlot, FFd);
        FSlot = nullptr;
        FFd = -1;
    }
}

} // namespace Orvo::Win::Detail
