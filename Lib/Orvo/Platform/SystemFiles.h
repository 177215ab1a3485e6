//===- Orvo/Platform/SystemFiles.h - Where the system keeps its data files ----===//
//
// The location of the services database. Windows keeps it below the Windows
// directory (GetWindowsDirectoryW followed by system32\drivers\etc\services);
// this platform has no Windows directory, so the path comes from the system's
// own definition of the services file instead.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

namespace Orvo::Win {

/// Writes the full path of the system's services file with its terminating
/// NUL into ABuffer and returns its length without the NUL. When ASize is
/// too small, nothing is written and the result is the size needed including
/// the NUL, as GetWindowsDirectoryW does.
UINT GetServicesFilePathW(LPWSTR ABuffer, UINT ASize);

} // namespace Orvo::Win
