//===- System/OvStreamVCL.cpp -------------------------------------------------===//
#include "System/OvStreamVCL.h"

// Start-up and shutdown steps for a unit without own state: each makes its lifecycle call and
// ends.
OV_DEFINE_UNIT_LIFECYCLE(OvStreamVCL)

void Orvo::OvStreamVCLInitialization() {
    if (!OvStreamVCLLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStreamVCLFinalization() {
    if (!OvStreamVCLLifecycle().BeginShutdown()) {
        return;
    }
}
