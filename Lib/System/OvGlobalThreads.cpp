//===- System/OvGlobalThreads.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalThreads.h"

namespace Orvo {

} // namespace Orvo
