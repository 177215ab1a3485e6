//===- Orvo/Rtl/RtlThread.h - Threads and the main thread's id ----------------===//
//
// TThread runs its Execute on a thread of its own; MainThreadID is the id of
// the thread that started the process. Thread ids are the kernel's ids, the
// values Win::GetCurrentThreadId returns.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlTypes.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace Orvo {

/// A failed thread operation (starting twice, waiting for a thread never started).
OV_DECLARE_EXCEPTION(EThread, Exception);

/// The runtime's thread priorities, lowest first.
enum class TThreadPriority : uint8_t {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};
using enum TThreadPriority;

/// The id of the thread that started the process, captured while the
/// program's static objects are initialised (which the main thread does).
extern const TThreadID MainThreadID;

/// A thread object. The constructor creates the system thread parked; Start
/// runs Execute on it. C++ runs a derived class's constructor after this
/// one, so the thread cannot start by itself: construct, then Start.
///
/// A derived class whose Execute uses its own members must not be destroyed
/// while Execute runs: call Terminate and WaitFor first (or in the derived
/// destructor). The base destructor terminates and joins as a last resort.
class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    /// Lets the thread run Execute. Raises EThread when it was started before.
    void Start();
    /// Asks Execute to stop: sets Terminated, which Execute polls.
    void Terminate() noexcept { FTerminated.store(true); }
    /// Whether Terminate was called.
    bool Terminated() const noexcept { return FTerminated.load(); }
    /// Waits until Execute has returned and gives ReturnValue. Raises EThread
    /// for a thread that was never started or when called on the thread itself.
    uint32_t WaitFor();
    /// Whether Execute has returned (or raised).
    bool Finished() const noexcept { return FFinished.load(); }

    /// The system handle of the thread (its pthread handle as a number).
    uintptr_t Handle() const noexcept { return FHandle; }
    /// The kernel's id of the thread; known from construction on.
    TThreadID ThreadID() const noexcept { return FThreadID; }

    ///@{
    /// The priority last set (tpNormal at first). Setting it records the
    /// value and asks the scheduler for the matching nice value (see
    /// Platform/Threads.h); PriorityApplied tells whether the scheduler
    /// took it (raising a priority needs a privilege on this system).
    TThreadPriority Priority() const noexcept { return FPriority.load(); }
    void SetPriority(TThreadPriority APriority);
    bool PriorityApplied() const noexcept { return FPriorityApplied.load(); }
    ///@}

    /// The value Execute set with SetReturnValue (0 when it set none).
    uint32_t ReturnValue() const noexcept { return FReturnValue.load(); }
    /// The exception that escaped Execute, or empty.
    std::exception_ptr FatalException() const;

    /// Names a thread for debuggers: the calling thread when AThreadID is
    /// all bits set, else the thread of this process with that id. The
    /// system keeps 15 bytes of the name. Failures are ignored.
    static void NameThreadForDebugging(const AnsiString& AThreadName,
                                       TThreadID AThreadID = static_cast<TThreadID>(-1));

    /// The Windows priority level a runtime priority stands for.
    static int32_t WindowsPriorityLevel(TThreadPriority APriority) noexcept;

protected:
    /// The thread's work, run once on the new thread after Start; an exception
    /// that escapes it ends the thread and is kept as FatalException.
    virtual void Execute() = 0;
    /// Sets what ReturnValue and WaitFor give.
    void SetReturnValue(uint32_t AValue) noexcept { FReturnValue.store(AValue); }

private:
    enum class TState : uint8_t { Parked, Running, Cancelled };
    void ThreadMain();
    void Join();

    mutable std::mutex FLock;
    std::mutex FJoinLock; // one joiner at a time; the others find it joined
    std::condition_variable FChanged;
    TState FState = TState::Parked;
    bool FIdKnown = false;
    std::exception_ptr FFatal;
    std::thread FThread;
    uintptr_t FHandle = 0;
    TThreadID FThreadID = 0;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<TThreadPriority> FPriority{tpNormal};
    std::atomic<bool> FPriorityApplied{true};
    std::atomic<uint32_t> FReturnValue{0};
};

} // namespace Orvo
