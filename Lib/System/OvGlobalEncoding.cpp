//===- System/OvGlobalEncoding.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalEncoding.h"

namespace Orvo {} // namespace Orvo
