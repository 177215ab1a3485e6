//===- System/OvStruct.cpp -------------------------------------------------===//
#include "System/OvStruct.h"

OV_DEFINE_UNIT_LIFECYCLE(OvStruct)

void Orvo::OvStructInitialization() {
    if (!OvStructLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStructFinalization() {
    if (!OvStructLifecycle().BeginShutdown()) {
        return;
    }
}
