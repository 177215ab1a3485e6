//===- System/OvGlobalPorts.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalPorts.h"

namespace Orvo {} // namespace Orvo
