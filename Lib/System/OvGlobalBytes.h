//===- System/OvGlobalBytes.h - part of unit OvGlobal ---------------------===//
#pragma once

#include "Rtl/RtlTypes.h"

namespace Orvo {

using TOvBytes = std::vector<uint8_t>;
using TOvWideChars = std::vector<char16_t>;

} // namespace Orvo
