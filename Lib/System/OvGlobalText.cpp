//===- System/OvGlobalText.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalText.h"

namespace Orvo {} // namespace Orvo
