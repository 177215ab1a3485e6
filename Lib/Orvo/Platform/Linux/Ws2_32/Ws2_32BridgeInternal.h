//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h - Shared steps of the bridge ===//
//
// What the bridge's files share: the failure result, the signal retry and the
// integer option calls. POSIX side: include it after the POSIX headers, never
// from a Windows-side file.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace Orvo::Win::Bridge {

/// Minus the errno of the call that just failed.
inline int64_t Failed() {
    return -static_cast<int64_t>(errno);
}

/// Runs a call until it is not interrupted by a signal.
template <typename F> auto RetryOnSignal(F ACall) {
    for (;;) {
        auto Result = ACall();
        if (Result != -1 || errno != EINTR) {
            return Result;
        }
    }
}

/// getsockopt of an int option into AOut: 0, or minus the errno (AOut untouched).
inline int64_t GetInt(int AFd, int ALevel, int AName, int& AOut) {
    socklen_t Len = sizeof AOut;
    return getsockopt(AFd, ALevel, AName, &AOut, &Len) == -1 ? Failed() : 0;
}

/// setsockopt of an int option: 0, or minus the errno.
inline int64_t SetInt(int AFd, int ALevel, int AName, int AValue) {
    return setsockopt(AFd, ALevel, AName, &AValue, sizeof AValue) == -1 ? Failed() : 0;
}

} // namespace Orvo::Win::Bridge
