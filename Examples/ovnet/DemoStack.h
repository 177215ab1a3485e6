//===- Examples/ovnet/DemoStack.h - A small stack class for the demo -----===//
//
// A stack class that the demo registers when no platform stack is
// registered: it reports a last socket error that the demo sets, and says
// when it is created and freed.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "System/OvStack.h"

namespace ovnet {

class TDemoStack : public Orvo::TOvStack {
public:
    TDemoStack();
    ~TDemoStack() override;
    static const char16_t* StaticClassName() { return u"TDemoStack"; }

    /// The calling thread's last socket error, as SetDemoLastError left it.
    int32_t WSGetLastError() override;
    void WSSetLastError(int32_t AErr) override;

    /// Print a line when a stack is created and freed.
    static inline bool Verbose = false;
};

/// Registers TDemoStack unless a stack class is registered already.
void EnsureStackClass();

/// Takes a usage reference for its lifetime (GStack exists meanwhile).
class TStackUsage {
public:
    TStackUsage() { Orvo::TOvStack::IncUsage(); }
    ~TStackUsage() { Orvo::TOvStack::DecUsage(); }
    TStackUsage(const TStackUsage&) = delete;
    TStackUsage& operator=(const TStackUsage&) = delete;
};

} // namespace ovnet
