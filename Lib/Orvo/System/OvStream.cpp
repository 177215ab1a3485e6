//===- Orvo/System/OvStream.cpp -------------------------------------------------===//
#include "Orvo/System/OvStream.h"

// Supplies the unit's start-up and shutdown steps; beyond the lifecycle check, neither does any
// further work.
OV_DEFINE_UNIT_LIFECYCLE(OvStream)

void Orvo::OvStreamInitialization() {
    if (!OvStreamLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStreamFinalization() {
    if (!OvStreamLifecycle().BeginShutdown()) {
        return;
    }
}
