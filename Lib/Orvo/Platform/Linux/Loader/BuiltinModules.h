//===- Orvo/Platform/Linux/Loader/BuiltinModules.h - The table of built-in modules ---===//
//
// Each built-in module's definition, implemented in its own file beside this
// one. The loader walks BuiltinModules(); a new module adds one line there.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Modules.h"

namespace Orvo::Win::Linux {

const TModuleDefinition& Kernel32Module();
const TModuleDefinition& Ws2_32Module();
const TModuleDefinition& MswsockModule();
const TModuleDefinition& IphlpapiModule();
const TModuleDefinition& NormalizModule();

/// Every built-in module, KERNEL32 first.
std::span<const TModuleDefinition* const> BuiltinModules();

} // namespace Orvo::Win::Linux
