//===- System/OvStackConsts.cpp -------------------------------------------------===//
#include "System/OvStackConsts.h"

// The unit's start-up and shutdown only inform its lifecycle object; neither step registers or
// releases anything itself.
OV_DEFINE_UNIT_LIFECYCLE(OvStackConsts)

void Orvo::OvStackConstsInitialization() {
    if (!OvStackConstsLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStackConstsFinalization() {
    if (!OvStackConstsLifecycle().BeginShutdown()) {
        return;
    }
}
