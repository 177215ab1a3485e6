//===- Orvo/Platform/Linux/Kernel32/FileNames.cpp - UTF-16 file names to system bytes --===//
#include "Orvo/Platform/Linux/Kernel32/FileNames.h"

#include "Orvo/Platform/Utf.h"

namespace Orvo::Win::Linux {

bool FileNameToUtf8(LPCWSTR AName, std::string& VPath) {
    VPath.clear();
    return AName && Utf16ToUtf8(AName, VPath, TLoneSurrogate::Fail);
}

} // namespace Orvo::Win::Linux
