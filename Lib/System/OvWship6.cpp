//===- System/OvWship6.cpp -------------------------------------------------===//
#include "System/OvWship6.h"

// This unit has no start-up or shutdown steps of its own; both functions only consult its
// lifecycle object.
OV_DEFINE_UNIT_LIFECYCLE(OvWship6)

void Orvo::OvWship6Initialization() {
    if (!OvWship6Lifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvWship6Finalization() {
    if (!OvWship6Lifecycle().BeginShutdown()) {
        return;
    }
}
