//===- System/OvGlobalStreams.cpp - part of unit OvGlobal -------------------===//
#include "System/OvGlobalStreams.h"

namespace Orvo {} // namespace Orvo
