//===- Orvo/Rtl/RtlSync.h - Locks, events and atomic exchange -----------------===//
//
// TCriticalSection, the re-entrant lock; TEvent, a signalled state with
// manual or automatic reset and timed waits; TInterlocked, atomic exchange,
// compare-and-exchange and arithmetic on plain variables.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Rtl/RtlTypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Orvo {

/// A re-entrant lock: the thread that holds it may acquire it again; each
/// Acquire is matched by one Release.
class TCriticalSection {
public:
    TCriticalSection() = default;
    virtual ~TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    ///@{
    /// Acquire waits until the lock is the caller's; Release gives one
    /// acquisition back (only by the holder); TryEnter takes the lock only when it
    /// is free or already the caller's and says whether it did; Enter and Leave
    /// are Acquire and Release under their other names.
    void Acquire() { FMutex.lock(); }
    void Release() { FMutex.unlock(); }
    bool TryEnter() { return FMutex.try_lock(); }
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    ///@}
    // BasicLockable, so std::lock_guard and std::scoped_lock work with it.
    ///@{
    /// Acquire and Release for std::lock_guard and std::scoped_lock.
    void lock() { Acquire(); }
    void unlock() { Release(); }
    ///@}

private:
    std::recursive_mutex FMutex;
};

/// The result of a wait on a synchronisation object.
enum class TWaitResult : uint8_t {
    wrSignaled,  ///< the object was signalled within the time-out
    wrTimeout,   ///< the time-out passed first
    wrAbandoned, ///< the object was abandoned (never for an event of this runtime)
    wrError      ///< the wait itself failed (the last error tells why)
};
using enum TWaitResult;

/// A time-out meaning "wait without limit" (all bits set).
using Win::INFINITE;

/// A process-local event: a signalled or non-signalled state that threads
/// wait for. A manual-reset event stays signalled until ResetEvent; an
/// auto-reset event lets exactly one waiter through per SetEvent and is
/// non-signalled again when that waiter returns.
class TEvent {
public:
    /// An event with the given reset mode and initial state.
    TEvent(bool AManualReset, bool AInitialState);
    /// A manual-reset event that starts non-signalled.
    TEvent() : TEvent(true, false) {}
    virtual ~TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    /// Signals the event: a manual-reset event wakes every waiter, an auto-reset
    /// one lets one waiter through.
    void SetEvent();
    /// Makes the event non-signalled.
    void ResetEvent();
    /// Waits at most ATimeout milliseconds (INFINITE: no limit; 0: only
    /// looks). wrSignaled when the event was or became signalled (an
    /// auto-reset event is then reset), wrTimeout otherwise.
    TWaitResult WaitFor(uint32_t ATimeout = INFINITE);
    /// Whether the event is manual-reset.
    bool ManualReset() const noexcept { return FManualReset; }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    const bool FManualReset;
    bool FSignaled;
};

/// Atomic operations on plain variables, each with a full memory barrier.
/// The variable must be suitably aligned (any naturally aligned int32_t,
/// int64_t or pointer is) and must only be accessed atomically while other
/// threads may use it.
class TInterlocked {
public:
    /// Stores AValue and returns the previous content.
    template <class T> static T Exchange(T& ATarget, T AValue) noexcept {
        return std::atomic_ref<T>(ATarget).exchange(AValue);
    }
    /// Stores AValue when the target equals AComparand; returns the previous
    /// content in every case.
    template <class T> static T CompareExchange(T& ATarget, T AValue, T AComparand) noexcept {
        std::atomic_ref<T>(ATarget).compare_exchange_strong(AComparand, AValue);
        return AComparand;
    }
    ///@{
    /// Adds and returns the new value (wrapping as unsigned arithmetic does).
    static int32_t Add(int32_t& ATarget, int32_t AIncrement) noexcept;
    static int64_t Add(int64_t& ATarget, int64_t AIncrement) noexcept;
    ///@}
    ///@{
    /// Add of 1 and of -1: the new value.
    static int32_t Increment(int32_t& ATarget) noexcept { return Add(ATarget, 1); }
    static int64_t Increment(int64_t& ATarget) noexcept { return Add(ATarget, 1); }
    static int32_t Decrement(int32_t& ATarget) noexcept { return Add(ATarget, -1); }
    static int64_t Decrement(int64_t& ATarget) noexcept { return Add(ATarget, -1); }
    ///@}
    /// The current content, read atomically.
    template <class T> static T Read(T& ATarget) noexcept {
        return std::atomic_ref<T>(ATarget).load();
    }
};

} // namespace Orvo
