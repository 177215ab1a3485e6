//===- System/OvAntiFreezeBase.cpp -------------------------------------------------===//
#include "System/OvAntiFreezeBase.h"

// Supplies start-up and shutdown steps that consult the unit's lifecycle object and otherwise do
// no work of their own.
OV_DEFINE_UNIT_LIFECYCLE(OvAntiFreezeBase)

void Orvo::OvAntiFreezeBaseInitialization() {
    if (!OvAntiFreezeBaseLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvAntiFreezeBaseFinalization() {
    if (!OvAntiFreezeBaseLifecycle().BeginShutdown()) {
        return;
    }
}
