//===- Orvo/System/OvCTypes.cpp -------------------------------------------------===//
#include "Orvo/System/OvCTypes.h"

// Runs the unit's start-up and shutdown steps, which only advance its lifecycle and do no other
// work.
OV_DEFINE_UNIT_LIFECYCLE(OvCTypes)

void Orvo::OvCTypesInitialization() {
    if (!OvCTypesLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvCTypesFinalization() {
    if (!OvCTypesLifecycle().BeginShutdown()) {
        return;
    }
}
