//===- Orvo/Rtl/RtlUnit.h - Start-up and shutdown steps of a unit -------------===//
//
// Each unit of the library has one start-up and one shutdown step sharing a
// counter that is 0 when the module is mapped. The start-up step decrements it
// and does its work only when it was 0; the shutdown step increments it and
// does its work only when it was -1. A unit so starts once and stops once per
// load, however often its steps are called.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <atomic>
#include <cstdint>

namespace Orvo {

/// The counter shared by a unit's start-up and shutdown steps (see above).
class TUnitLifecycle {
public:
    /// True when the caller's start-up step must do its work.
    bool BeginStartUp() noexcept { return FCounter.fetch_sub(1) == 0; }
    /// True when the caller's shutdown step must do its work.
    bool BeginShutdown() noexcept { return FCounter.fetch_add(1) == -1; }
    /// The counter: 0 before the start-up, -1 while started, 0 again after the shutdown.
    int32_t Counter() const noexcept { return FCounter.load(); }

private:
    std::atomic<int32_t> FCounter{0};
};

} // namespace Orvo

/// Declares the steps of unit Unit: UnitInitialization, UnitFinalization and
/// UnitLifecycle (the counter they share).
#define OV_DECLARE_UNIT_STEPS(Unit)                                                                \
    namespace Orvo {                                                                               \
    void Unit##Initialization();                                                                   \
    void Unit##Finalization();                                                                     \
    TUnitLifecycle& Unit##Lifecycle();                                                             \
    }

/// Defines UnitLifecycle; the unit's source then defines its two steps, each
/// beginning with the lifecycle check.
#define OV_DEFINE_UNIT_LIFECYCLE(Unit)                                                             \
    ::Orvo::TUnitLifecycle& ::Orvo::Unit##Lifecycle() {                                            \
        static TUnitLifecycle L;                                                                   \
        return L;                                                                                  \
    }
