//===- System/OvStackBSDBase.cpp -------------------------------------------------===//
#include "System/OvStackBSDBase.h"

// Provides the two unit steps, which pass through the lifecycle object and have no setup or
// cleanup of their own.
OV_DEFINE_UNIT_LIFECYCLE(OvStackBSDBase)

void Orvo::OvStackBSDBaseInitialization() {
    if (!OvStackBSDBaseLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStackBSDBaseFinalization() {
    if (!OvStackBSDBaseLifecycle().BeginShutdown()) {
        return;
    }
}
