//===- Examples/ovnet/DemoStack.cpp - A small stack class for the demo ---===//
#include "DemoStack.h"

#include <cstdio>

namespace ovnet {

namespace {
// Holds the demo's last socket error in a thread-local variable instead of in the object, so the
// value survives the freeing of one TDemoStack and each thread sees its own.
thread_local int32_t tDemoLastError = 0;
} // namespace

TDemoStack::TDemoStack() {
    if (Verbose) {
        std::printf("  TDemoStack created\n");
    }
}

TDemoStack::~TDemoStack() {
    if (Verbose) {
        std::printf("  TDemoStack freed (GStack is %s while it is freed)\n",
                    Orvo::GStack ? "still set" : "already empty");
    }
}

int32_t TDemoStack::WSGetLastError() {
    return tDemoLastError;
}

void TDemoStack::WSSetLastError(int32_t AErr) {
    tDemoLastError = AErr;
}

// An earlier registration wins, so calling this again changes nothing.
void EnsureStackClass() {
    if (!Orvo::GRegisteredStackClass) {
        Orvo::SetStackClass(Orvo::TOvStackClass::Of<TDemoStack>());
    }
}

} // namespace ovnet
