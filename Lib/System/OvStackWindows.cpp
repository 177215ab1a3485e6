//===- System/OvStackWindows.cpp -------------------------------------------------===//
#include "System/OvStackWindows.h"

// Contains just the unit's lifecycle and its two steps, neither of which does work beyond the
// lifecycle call.
OV_DEFINE_UNIT_LIFECYCLE(OvStackWindows)

void Orvo::OvStackWindowsInitialization() {
    if (!OvStackWindowsLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStackWindowsFinalization() {
    if (!OvStackWindowsLifecycle().BeginShutdown()) {
        return;
    }
}
