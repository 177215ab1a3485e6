//===- System/OvComponent.cpp -------------------------------------------------===//
#include "System/OvComponent.h"

// Both unit steps here just notify the lifecycle object; no state is created or freed by them.
OV_DEFINE_UNIT_LIFECYCLE(OvComponent)

void Orvo::OvComponentInitialization() {
    if (!OvComponentLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvComponentFinalization() {
    if (!OvComponentLifecycle().BeginShutdown()) {
        return;
    }
}
