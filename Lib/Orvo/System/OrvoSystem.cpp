//===- Orvo/System/OrvoSystem.cpp - The module unit ----------------------------===//
#include "Orvo/System/OrvoSystem.h"

#include "Orvo/System/OvAntiFreezeBase.h"
#include "Orvo/System/OvBaseComponent.h"
#include "Orvo/System/OvCTypes.h"
#include "Orvo/System/OvComponent.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobal.h"
#include "Orvo/System/OvIDN.h"
#include "Orvo/System/OvResourceStrings.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"
#include "Orvo/System/OvStackConsts.h"
#include "Orvo/System/OvStackWindows.h"
#include "Orvo/System/OvStream.h"
#include "Orvo/System/OvStreamVCL.h"
#include "Orvo/System/OvStruct.h"
#include "Orvo/System/OvWinsock2.h"
#include "Orvo/System/OvWship6.h"

#include <atomic>

namespace Orvo {

namespace {

// Lists the library's units in start-up order and runs their steps: Initialize walks the table
// forwards, Finalize walks it backwards, so a unit stops before those listed ahead of it. The two
// extern "C" functions at the end are the entry points for loading and unloading. An optional
// observer, shared through an atomic pointer, is told of each step just before it runs. Neither
// walk checks for repeated calls; that is left to the lifecycle counters of the units.
#define ORVO_UNIT(Unit)                                                                            \
    { u"" #Unit, &Unit##Initialization, &Unit##Finalization, &Unit##Lifecycle }

// The order of entries is the start-up order, so moving one changes both walks.
// ORVO_UNIT(OvStack), for example, yields the name u"OvStack" and the addresses of
// OvStackInitialization, OvStackFinalization and OvStackLifecycle.
const TUnitEntry kUnits[] = {
    ORVO_UNIT(OvException),
    ORVO_UNIT(OvResourceStrings),
    ORVO_UNIT(OvStreamVCL),
    ORVO_UNIT(OvStream),
    ORVO_UNIT(OvGlobal),
    ORVO_UNIT(OvBaseComponent),
    ORVO_UNIT(OvAntiFreezeBase),
    ORVO_UNIT(OvCTypes),
    ORVO_UNIT(OvWinsock2),
    ORVO_UNIT(OvWship6),
    ORVO_UNIT(OvStackConsts),
    ORVO_UNIT(OvStackBSDBase),
    ORVO_UNIT(OvIDN),
    ORVO_UNIT(OvStackWindows),
    ORVO_UNIT(OvStack),
    ORVO_UNIT(OvComponent),
    ORVO_UNIT(OvStruct),
    ORVO_UNIT(OrvoSystem),
};

#undef ORVO_UNIT

const TPackageInfoTable kPackageInfo{kUnits};

std::atomic<TUnitStepObserver> gObserver{nullptr};

} // namespace

const TPackageInfoTable& GetPackageInfoTable() {
    return kPackageInfo;
}

void SetUnitStepObserver(TUnitStepObserver AObserver) {
    gObserver.store(AObserver);
}

void Initialize() {
    for (const TUnitEntry& Unit : GetPackageInfoTable().Units) {
        // Loaded once into a local, so that clearing the observer from another thread cannot make
        // the pointer null between the test and the call.
        if (TUnitStepObserver Observer = gObserver.load()) {
            Observer(Unit.Name, true);
        }
        Unit.Initialization();
    }
}

void Finalize() {
    const auto Units = GetPackageInfoTable().Units;
    for (auto It = Units.rbegin(); It != Units.rend(); ++It) {
        if (TUnitStepObserver Observer = gObserver.load()) {
            Observer(It->Name, false);
        }
        It->Finalization();
    }
}

TOvSystemScope::TOvSystemScope() {
    try {
        Initialize();
    } catch (...) {
        Finalize();
        throw;
    }
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OrvoSystem)

// The module unit itself has no work of its own at either step.
void Orvo::OrvoSystemInitialization() {
    // Called only to move the counter, from 0 to -1 on the first load; the finalization brings it
    // back to 0. The result is not needed.
    OrvoSystemLifecycle().BeginStartUp();
}
void Orvo::OrvoSystemFinalization() {
    OrvoSystemLifecycle().BeginShutdown();
}

extern "C" {
void OrvoSystemPackageLoad() {
    Orvo::Initialize();
}
void OrvoSystemPackageUnload() {
    Orvo::Finalize();
}
}
