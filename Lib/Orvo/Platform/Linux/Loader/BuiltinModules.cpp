//===- Orvo/Platform/Linux/Loader/BuiltinModules.cpp - The table of built-in modules -===//
#include "Orvo/Platform/Linux/Loader/BuiltinModules.h"

namespace Orvo::Win::Linux {

// Gives the loader its table of built-in module definitions as a span over a static array, which
// therefore outlives the call.
std::span<const TModuleDefinition* const> BuiltinModules() {
    static const TModuleDefinition* const kModules[] = {
        &Kernel32Module(), &Ws2_32Module(), &MswsockModule(), &IphlpapiModule(), &NormalizModule(),
    };
    return kModules;
}

} // namespace Orvo::Win::Linux
