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

struct TUnitEntry {
    const char16_t* Name;
    void (*Initialization)();
    void (*Finalization)();
    TUnitLifecycle& (*Lifecycle)();
};

struct TPackageInfoTable {
    std::span<const TUnitEntry> Units; ///< in start-up order
};

const TPackageInfoTable& GetPackageInfoTable();

/// Starts every unit in unit order. An exception from a unit's start-up
/// (out of memory, say) propagates.
void Initialize();
/// Stops every unit in reverse unit order.
void Finalize();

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
void OrvoSystemPackageLoad();
void OrvoSystemPackageUnload();
}
