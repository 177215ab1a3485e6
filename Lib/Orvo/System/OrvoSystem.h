//===- Orvo/System/OrvoSystem.h - The module unit ------------------------------===//
//
// Initialize starts every unit in the fixed unit order; Finalize stops them in
// reverse. GetPackageInfoTable is the module's descriptor: its unit table
// holds one start-up and one shutdown step per unit, and both entry points
// walk it. Each step runs its work once per load (see Rtl/RtlUnit.h).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlUnit.h"

#include <span>

namespace Orvo {

/// One unit of the library: its name and its start-up and shutdown steps.
struct TUnitEntry {
    ///@{
    /// The unit's name, its steps and the counter they share (OV_DECLARE_UNIT_STEPS).
    const char16_t* Name;
    void (*Initialization)();
    void (*Finalization)();
    TUnitLifecycle& (*Lifecycle)();
    ///@}
};

/// The units of the library, as Initialize and Finalize walk them.
struct TPackageInfoTable {
    std::span<const TUnitEntry> Units; ///< in start-up order
};

/// The library's unit table (static; never fails).
const TPackageInfoTable& GetPackageInfoTable();

/// Starts every unit in unit order. An exception from a unit's start-up
/// (out of memory, say) propagates.
void Initialize();
/// Stops every unit in reverse unit order.
void Finalize();

/// Starts the library for its lifetime: Initialize on construction,
/// Finalize when it goes. One in main (or the host's load) is enough; the
/// units start once per load, so a second scope adds nothing, and the first
/// to go stops them. A failing start-up stops what had started and raises
/// what Initialize raised.
class TOvSystemScope {
public:
    TOvSystemScope();
    ~TOvSystemScope() { Finalize(); }
    TOvSystemScope(const TOvSystemScope&) = delete;
    TOvSystemScope& operator=(const TOvSystemScope&) = delete;
};

///@{
/// Called for each step Initialize and Finalize take (unit name, true for a
/// start-up step); for tracing the order. Null for none.
using TUnitStepObserver = void (*)(const char16_t* AUnit, bool AStartUp);
void SetUnitStepObserver(TUnitStepObserver AObserver);
///@}

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OrvoSystem)

// The module's exported load and unload entry points (C names for the host).
extern "C" {
///@{
/// Initialize and Finalize under C names, for a host that loads the library
/// as a package.
void OrvoSystemPackageLoad();
void OrvoSystemPackageUnload();
///@}
}
