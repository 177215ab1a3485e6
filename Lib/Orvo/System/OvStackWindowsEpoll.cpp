//===- Orvo/System/OvStackWindowsEpoll.cpp - The socket set without a size limit -===//
#include "Orvo/System/OvStackWindowsEpoll.h"

#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/System/OvResourceStrings.h"
#include "Orvo/System/OvStackWindows.h"

#include <algorithm>
#include <climits>

namespace Orvo {

namespace {

// A power of two, and Grow only doubles it, so size - 1 serves as a bit mask for wrapping round
// the table.
constexpr size_t kFirstTableSize = 16;
// The largest value the 28-bit Count of a slot can hold; one more would wrap to 0 and the handle
// would look removed.
constexpr uint32_t kMaxOccurrences = (1u << 28) - 1;

/// The failure of the last call of the readiness sets, as a socket error.
[[noreturn]] void RaiseLastSetError() {
    TOvStackWindows::RaiseSocketErrorCode(TOvStackWindows::LastSocketError());
}

/// The module's time-out for ATimeout milliseconds (-2: no limit); another
/// negative value is refused as select refuses a negative time.
Win::DWORD SetTimeout(int32_t ATimeout) {
    // Tested before the negative values, since -2 is itself negative. The largest time-out,
    // INT32_MAX, stays below INFINITE, so no finite time turns into an endless wait.
    if (ATimeout == -2) {
        return Win::INFINITE;
    }
    if (ATimeout < 0) {
        TOvStackWindows::RaiseSocketErrorCode(Win::WSAEINVAL);
    }
    return static_cast<Win::DWORD>(ATimeout);
}

// Null passes through as null, because callers take it for "no list given"; only a list of another
// class raises.
TOvSocketListEpoll* AsEpollList(TOvSocketList* AList) {
    if (!AList) {
        return nullptr;
    }
    auto* List = dynamic_cast<TOvSocketListEpoll*>(AList);
    if (!List) {
        EOvStackError::Toss(u"A socket list of class TOvSocketListEpoll is required.");
    }
    return List;
}

/// Room for one more handle, growing the capacity by half.
void MakeRoom(std::vector<TOvStackSocketHandle>& AVector) {
    // Capacities run 16, 24, 36, 54. The push_back that follows then cannot allocate, so it cannot
    // fail halfway through a change.
    if (AVector.size() == AVector.capacity()) {
        AVector.reserve(std::max<size_t>(16, AVector.capacity() + AVector.capacity() / 2));
    }
}

// AMask must be a power of two less one. The index comes from the product's bits from 32 upward,
// so handles that differ only in a few low bits still spread over the table.
size_t HashOf(TOvStackSocketHandle AHandle, size_t AMask) {
    return static_cast<size_t>((uint64_t{AHandle} * 0x9E3779B97F4A7C15ull) >> 32) & AMask;
}

} // namespace

// ---- The handle table -------------------------------------------------------------
// One slot per distinct handle, open addressing with linear probing, at most
// three quarters full; erasing shifts the following slots back, so there are
// no tombstones and a look-up stops at the first free slot.

TOvSocketListEpoll::TSlot* TOvSocketListEpoll::Find(TOvStackSocketHandle AHandle) {
    // Without this, the mask of an empty table would be all ones and the first probe would read
    // outside it.
    if (FTable.empty()) {
        return nullptr;
    }
    const size_t Mask = FTable.size() - 1;
    for (size_t I = HashOf(AHandle, Mask);; I = (I + 1) & Mask) {
        TSlot& S = FTable[I];
        if (!S.Used) {
            return nullptr;
        }
        if (S.Handle == AHandle) {
            return &S;
        }
    }
}

// The slot returned is good only until the next Grow or Erase, as both move slots. A new slot has
// Count 0 and no flag but Used.
TOvSocketListEpoll::TSlot& TOvSocketListEpoll::FindOrInsert(TOvStackSocketHandle AHandle) {
    if (TSlot* S = Find(AHandle)) {
        return *S;
    }
    // Counts the slot about to be taken: with 16 slots the 12th handle fits (48 is not above 48),
    // the 13th doubles the table to 32. An empty table gives 4 > 0 and gets its first slots here.
    if ((FUsed + 1) * 4 > FTable.size() * 3) {
        Grow();
    }
    // Taken after Grow, which changes the size and with it every home position.
    const size_t Mask = FTable.size() - 1;
    size_t I = HashOf(AHandle, Mask);
    while (FTable[I].Used) {
        I = (I + 1) & Mask;
    }
    FTable[I] = TSlot{};
    FTable[I].Handle = AHandle;
    FTable[I].Used = 1;
    ++FUsed;
    return FTable[I];
}

void TOvSocketListEpoll::Grow() {
    // The new table is allocated before anything changes, so a failure leaves the old one whole.
    // After the swap Old holds the former slots, which are placed anew under the wider mask.
    std::vector<TSlot> Old(FTable.empty() ? kFirstTableSize : FTable.size() * 2);
    Old.swap(FTable);
    const size_t Mask = FTable.size() - 1;
    for (const TSlot& S : Old) {
        if (S.Used) {
            size_t I = HashOf(S.Handle, Mask);
            while (FTable[I].Used) {
                I = (I + 1) & Mask;
            }
            FTable[I] = S;
        }
    }
}

void TOvSocketListEpoll::Erase(TSlot& ASlot) {
    const size_t Mask = FTable.size() - 1;
    size_t Gap = static_cast<size_t>(&ASlot - FTable.data());
    FTable[Gap] = TSlot{};
    --FUsed;
    // Moves back every following slot whose home lies at or before the gap.
    for (size_t I = (Gap + 1) & Mask; FTable[I].Used; I = (I + 1) & Mask) {
        const size_t Home = HashOf(FTable[I].Handle, Mask);
        // Tells whether a probe for this handle starts past the gap and so never meets it. With 16
        // slots, gap 14 and I = 1 (wrapped), home 15 stays; home 13 must move to 14, or its
        // look-up would stop at the free gap.
        const bool HomeAfterGap = Gap <= I ? (Home > Gap && Home <= I) : (Home > Gap || Home <= I);
        if (!HomeAfterGap) {
            FTable[Gap] = FTable[I];
            FTable[I] = TSlot{};
            Gap = I;
        }
    }
}

// The flag keeps a handle in FQueue at most once. The queue holds handles, not slot pointers,
// because slots move when the table grows or shrinks.
void TOvSocketListEpoll::Queue(TSlot& ASlot) {
    if (!ASlot.Queued) {
        ASlot.Queued = 1;
        FQueue.push_back(ASlot.Handle);
    }
}

// ---- The list -----------------------------------------------------------------------

TOvSocketListEpoll::~TOvSocketListEpoll() {
    // Still invalid when the list never waited, as with a pure result list.
    if (FSet != Win::INVALID_SOCKETSET) {
        Win::OrvoCloseSocketSet(FSet);
    }
}

// The caller holds the list's lock.
void TOvSocketListEpoll::AddLocked(TOvStackSocketHandle AHandle) {
    // Count is an Integer, and a slot counts a handle's occurrences in 28 bits.
    const TSlot* Known = Find(AHandle);
    if (FHandles.size() >= static_cast<size_t>(INT32_MAX) ||
        (Known && Known->Count == kMaxOccurrences)) {
        EOvStackSetSizeExceeded::Toss(LoadResString(RSSetSizeExceeded));
    }
    // Room first, so that a failed allocation leaves the list as it was.
    MakeRoom(FHandles);
    // Reserved for Queue below: once FindOrInsert has returned, nothing more can fail.
    MakeRoom(FQueue);
    TSlot& S = FindOrInsert(AHandle);
    // True for a new slot and also for one whose handle was removed but which still awaits the
    // next wait.
    if (S.Count == 0) {
        S.Pos = static_cast<uint32_t>(FHandles.size());
        if (S.Registered) {
            S.Renewed = 1; // the number may hold another socket by now
        }
        Queue(S);
    }
    ++S.Count;
    FHandles.push_back(AHandle);
}

void TOvSocketListEpoll::Add(TOvStackSocketHandle AHandle) {
    TOvSocketListLock Guard(*this);
    AddLocked(AHandle);
}

void TOvSocketListEpoll::Remove(TOvStackSocketHandle AHandle) {
    TOvSocketListLock Guard(*this);
    TSlot* S = Find(AHandle);
    // A slot can outlive its handle until the next wait applies the removal; with Count 0 the
    // handle is not in the list.
    if (!S || S->Count == 0) {
        return;
    }
    // A single occurrence knows its place; duplicates are looked for.
    size_t At = S->Pos;
    // Pos is not maintained while a handle occurs more than once, so the first occurrence is
    // searched for; this costs time in proportion to the list.
    if (S->Count > 1) {
        At = 0;
        while (FHandles[At] != AHandle) {
            ++At;
        }
    }
    const TOvStackSocketHandle Last = FHandles.back();
    FHandles[At] = Last;
    FHandles.pop_back();
    // The handle moved into the gap has a new position. From A B C D, removing B gives A D C, and
    // D's Pos becomes 1. A moved duplicate of AHandle itself is dealt with below.
    if (Last != AHandle) {
        TSlot* Moved = Find(Last);
        if (Moved->Count == 1) {
            Moved->Pos = static_cast<uint32_t>(At);
        }
    }
    if (--S->Count == 1) {
        // The remaining occurrence's place.
        size_t Left = 0;
        while (FHandles[Left] != AHandle) {
            ++Left;
        }
        S->Pos = static_cast<uint32_t>(Left);
    } else if (S->Count == 0) {
        // A queued slot must not be erased: ApplyQueue looks up each queued handle and uses the
        // slot without testing for null.
        if (S->Registered || S->Queued) {
            Queue(*S); // the next wait takes it out of the readiness set
        } else {
            Erase(*S);
        }
    }
}

// Relies on a slot with Count above 0 being Registered or Queued: AddLocked queues it, ApplyQueue
// unqueues it only once registered, ChangePart queues what it unregisters. The slot therefore
// survives the first of several duplicates, and Find on the later ones still succeeds.
void TOvSocketListEpoll::ClearLocked() {
    for (const TOvStackSocketHandle H : FHandles) {
        TSlot* S = Find(H);
        if (S->Count == 0) {
            continue; // an earlier duplicate
        }
        S->Count = 0;
        if (S->Registered || S->Queued) {
            Queue(*S);
        } else {
            Erase(*S);
        }
    }
    FHandles.clear();
}

void TOvSocketListEpoll::Clear() {
    TOvSocketListLock Guard(*this);
    ClearLocked();
}

int32_t TOvSocketListEpoll::Count() {
    TOvSocketListLock Guard(*this);
    // Fits, since AddLocked refuses to go beyond INT32_MAX handles.
    return static_cast<int32_t>(FHandles.size());
}

TOvStackSocketHandle TOvSocketListEpoll::GetItem(int32_t AIndex) {
    TOvSocketListLock Guard(*this);
    if (AIndex < 0 || static_cast<size_t>(AIndex) >= FHandles.size()) {
        EOvStackSetSizeExceeded::Toss(LoadResString(RSSetSizeExceeded));
    }
    return FHandles[static_cast<size_t>(AIndex)];
}

bool TOvSocketListEpoll::ContainsSocket(TOvStackSocketHandle AHandle) {
    TOvSocketListLock Guard(*this);
    const TSlot* S = Find(AHandle);
    return S && S->Count > 0;
}

std::unique_ptr<TOvSocketList> TOvSocketListEpoll::Clone() {
    auto Copy = std::make_unique<TOvSocketListEpoll>();
    TOvSocketListLock Guard(*this);
    // Declared after Copy, so that if an addition raises, the lock is released before the copy is
    // destroyed. Only handles are copied, which leaves each one queued for the copy's own first
    // wait.
    TOvSocketListLock CopyGuard(*Copy);
    Copy->FHandles.reserve(FHandles.size());
    for (const TOvStackSocketHandle H : FHandles) {
        Copy->AddLocked(H);
    }
    return Copy;
}

// ---- Waiting ------------------------------------------------------------------------

void TOvSocketListEpoll::ApplyQueue() {
    // Counts the entries fully applied. Only these leave the queue on a failure, so the refused
    // handle is first in line at the next wait.
    size_t Done = 0;
    for (; Done < FQueue.size(); ++Done) {
        TSlot& S = *Find(FQueue[Done]);
        // Removal comes before addition, so a renewed handle passes through both and is registered
        // afresh. One added and removed between two waits passes through neither and just loses
        // its slot.
        if (S.Registered && (S.Count == 0 || S.Renewed)) {
            // A socket closed meanwhile goes too, and its close with it.
            Win::OrvoSocketSetRemove(FSet, S.Handle);
            S.Registered = 0;
            S.Renewed = 0;
        }
        if (S.Count > 0 && !S.Registered) {
            if (Win::OrvoSocketSetAdd(FSet, S.Handle, FPart) == Win::SOCKET_ERROR) {
                break; // stays queued: every wait fails until it is removed
            }
            S.Registered = 1;
        }
        // Erase may move other slots, so S is not used after it; the next round looks its handle
        // up again.
        if (S.Count == 0) {
            Erase(S);
        } else {
            S.Queued = 0;
        }
    }
    const bool Failed = Done < FQueue.size();
    FQueue.erase(FQueue.begin(), FQueue.begin() + static_cast<ptrdiff_t>(Done));
    if (Failed) {
        RaiseLastSetError();
    }
}

void TOvSocketListEpoll::ChangePart(Win::u_long APart) {
    for (TSlot& S : FTable) {
        // Renewed handles are skipped because ApplyQueue re-adds them with the new part anyway.
        // The error code is read only after a failed change, when it belongs to that call.
        if (S.Used && S.Registered && !S.Renewed &&
            Win::OrvoSocketSetChange(FSet, S.Handle, APart) == Win::SOCKET_ERROR &&
            TOvStackWindows::LastSocketError() != Win::WSAENOTSOCK) {
            // Not taken: out of the readiness set, the next wait adds it anew.
            // A closed socket stays in it, failing the waits until removed.
            Win::OrvoSocketSetRemove(FSet, S.Handle);
            S.Registered = 0;
            // A slot with Count 0 is already queued from its removal.
            if (S.Count > 0) {
                Queue(S);
            }
        }
    }
    // Set before ApplyQueue runs, which registers the queued handles for FPart.
    FPart = APart;
}

Win::SOCKETSET TOvSocketListEpoll::PrepareWait(Win::u_long APart) {
    if (FSet == Win::INVALID_SOCKETSET) {
        FSet = Win::OrvoCreateSocketSet();
        if (FSet == Win::INVALID_SOCKETSET) {
            RaiseLastSetError();
        }
        FPart = APart;
    } else if (FPart != APart) {
        ChangePart(APart);
    }
    ApplyQueue();
    return FSet;
}

std::span<const TOvReadySocket> TOvSocketListEpoll::WaitReadable(std::span<TOvReadySocket> ABuffer,
                                                                 int32_t ATimeout) {
    const Win::DWORD Timeout = SetTimeout(ATimeout);
    Win::SOCKETSET Set;
    {
        // The lock covers only the preparation, so other threads can change the list during the
        // wait. The readiness set, once made, is kept until the destructor closes it, so the list
        // must outlive its running waits.
        TOvSocketListLock Guard(*this);
        Set = PrepareWait(Win::SOCKETSET_READ);
        if (FHandles.empty()) {
            TOvStackWindows::RaiseSocketErrorCode(Win::WSAEINVAL);
        }
    }
    const int32_t Ready = Win::OrvoSocketSetWait(Set, ABuffer.data(),
                                                 static_cast<Win::u_long>(ABuffer.size()), Timeout);
    if (Ready == Win::SOCKET_ERROR) {
        RaiseLastSetError();
    }
    return ABuffer.first(static_cast<size_t>(Ready));
}

bool TOvSocketListEpoll::SelectRead(int32_t ATimeout) {
    TOvReadySocket One[1];
    return !WaitReadable(One, ATimeout).empty();
}

void TOvSocketListEpoll::StoreReady(std::span<const TOvReadySocket> AReady) {
    TOvSocketListLock Guard(*this);
    // Clearing and refilling happen under one lock, so no other thread sees a partly filled list.
    // A registered handle stored again counts as renewed and is re-registered at this list's next
    // wait.
    ClearLocked();
    for (const TOvReadySocket& R : AReady) {
        AddLocked(static_cast<TOvStackSocketHandle>(R.Socket));
    }
}

bool TOvSocketListEpoll::SelectReadList(TOvSocketList*& VSocketList, int32_t ATimeout) {
    TOvSocketListEpoll* Target = AsEpollList(VSocketList);
    TOvReadySocket Buffer[kMaxReadyPerWait];
    const std::span<const TOvReadySocket> Ready = WaitReadable(Buffer, ATimeout);
    if (Ready.empty()) {
        return false;
    }
    // Created only once something is ready, so a time-out leaves a null VSocketList null.
    if (!Target) {
        std::unique_ptr<TOvSocketList> Created = CreateSocketList();
        if (!dynamic_cast<TOvSocketListEpoll*>(Created.get())) {
            // Another class is registered; the result needs this one.
            Created = std::make_unique<TOvSocketListEpoll>();
        }
        Target = static_cast<TOvSocketListEpoll*>(Created.get());
        // Ownership passes to the caller before the list is filled, so it is not lost if filling
        // raises.
        VSocketList = Created.release();
    }
    Target->StoreReady(Ready);
    return true;
}

std::span<const TOvReadySocket> TOvSocketListEpoll::SelectEach(TOvSocketList* AReadList,
                                                               TOvSocketList* AWriteList,
                                                               TOvSocketList* AExceptList,
                                                               std::span<TOvReadySocket> ABuffer,
                                                               int32_t ATimeout) {
    TOvSocketListEpoll* const Lists[3] = {AsEpollList(AReadList), AsEpollList(AWriteList),
                                          AsEpollList(AExceptList)};
    // A list has a single readiness set with a single part, so a second use would switch the part
    // set for the first.
    if ((Lists[0] && (Lists[0] == Lists[1] || Lists[0] == Lists[2])) ||
        (Lists[1] && Lists[1] == Lists[2])) {
        EOvStackError::Toss(u"A socket list can take one part in a wait.");
    }
    constexpr Win::u_long kParts[3] = {Win::SOCKETSET_READ, Win::SOCKETSET_WRITE,
                                       Win::SOCKETSET_EXCEPT};
    const Win::DWORD Timeout = SetTimeout(ATimeout);
    Win::SOCKETSET Sets[3];
    Win::u_long SetCount = 0;
    size_t Handles = 0;
    for (int32_t I = 0; I < 3; ++I) {
        if (Lists[I]) {
            TOvSocketListLock Guard(*Lists[I]);
            // Null lists leave no hole: with only a write and an except list, Sets[0] is the write
            // list's. Locks are held one at a time, so their order cannot cause a deadlock.
            Sets[SetCount++] = Lists[I]->PrepareWait(kParts[I]);
            Handles += Lists[I]->FHandles.size();
        }
    }
    // Refused only when all given lists are empty; one empty list beside a filled one is accepted.
    if (Handles == 0) {
        TOvStackWindows::RaiseSocketErrorCode(Win::WSAEINVAL);
    }
    // A single set skips the joint wait: bit 0 is preset and the wait below takes the full
    // time-out. With several, the joint wait has used the time, and each set is then asked with
    // time-out 0.
    Win::u_long ReadyMask = 1;
    if (SetCount > 1 &&
        Win::OrvoSocketSetWaitAny(Sets, SetCount, Timeout, &ReadyMask) == Win::SOCKET_ERROR) {
        RaiseLastSetError();
    }
    // Each ready set's handles in turn, at most kMaxReadyPerWait of each.
    size_t Filled = 0;
    for (Win::u_long S = 0; S < SetCount && Filled < ABuffer.size(); ++S) {
        if (ReadyMask & (Win::u_long{1} << S)) {
            // With room for 1500, the first list can fill 1024 entries and the second at most 476.
            const size_t Room = std::min<size_t>(ABuffer.size() - Filled, kMaxReadyPerWait);
            const int32_t Got =
                Win::OrvoSocketSetWait(Sets[S], ABuffer.data() + Filled,
                                       static_cast<Win::u_long>(Room), SetCount > 1 ? 0 : Timeout);
            if (Got == Win::SOCKET_ERROR) {
                RaiseLastSetError();
            }
            Filled += static_cast<size_t>(Got);
        }
    }
    return ABuffer.first(Filled);
}

bool TOvSocketListEpoll::Select(TOvSocketList* AReadList, TOvSocketList* AWriteList,
                                TOvSocketList* AExceptList, int32_t ATimeout) {
    TOvReadySocket Buffer[3 * kMaxReadyPerWait];
    const std::span<const TOvReadySocket> Ready =
        SelectEach(AReadList, AWriteList, AExceptList, Buffer, ATimeout);
    // The handles of each part are together, in the order read, write, except.
    TOvSocketList* const Lists[3] = {AReadList, AWriteList, AExceptList};
    constexpr Win::u_long kParts[3] = {Win::SOCKETSET_READ, Win::SOCKETSET_WRITE,
                                       Win::SOCKETSET_EXCEPT};
    size_t From = 0;
    for (int32_t I = 0; I < 3; ++I) {
        size_t To = From;
        // Cuts off the run belonging to this part. For read, read, except the runs are [0, 2), [2,
        // 2) and [2, 3), so the write list, if given, is emptied.
        while (To < Ready.size() && Ready[To].Part == kParts[I]) {
            ++To;
        }
        if (Lists[I]) {
            static_cast<TOvSocketListEpoll*>(Lists[I])->StoreReady(Ready.subspan(From, To - From));
        }
        From = To;
    }
    return !Ready.empty();
}

void UseEpollSocketLists() {
    // SelectReadList also creates its result through this class; with another one registered it
    // makes that list first and then discards it.
    GSocketListClass = TOvSocketListClass::Of<TOvSocketListEpoll>();
}

} // namespace Orvo
