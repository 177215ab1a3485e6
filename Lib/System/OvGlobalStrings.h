//===- System/OvGlobalStrings.h - part of unit OvGlobal ---------------------===//
#pragma once

#include "Rtl/RtlTypes.h"

namespace Orvo {} // namespace Orvo
