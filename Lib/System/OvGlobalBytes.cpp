//===- System/OvGlobalBytes.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalBytes.h"

namespace Orvo {} // namespace Orvo
