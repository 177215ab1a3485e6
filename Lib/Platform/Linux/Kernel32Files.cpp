//===- Platform/Linux/Kernel32Files.cpp - File attributes over stat ------===//
#include "Platform/Kernel32Files.h"

#include "Platform/Kernel32.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace Orvo::Win {

namespace {

// UTF-16 to the UTF-8 bytes of a file name; false for an unpaired surrogate,
// which no file name made from Unicode text can contain.
bool NameToUtf8(LPCWSTR AName, std::string& VPath) {
    VPath.clear();
    for (const WCHAR* P = AName; *P; ++P) {
        uint32_t C = *P;
        if (C >= 0xD800 && C <= 0xDBFF) {
            // Looking one unit ahead stays inside the text: *P is not zero here, so P[1] is at
            // worst the terminator, and that fails the test.
            if (P[1] < 0xDC00 || P[1] > 0xDFFF) {
                return false;
            }
            C = 0x10000 + ((C - 0xD800) << 10) + (P[1] - 0xDC00u);
            ++P;
        } else if (C >= 0xDC00 && C <= 0xDFFF) {
            return false;
        }
        if (C < 0x80) {
            VPath.push_back(static_cast<char>(C));
        } else if (C < 0x800) {
            VPath.push_back(static_cast<char>(0xC0 | (C >> 6)));
            VPath.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        } else if (C < 0x10000) {
            VPath.push_back(static_cast<char>(0xE0 | (C >> 12)));
            VPath.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
            VPath.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        } else {
            VPath.push_back(static_cast<char>(0xF0 | (C >> 18)));
            VPath.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
            VPath.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
            VPath.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        }
    }
    return true;
}

// A directory gets DIRECTORY, and anything else that is not a regular file, such as a pipe or
// socket, gets DEVICE.
DWORD AttributesOfMode(mode_t AMode) {
    DWORD Attributes = 0;
    if (S_ISDIR(AMode)) {
        Attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (!S_ISREG(AMode)) {
        Attributes |= FILE_ATTRIBUTE_DEVICE;
    }
    // READONLY needs all three write bits clear, whoever is calling: mode 0444 has it, 0644 does
    // not.
    if ((AMode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        Attributes |= FILE_ATTRIBUTE_READONLY;
    }
    // NORMAL stands alone; it replaces an empty set and is not combined with other flags.
    return Attributes == 0 ? FILE_ATTRIBUTE_NORMAL : Attributes;
}

DWORD Fail(DWORD ACode) {
    SetLastError(ACode);
    return INVALID_FILE_ATTRIBUTES;
}

// Converts the name, or fails the call the Windows way.
bool PathOf(LPCWSTR AFileName, std::string& VPath, DWORD& VError) {
    // The error goes out through VError and the last error stays untouched; the callers pass the
    // code to Fail.
    if (!AFileName) {
        VError = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (!NameToUtf8(AFileName, VPath)) {
        VError = ERROR_INVALID_NAME;
        return false;
    }
    // An empty name converts without error, so it needs its own check before it reaches the file
    // system.
    if (VPath.empty()) {
        VError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    return true;
}

} // namespace

// Describes the name itself: lstat does not follow a link in the last path component, so a
// dangling link still succeeds.
DWORD GetFileAttributesW(LPCWSTR AFileName) {
    std::string Path;
    DWORD Error = 0;
    if (!PathOf(AFileName, Path, Error)) {
        return Fail(Error);
    }
    struct stat Info {};
    if (lstat(Path.c_str(), &Info) != 0) {
        return Fail(Win32ErrorFromErrno(errno));
    }
    if (!S_ISLNK(Info.st_mode)) {
        return AttributesOfMode(Info.st_mode);
    }
    // A link's own mode is not passed to AttributesOfMode, so a link reports neither READONLY nor
    // NORMAL.
    DWORD Attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat Target {};
    // The second stat follows the link only to learn whether it leads to a directory. Its failure
    // is ignored, which leaves a dangling link with REPARSE_POINT alone.
    if (stat(Path.c_str(), &Target) == 0 && S_ISDIR(Target.st_mode)) {
        Attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    return Attributes;
}

// Follows links, so the result describes the file at the end of the chain and a dangling link
// fails with the translated errno.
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
