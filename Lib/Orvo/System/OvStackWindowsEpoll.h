//===- Orvo/System/OvStackWindowsEpoll.h - The socket set without a size limit --===//
//
// The part of unit OvStackWindows that holds TOvSocketListEpoll: a socket set
// with the contract of TOvSocketListWindows but no limit on its size, whose
// waits cost in proportion to the ready handles, not to the set. It keeps a
// readiness set of the Windows Sockets module (Orvo/Platform/Ws2_32Sets.h)
// made at its first wait, and brings it up to date with the list's changes
// at the start of each wait; each handle is checked once, when it reaches
// the readiness set, not on every wait.
//
// The default class stays TOvSocketListWindows; UseEpollSocketLists makes
// CreateSocketList hand out this one.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Ws2_32Sets.h"
#include "Orvo/System/OvStack.h"

#include <span>
#include <vector>

namespace Orvo {

/// A ready handle as a wait of TOvSocketListEpoll reports it: Socket, and
/// Part (SOCKETSET_READ for the read waits).
using TOvReadySocket = Win::SOCKETSET_READY;

/// A socket set without a size limit. Handles are kept in list order as in
/// TOvSocketListWindows (Remove moves the last into the gap, duplicates are
/// kept); Add, Remove and ContainsSocket cost the same whatever the size.
/// Every access holds the list's lock; waits hold none. A list that is only
/// written by waits of another list (a result list) never makes a readiness
/// set. Nothing allocates on a wait, except a result list's first growth and
/// the readiness set's room for its members when handles added since the
/// last wait take it past its largest size (256 members at a time).
///
/// A handle is checked when the first wait after its Add takes it into the
/// readiness set: one that is not an open socket fails that wait, and every
/// later one until it is removed, with EOvNotASocket 10038. So does a socket
/// closed after that by any thread (closesocket, GStack->Disconnect, the last
/// WSACleanup): the next wait of every list holding it, and a wait running
/// at the close within moments, fail with 10038 until it is removed, as the
/// Windows set reports it. A handle removed before its close is not reported.
/// A wait of an empty list fails with EOvSocketError 10022, as select does.
class TOvSocketListEpoll : public TOvSocketList {
public:
    /// The most handles one wait reports; those still ready come with the
    /// next wait, the ones not reported first.
    static constexpr int32_t kMaxReadyPerWait = 1024;

    TOvSocketListEpoll() = default;
    /// Frees the readiness set, if one was made.
    ~TOvSocketListEpoll() override;
    /// The class name, as the class reference reports it.
    static const char16_t* StaticClassName() { return u"TOvSocketListEpoll"; }

    /// Appends the handle (duplicates are kept). There is no size limit but
    /// the Integer of Count (and 2^28 - 1 occurrences of one handle): past it
    /// EOvStackSetSizeExceeded "Set Size Exceeded.", the list unchanged.
    void Add(TOvStackSocketHandle AHandle) override;
    /// A TOvSocketListEpoll with the same handles in the same order, owned
    /// by the caller (it makes its own readiness set at its first wait).
    std::unique_ptr<TOvSocketList> Clone() override;
    int32_t Count() override;
    /// Removes the first occurrence; the last handle moves into its place.
    void Remove(TOvStackSocketHandle AHandle) override;
    void Clear() override;
    bool ContainsSocket(TOvStackSocketHandle AHandle) override;
    /// ATimeout in milliseconds, -2 for no limit; another negative value
    /// raises EOvSocketError 10022. A failed wait raises EOvSocketError.
    bool SelectRead(int32_t ATimeout = -2) override;
    /// VSocketList must be null or a TOvSocketListEpoll (else EOvStackError
    /// "A socket list of class TOvSocketListEpoll is required." before
    /// anything is waited for). When true it holds the readable handles (at
    /// most kMaxReadyPerWait); when false it is left as it was.
    bool SelectReadList(TOvSocketList*& VSocketList, int32_t ATimeout = -2) override;

    /// Waits on up to three lists (null for none) for reading, writing and
    /// exceptional conditions, then stores into each list given the handles
    /// of it that are ready (none after a time-out; at most kMaxReadyPerWait
    /// each). Each list must be a TOvSocketListEpoll (else EOvStackError,
    /// nothing touched), and one list can take one part only (else
    /// EOvStackError). A list waited on for another part than before costs
    /// one change per handle once. A failed wait raises EOvSocketError and
    /// leaves the lists.
    static bool Select(TOvSocketList* AReadList, TOvSocketList* AWriteList,
                       TOvSocketList* AExceptList, int32_t ATimeout = -2);

    /// Waits as Select does, but changes none of the lists: the ready handles
    /// go to ABuffer (as many as fit, at most kMaxReadyPerWait of each list),
    /// each with the part it is ready for, those of the read list first, then
    /// the write list's, then the except list's. Returns the filled part of
    /// ABuffer, empty after a time-out. Raises as Select does.
    static std::span<const TOvReadySocket>
    SelectEach(TOvSocketList* AReadList, TOvSocketList* AWriteList, TOvSocketList* AExceptList,
               std::span<TOvReadySocket> ABuffer, int32_t ATimeout = -2);

    /// Waits as SelectRead, then writes the readable handles to ABuffer (as
    /// many as fit) and returns the filled part of it, empty after a
    /// time-out. No list is built and nothing is copied or allocated; the
    /// buffer is the caller's, so several threads may wait at once.
    std::span<const TOvReadySocket> WaitReadable(std::span<TOvReadySocket> ABuffer,
                                                 int32_t ATimeout = -2);
    /// Waits as SelectRead and calls AOnReady(handle) for each readable
    /// handle (at most kMaxReadyPerWait), with no lock held; returns their
    /// count, 0 after a time-out. Exceptions of AOnReady pass on.
    template <typename F> int32_t ForEachReadable(int32_t ATimeout, F&& AOnReady) {
        TOvReadySocket Buffer[kMaxReadyPerWait];
        const std::span<const TOvReadySocket> Ready = WaitReadable(Buffer, ATimeout);
        for (const TOvReadySocket& R : Ready) {
            AOnReady(static_cast<TOvStackSocketHandle>(R.Socket));
        }
        return static_cast<int32_t>(Ready.size());
    }

protected:
    /// The handle at AIndex; an index outside 0 to Count - 1 raises
    /// EOvStackSetSizeExceeded "Set Size Exceeded.".
    TOvStackSocketHandle GetItem(int32_t AIndex) override;

private:
    /// What the list knows of one distinct handle (16 bytes).
    struct TSlot {
        TOvStackSocketHandle Handle = 0;
        uint32_t Pos = 0;            ///< its position in FHandles when Count is 1
        uint32_t Count : 28 = 0;     ///< its occurrences in the list
        uint32_t Registered : 1 = 0; ///< the readiness set holds it
        uint32_t Queued : 1 = 0;     ///< in FQueue, for the next wait
        uint32_t Renewed : 1 = 0;    ///< removed and added again since it was registered
        uint32_t Used : 1 = 0;       ///< the slot holds a handle
    };

    TSlot* Find(TOvStackSocketHandle AHandle);
    TSlot& FindOrInsert(TOvStackSocketHandle AHandle);
    void Erase(TSlot& ASlot);
    void Grow();
    void Queue(TSlot& ASlot);
    void AddLocked(TOvStackSocketHandle AHandle);
    void ClearLocked();
    /// Under the lock: makes the readiness set, sets its part and applies the
    /// queued changes; raises as the wait would. Returns the readiness set.
    Win::SOCKETSET PrepareWait(Win::u_long APart);
    void ApplyQueue();
    void ChangePart(Win::u_long APart);
    /// Replaces the list's handles with the ready ones.
    void StoreReady(std::span<const TOvReadySocket> AReady);

    std::vector<TOvStackSocketHandle> FHandles; // list order
    std::vector<TSlot> FTable;                  // open addressing, power-of-two size
    size_t FUsed = 0;
    std::vector<TOvStackSocketHandle> FQueue; // handles whose readiness-set entry is due
    Win::SOCKETSET FSet = Win::INVALID_SOCKETSET;
    Win::u_long FPart = Win::SOCKETSET_READ;
};

/// Makes CreateSocketList hand out TOvSocketListEpoll from now on.
void UseEpollSocketLists();

} // namespace Orvo
