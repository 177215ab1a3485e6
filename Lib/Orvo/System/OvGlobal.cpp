//===- Orvo/System/OvGlobal.cpp - Start-up and shutdown of the utility unit ---===//
#include "Orvo/System/OvGlobal.h"

OV_DEFINE_UNIT_LIFECYCLE(OvGlobal)

void Orvo::OvGlobalInitialization() {
    if (!OvGlobalLifecycle().BeginStartUp()) {
        return;
    }
    SelectOrvoPos(); // the substring search of Fetch, for the system code page
    InstallTickSourceStub();
}

void Orvo::OvGlobalFinalization() {
    if (!OvGlobalLifecycle().BeginShutdown()) {
        return;
    }
    OvReleasePorts();
    ReleaseSharedTextEncodings();
}
