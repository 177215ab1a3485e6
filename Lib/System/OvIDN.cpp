//===- System/OvIDN.cpp -------------------------------------------------===//
#include "System/OvIDN.h"

// Start-up and shutdown of this unit amount to one lifecycle call each, with no further work.
OV_DEFINE_UNIT_LIFECYCLE(OvIDN)

void Orvo::OvIDNInitialization() {
    if (!OvIDNLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvIDNFinalization() {
    if (!OvIDNLifecycle().BeginShutdown()) {
        return;
    }
}
