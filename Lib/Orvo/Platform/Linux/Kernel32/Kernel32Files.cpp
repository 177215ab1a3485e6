//===- Orvo/Platform/Linux/Kernel32/Kernel32Files.cpp - File attributes over stat ------===//
#include "Orvo/Platform/Kernel32Files.h"

#include "Orvo/Platform/Linux/Kernel32/FileNames.h"

#include "Orvo/Platform/Kernel32.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace Orvo::Win {

namespace {

// Answers Windows file attribute queries from the mode bits that stat and lstat give. Both entry
// points turn the name into a path with PathOf, ask the file system, then translate the mode with
// AttributesOfMode or leave through Fail, which sets the last error and returns
// INVALID_FILE_ATTRIBUTES. They differ on symbolic links: GetFileAttributesW describes the link
// itself, GetTargetFileAttributesW what it leads to.
DWORD AttributesOfMode(mode_t AMode) {
    DWORD Attributes = 0;
    if (S_ISDIR(AMode)) {
        Attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (!S_ISREG(AMode)) {
        Attributes |= FILE_ATTRIBUTE_DEVICE;
    }
    // Read-only means that no class has a write bit: 0444 is read-only, 0644 is not, whoever the
    // caller is.
    if ((AMode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        Attributes |= FILE_ATTRIBUTE_READONLY;
    }
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it stands in for an empty set.
    return Attributes == 0 ? FILE_ATTRIBUTE_NORMAL : Attributes;
}

DWORD Fail(DWORD ACode) {
    SetLastError(ACode);
    return INVALID_FILE_ATTRIBUTES;
}

// Converts the name, or fails the call the Windows way.
bool PathOf(LPCWSTR AFileName, std::string& VPath, DWORD& VError) {
    if (!AFileName) {
        VError = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (!Linux::FileNameToUtf8(AFileName, VPath)) {
        VError = ERROR_INVALID_NAME;
        return false;
    }
    if (VPath.empty()) {
        VError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    return true;
}

} // namespace

DWORD GetFileAttributesW(LPCWSTR AFileName) {
    std::string Path;
    DWORD Error = 0;
    if (!PathOf(AFileName, Path, Error)) {
        return Fail(Error);
    }
    struct stat Info {};
    // lstat does not follow the link, so a dangling one still has attributes.
    if (lstat(Path.c_str(), &Info) != 0) {
        return Fail(Win32ErrorFromErrno(errno));
    }
    if (!S_ISLNK(Info.st_mode)) {
        return AttributesOfMode(Info.st_mode);
    }
    DWORD Attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat Target {};
    // A failure here is no error: a dangling link simply lacks the directory bit.
    if (stat(Path.c_str(), &Target) == 0 && S_ISDIR(Target.st_mode)) {
        Attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    return Attributes;
}

DWORD GetTargetFileAttributesW(LPCWSTR AFileName) {
    std::string Path;
    DWORD Error = 0;
    if (!PathOf(AFileName, Path, Error)) {
        return Fail(Error);
    }
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0) {
        return Fail(Win32ErrorFromErrno(errno));
    }
    return AttributesOfMode(Info.st_mode);
}

} // namespace Orvo::Win
