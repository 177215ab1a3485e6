//===- Orvo/Platform/Linux/Kernel32/FileNames.h - UTF-16 file names to system bytes ----===//
//
// The one conversion of a Windows-style (UTF-16) file name into the UTF-8
// bytes the system's file calls take.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

#include <string>

namespace Orvo::Win::Linux {

/// Converts the NUL-terminated name to UTF-8 into VPath. False (VPath then
/// unspecified) for a null name or an unpaired surrogate: no file name made
/// from Unicode text contains one, and mapping it to U+FFFD would let two
/// different names reach the same file.
bool FileNameToUtf8(LPCWSTR AName, std::string& VPath);

} // namespace Orvo::Win::Linux
