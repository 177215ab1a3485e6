//===- Examples/ovnet/StackUsage.h - A stack usage reference for a scope -===//
#pragma once

#include "Orvo/System/OvStack.h"

namespace ovnet {

/// Takes a usage reference for its lifetime (GStack exists meanwhile).
class TStackUsage {
public:
    TStackUsage() { Orvo::TOvStack::IncUsage(); }
    ~TStackUsage() { Orvo::TOvStack::DecUsage(); }
    TStackUsage(const TStackUsage&) = delete;
    TStackUsage& operator=(const TStackUsage&) = delete;
};

} // namespace ovnet
