//===- System/OvGlobalIP.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalIP.h"

namespace Orvo {} // namespace Orvo
