//===- Orvo/Platform/Linux/Kernel32/SystemFiles.cpp - Where the system keeps its data files ===//
#include "Orvo/Platform/SystemFiles.h"

#include <netdb.h>

#include <cstring>

namespace Orvo::Win {

UINT GetServicesFilePathW(LPWSTR ABuffer, UINT ASize) {
    // The C library's own name for the file getservent reads.
    const char* Path = _PATH_SERVICES;
    const UINT Length = static_cast<UINT>(std::strlen(Path));
    if (!ABuffer || ASize < Length + 1) {
        return Length + 1;
    }
    for (UINT I = 0; I < Length; ++I) {
        ABuffer[I] = static_cast<unsigned char>(Path[I]);
    }
    ABuffer[Length] = 0;
    return Length;
}

} // namespace Orvo::Win
