//===- Orvo/Platform/Linux/Kernel32/LocalTime.cpp - The local time zone and file times -===//
#include "Orvo/Platform/LocalTime.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Kernel32/FileNames.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace Orvo::Win {

BOOL GetLocalUtcOffset(LONGLONG AUtcSeconds, LONG* VOffsetSeconds) {
    // localtime_r need not re-read TZ; tzset makes a changed setting count.
    tzset();
    const time_t Instant = static_cast<time_t>(AUtcSeconds);
    tm Local{};
    if (!VOffsetSeconds || !localtime_r(&Instant, &Local)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    *VOffsetSeconds = static_cast<LONG>(Local.tm_gmtoff);
    return kTrue;
}

void SetTimeZoneSetting(LPCSTR ASetting) {
    if (ASetting) {
        setenv("TZ", ASetting, 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

BOOL GetFileModificationTime(LPCWSTR AFileName, LONGLONG* VSeconds, LONG* VNanoseconds) {
    if (!AFileName || !VSeconds || !VNanoseconds) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    std::string Path;
    if (!Linux::FileNameToUtf8(AFileName, Path)) {
        SetLastError(ERROR_INVALID_NAME);
        return kFalse;
    }
    struct stat Info {};
    // stat, not lstat: the time is the one of the file a link leads to.
    if (stat(Path.c_str(), &Info) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return kFalse;
    }
    if (S_ISDIR(Info.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return kFalse;
    }
    *VSeconds = static_cast<LONGLONG>(Info.st_mtim.tv_sec);
    *VNanoseconds = static_cast<LONG>(Info.st_mtim.tv_nsec);
    return kTrue;
}

} // namespace Orvo::Win
