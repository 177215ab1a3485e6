//===- Orvo/Rtl/RtlThread.cpp - Threads and the main thread's id --------------===//
#include "Orvo/Rtl/RtlThread.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Threads.h"

#include <type_traits>

namespace Orvo {

// Runs each TThread's Execute on a std::thread that parks until Start, or until the destructor
// cancels it. FLock guards the state, the id handshake and the stored exception, while FChanged
// signals both the id becoming known and the state leaving Parked. WaitFor and the destructor both
// end in Join, which a separate lock serialises.
const TThreadID MainThreadID = Win::GetCurrentThreadId();

namespace {

template <class THandle> uintptr_t HandleAsNumber(THandle AHandle) {
    if constexpr (std::is_pointer_v<THandle>) {
        return reinterpret_cast<uintptr_t>(AHandle);
    } else {
        return static_cast<uintptr_t>(AHandle);
    }
}

} // namespace

TThread::TThread() {
    FThread = std::thread([this] { ThreadMain(); });
    FHandle = HandleAsNumber(FThread.native_handle());
    std::unique_lock Lock(FLock);
    // Once this wait ends, FThreadID no longer changes, which is why it can be read later without
    // the lock.
    FChanged.wait(Lock, [this] { return FIdKnown; });
}

TThread::~TThread() {
    {
        std::lock_guard Guard(FLock);
        // A thread still parked would never end and Join would block forever; Cancelled lets it
        // leave without calling Execute.
        if (FState == TState::Parked) {
            FState = TState::Cancelled;
        }
    }
    Terminate();
    FChanged.notify_all();
    Join();
}

void TThread::ThreadMain() {
    {
        std::unique_lock Lock(FLock);
        FThreadID = Win::GetCurrentThreadId();
        FIdKnown = true;
        FChanged.notify_all();
        FChanged.wait(Lock, [this] { return FState != TState::Parked; });
        if (FState == TState::Cancelled) {
            return;
        }
    }
    try {
        Execute();
    } catch (...) {
        // An exception leaving the thread function would end the process, so it is kept for
        // FatalException and the thread still counts as finished.
        std::lock_guard Guard(FLock);
        FFatal = std::current_exception();
    }
    FFinished.store(true);
}

void TThread::Start() {
    {
        std::lock_guard Guard(FLock);
        // The state stays Running after Execute returns, so a finished thread cannot be started
        // again, yet WaitFor still accepts it.
        if (FState != TState::Parked) {
            EThread::Toss(u"Cannot call Start on a running or terminated thread");
        }
        FState = TState::Running;
    }
    FChanged.notify_all();
}

void TThread::Join() {
    // Several threads may wait for this one at once; joining twice is undefined.
    std::lock_guard Guard(FJoinLock);
    if (FThread.joinable()) {
        FThread.join();
    }
}

uint32_t TThread::WaitFor() {
    {
        std::lock_guard Guard(FLock);
        if (FState != TState::Running) {
            EThread::Toss(u"Cannot wait for a thread that was not started");
        }
    }
    if (FThreadID == Win::GetCurrentThreadId()) {
        EThread::Toss(u"A thread cannot wait for itself");
    }
    // FLock is already released here: ThreadMain needs it to store an escaped exception, and
    // holding it while joining could deadlock.
    Join();
    return ReturnValue();
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard Guard(FLock);
    return FFatal;
}

int32_t TThread::WindowsPriorityLevel(TThreadPriority APriority) noexcept {
    switch (APriority) {
    case tpIdle:
        return Win::THREAD_PRIORITY_IDLE;
    case tpLowest:
        return Win::THREAD_PRIORITY_LOWEST;
    case tpLower:
        return Win::THREAD_PRIORITY_BELOW_NORMAL;
    case tpNormal:
        return Win::THREAD_PRIORITY_NORMAL;
    case tpHigher:
        return Win::THREAD_PRIORITY_ABOVE_NORMAL;
    case tpHighest:
        return Win::THREAD_PRIORITY_HIGHEST;
    case tpTimeCritical:
        return Win::THREAD_PRIORITY_TIME_CRITICAL;
    }
    // Reached only for a value outside the enumeration.
    return Win::THREAD_PRIORITY_NORMAL;
}

void TThread::SetPriority(TThreadPriority APriority) {
    // The requested priority is recorded even when the scheduler refuses it; only FPriorityApplied
    // shows the difference.
    FPriority.store(APriority);
    FPriorityApplied.store(Win::SetThreadPriorityById(FThreadID, WindowsPriorityLevel(APriority)) !=
                           Win::kFalse);
}

void TThread::NameThreadForDebugging(const AnsiString& AThreadName, TThreadID AThreadID) {
    const TThreadID Id =
        AThreadID == static_cast<TThreadID>(-1) ? Win::GetCurrentThreadId() : AThreadID;
    Win::SetThreadNameById(Id, AThreadName);
}

} // namespace Orvo
