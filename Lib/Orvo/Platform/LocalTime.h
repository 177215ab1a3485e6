//===- Orvo/Platform/LocalTime.h - The local time zone and file times ---------===//
//
// Neutral platform functions behind the runtime's time zone and file-age
// queries: the offset of local time from UTC at an instant, the zone setting
// of the process, and a file's last modification time. Failures are reported
// the Windows way: a false result and the code in the thread's last error.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

namespace Orvo::Win {

/// Re-reads the process's zone setting, then stores in *VOffsetSeconds the
/// offset of local time from UTC (seconds, east positive) in force at
/// AUtcSeconds (seconds since 1970-01-01 00:00 UTC). Returns kFalse with
/// ERROR_INVALID_PARAMETER when the instant cannot be converted; *VOffsetSeconds
/// is then unchanged.
BOOL GetLocalUtcOffset(LONGLONG AUtcSeconds, LONG* VOffsetSeconds);

/// Replaces the process's zone setting (a POSIX TZ text such as
/// "EST5EDT,M3.2.0,M11.1.0" or a zone name such as ":Asia/Kolkata") and
/// re-reads it; null restores the system's default zone. Not safe while
/// other threads read the local time.
void SetTimeZoneSetting(LPCSTR ASetting);

/// The last modification time of the file (symbolic links followed), as
/// seconds since 1970-01-01 00:00 UTC and nanoseconds. Returns kFalse with the
/// last error set when the name does not exist, cannot be examined or names
/// a directory (ERROR_FILE_NOT_FOUND for a directory); the outputs are then
/// unchanged.
BOOL GetFileModificationTime(LPCWSTR AFileName, LONGLONG* VSeconds, LONG* VNanoseconds);

} // namespace Orvo::Win
