//===- Orvo/Rtl/RtlFileUtils.cpp - The runtime's path and file queries --------===//
#include "Orvo/Rtl/RtlFileUtils.h"

#include "Orvo/Platform/Kernel32Files.h"

namespace Orvo {

namespace {

// The attributes of the name itself, or of its final target when asked to
// follow links; INVALID_FILE_ATTRIBUTES for names with an embedded NUL.
Win::DWORD AttributesOf(const string& AName, bool AFollowLink) {
    if (AName.find(u'\0') != string::npos) {
        return Win::INVALID_FILE_ATTRIBUTES;
    }
    const Win::DWORD Own = Win::GetFileAttributesW(AName.c_str());
    if (Own == Win::INVALID_FILE_ATTRIBUTES || !(Own & Win::FILE_ATTRIBUTE_REPARSE_POINT) ||
        !AFollowLink) {
        return Own;
    }
    return Win::GetTargetFileAttributesW(AName.c_str());
}

} // namespace

string IncludeTrailingPathDelimiter(string_view APath) {
    string Result(APath);
    if (Result.empty() || Result.back() != PathDelim) {
        Result.push_back(PathDelim);
    }
    return Result;
}

string ExcludeTrailingPathDelimiter(string_view APath) {
    string Result(APath);
    if (!Result.empty() && Result.back() == PathDelim) {
        Result.pop_back();
    }
    return Result;
}

bool DirectoryExists(const string& ADirectory, bool AFollowLink) {
    const Win::DWORD Attributes = AttributesOf(ADirectory, AFollowLink);
    return Attributes != Win::INVALID_FILE_ATTRIBUTES &&
           (Attributes & Win::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const string& AFileName, bool AFollowLink) {
    const Win::DWORD Attributes = AttributesOf(AFileName, AFollowLink);
    return Attributes != Win::INVALID_FILE_ATTRIBUTES &&
           (Attributes & Win::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace Orvo
