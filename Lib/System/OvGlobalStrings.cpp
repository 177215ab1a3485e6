//===- System/OvGlobalStrings.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalStrings.h"

namespace Orvo {} // namespace Orvo
