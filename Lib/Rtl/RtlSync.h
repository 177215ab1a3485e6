//===- Rtl/RtlSync.h - Locks, events and atomic exchange -----------------===//
#pragma once

#include "Rtl/RtlTypes.h"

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

    void Acquire() { FMutex.lock(); }
    void Release() { FMutex.unlock(); }
    bool TryEnter() { return FMutex.try_lock(); }
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    // BasicLockable, so std::lock_guard and std::scoped_lock work with it.
    void lock() { Acquire(); }
    void unlock() { Release(); }

private:
    std::recursive_mutex FMutex;
};

} // namespace Orvo
