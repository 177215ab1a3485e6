//===- Orvo/Rtl/RtlSync.cpp - Events and atomic arithmetic --------------------===//
#include "Orvo/Rtl/RtlSync.h"

#include <chrono>

namespace Orvo {

TEvent::TEvent(bool AManualReset, bool AInitialState)
    : FManualReset(AManualReset), FSignaled(AInitialState) {}

void TEvent::SetEvent() {
    // Notified under the lock: a waiter that frees the event once its wait
    // succeeds cannot do so before this call is done with the event.
    std::lock_guard Guard(FMutex);
    FSignaled = true;
    // A manual-reset event releases every waiter, an auto-reset one only one.
    if (FManualReset) {
        FChanged.notify_all();
    } else {
        FChanged.notify_one();
    }
}

void TEvent::ResetEvent() {
    std::lock_guard Guard(FMutex);
    FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t ATimeout) {
    std::unique_lock Lock(FMutex);
    const auto Signaled = [this] { return FSignaled; };
    if (ATimeout == INFINITE) {
        FChanged.wait(Lock, Signaled);
    } else if (!FChanged.wait_for(Lock, std::chrono::milliseconds(ATimeout), Signaled)) {
        return wrTimeout;
    }
    if (!FManualReset) {
        FSignaled = false;
    }
    return wrSignaled;
}

namespace {

// Atomic signed arithmetic wraps (two's complement); the new value is
// computed unsigned for the same reason.
template <class T> T AddAndFetch(T& ATarget, T AIncrement) noexcept {
    using U = std::make_unsigned_t<T>;
    const T Old = std::atomic_ref<T>(ATarget).fetch_add(AIncrement);
    return static_cast<T>(static_cast<U>(Old) + static_cast<U>(AIncrement));
}

} // namespace

int32_t TInterlocked::Add(int32_t& ATarget, int32_t AIncrement) noexcept {
    return AddAndFetch(ATarget, AIncrement);
}

int64_t TInterlocked::Add(int64_t& ATarget, int64_t AIncrement) noexcept {
    return AddAndFetch(ATarget, AIncrement);
}

} // namespace Orvo
