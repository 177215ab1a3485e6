//===- Examples/ovnet/StackUsage.h - A stack usage reference for a scope -===//
#pragma once

#include "Orvo/System/OvStack.h"

namespace ovnet {

/// Takes a usage reference for its lifetime (GStack exists meanwhile).
using TStackUsage = Orvo::TOvStackUsage;

} // namespace ovnet
