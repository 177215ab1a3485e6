//===- Orvo/System/OvException.cpp - The library's exception family -----------===//
#include "Orvo/System/OvException.h"

OV_DEFINE_UNIT_LIFECYCLE(OvException)

// The exception classes need no start-up or shutdown work.
void Orvo::OvExceptionInitialization() {
    OvExceptionLifecycle().BeginStartUp();
}
void Orvo::OvExceptionFinalization() {
    OvExceptionLifecycle().BeginShutdown();
}
