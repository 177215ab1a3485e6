//===- Orvo/System/OvBaseComponent.cpp - Initialiser and base components ------===//
#include "Orvo/System/OvBaseComponent.h"

OV_DEFINE_UNIT_LIFECYCLE(OvBaseComponent)

// The unit has no work of its own at either step.
void Orvo::OvBaseComponentInitialization() {
    OvBaseComponentLifecycle().BeginStartUp();
}

void Orvo::OvBaseComponentFinalization() {
    OvBaseComponentLifecycle().BeginShutdown();
}
