//===- System/OvBaseComponent.cpp -------------------------------------------------===//
#include "System/OvBaseComponent.h"

// Defines the unit's lifecycle and two steps that only report to it, since neither has anything to
// set up or release.
OV_DEFINE_UNIT_LIFECYCLE(OvBaseComponent)

void Orvo::OvBaseComponentInitialization() {
    if (!OvBaseComponentLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvBaseComponentFinalization() {
    if (!OvBaseComponentLifecycle().BeginShutdown()) {
        return;
    }
}
