//===- System/OvGlobalThreads.cpp - Ticks, threads and process services --===//
#include "System/OvGlobalThreads.h"

#include "Platform/Modules.h"
#include "Rtl/RtlString.h"

namespace Orvo {

void* LoadLibFunction(Win::HMODULE AModule, const string& AName) {
    return Win::GetProcAddress(AModule, StringToAscii(AName).c_str());
}

} // namespace Orvo
