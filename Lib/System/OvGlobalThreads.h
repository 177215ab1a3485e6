//===- System/OvGlobalThreads.h - Ticks, threads and process services ----===//
//
// Part of unit OvGlobal.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Platform/WinTypes.h"
#include "Rtl/RtlTypes.h"

namespace Orvo {

/// The address of export AName in the loaded module AModule (GetProcAddress
/// with the name narrowed to 8 bits), or null when the module lacks it.
void* LoadLibFunction(Win::HMODULE AModule, const string& AName);

} // namespace Orvo
