//===- Platform/Linux/LocalTime.cpp - The local time zone and file times -===//
#include "Platform/LocalTime.h"

#include "Platform/Kernel32.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace Orvo::Win {

namespace {

// UTF-16 to UTF-8 for a file name; an unpaired surrogate becomes U+FFFD.
std::string NarrowFileName(LPCWSTR AName) {
    std::string Out;
    for (; *AName; ++AName) {
        uint32_t C = *AName;
        // Both halves must match before the second unit is consumed. For D83D DE00 the next line
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (C >= 0xD800 && C <= 0xDBFF && AName[1] >= 0xDC00 && AName[1] <= 0xDFFF) {
            C = 0x10000 + ((C - 0xD800) << 10) + (static_cast<uint32_t>(AName[1]) - 0xDC00);
            ++AName;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            // Only the unpaired unit is replaced; the unit after it is examined afresh in the next
            // round.
            C = 0xFFFD;
        }
        if (C < 0x80) {
            Out.push_back(static_cast<char>(C));
        } else if (C < 0x800) {
            Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
            Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        } else if (C < 0x10000) {
            Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
            Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        } else {
            Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
            Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        }
    }
    return Out;
}

} // namespace

// The offset is the one in force at the given instant, daylight saving included, and is positive
// east of Greenwich.
BOOL GetLocalUtcOffset(LONGLONG AUtcSeconds, LONG* VOffsetSeconds) {
    // localtime_r need not re-read TZ; tzset makes a changed setting count.
    tzset();
    const time_t Instant = static_cast<time_t>(AUtcSeconds);
    tm Local{};
    // The null check comes first, so nothing is converted without a place for the result.
    // localtime_r returns null when the year does not fit its field.
    if (!VOffsetSeconds || !localtime_r(&Instant, &Local)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    *VOffsetSeconds = static_cast<LONG>(Local.tm_gmtoff);
    return kTrue;
}

// Changes the TZ variable of the whole process, so later local time conversions anywhere in it are
// affected. Null removes the variable, which brings back the system's default zone.
void SetTimeZoneSetting(LPCSTR ASetting) {
    if (ASetting) {
        setenv("TZ", ASetting, 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// Both outputs are written only on success. The time is split into whole seconds since the Unix
// epoch and the nanoseconds within that second.
BOOL GetFileModificationTime(LPCWSTR AFileName, LONGLONG* VSeconds, LONG* VNanoseconds) {
    if (!AFileName || !VSeconds || !VNanoseconds) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    struct stat Info {};
    // stat, not lstat: the time is the one of the file a link leads to.
    if (stat(NarrowFileName(AFileName).c_str(), &Info) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return kFalse;
    }
    // A directory has a modification time too, but this function answers for files only and
    // reports a directory as not found.
    if (S_ISDIR(Info.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return kFalse;
    }
    *VSeconds = static_cast<LONGLONG>(Info.st_mtim.tv_sec);
    *VNanoseconds = static_cast<LONG>(Info.st_mtim.tv_nsec);
    return kTrue;
}

} // namespace Orvo::Win
