//===- System/OvGlobalDates.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalDates.h"

namespace Orvo {} // namespace Orvo
