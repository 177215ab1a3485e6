//===- Orvo/System/OvStackWindowsSocketList.h - The socket set of 64 handles -===//
//
// The part of unit OvStackWindows that holds TOvSocketListWindows, the
// socket set of this platform: one fd_set of at most 64 handles inside the
// object, waited on with select. The unit's start-up registers it as
// GSocketListClass. OvStackWindows.h includes this header.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvWinsock2.h"

namespace Orvo {

/// The socket set of this platform: one fd_set of at most 64 handles, kept
/// in list order. Every access holds the list's lock; waits work on copies
/// and hold none. Nothing allocates on Add, Remove or a wait. A handle closed
/// by another thread during a wait for reading ends it with 10038; a handle closed and
/// reopened meanwhile can name another socket afterwards (see TOvSocketList):
/// remove a handle from every shared set before closing it.
class TOvSocketListWindows : public TOvSocketList {
public:
    TOvSocketListWindows() = default;
    /// The class name, as the class reference reports it.
    static const char16_t* StaticClassName() { return u"TOvSocketListWindows"; }

    /// Appends the handle; a list of 64 raises EOvStackSetSizeExceeded
    /// "Set Size Exceeded." and stays unchanged.
    void Add(TOvStackSocketHandle AHandle) override;
    /// A TOvSocketListWindows with the same handles, owned by the caller.
    std::unique_ptr<TOvSocketList> Clone() override;
    int32_t Count() override;
    /// Removes the first occurrence; the last handle moves into its place.
    void Remove(TOvStackSocketHandle AHandle) override;
    void Clear() override;
    /// FD_ISSET (needs Windows Sockets loaded).
    bool ContainsSocket(TOvStackSocketHandle AHandle) override;
    /// Raises EOvSocketError when the wait fails (no stack object needed).
    bool SelectRead(int32_t ATimeout = -2) override;
    /// VSocketList must be null or a TOvSocketListWindows; a list of another
    /// class raises EOvStackError before anything is waited for or written.
    bool SelectReadList(TOvSocketList*& VSocketList, int32_t ATimeout = -2) override;

    /// Waits on up to three lists (null for none), then stores into each
    /// list given the handles of it that are ready (none after a time-out).
    /// Each list must be a TOvSocketListWindows (else EOvStackError, nothing
    /// touched). A failed wait raises EOvSocketError and leaves the lists.
    static bool Select(TOvSocketList* AReadList, TOvSocketList* AWriteList,
                       TOvSocketList* AExceptList, int32_t ATimeout = -2);

    ///@{
    /// Copies the whole set out of the list / into it.
    void GetFDSet(TFDSet& VSet);
    void SetFDSet(const TFDSet& VSet);
    ///@}

protected:
    /// The handle at AIndex; an index outside 0 to Count - 1 raises
    /// EOvStackSetSizeExceeded "Set Size Exceeded.".
    TOvStackSocketHandle GetItem(int32_t AIndex) override;

    /// The one call of select: ATimeout in milliseconds, -2 for no limit.
    /// True when a handle is ready, false on time-out; a failed wait raises
    /// EOvSocketError with the platform's code.
    static bool FDSelect(TFDSet* AReadSet, TFDSet* AWriteSet, TFDSet* AExceptSet, int32_t ATimeout);

private:
    TFDSet FFDSet{};
};

} // namespace Orvo
