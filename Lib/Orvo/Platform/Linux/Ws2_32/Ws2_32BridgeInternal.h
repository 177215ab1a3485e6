//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h - Shared steps of the bridge ===//
//
// What the bridge's files share: the failure result, the signal retry, the
// integer option calls, the deadline of a blocking call, the blocking mode,
// the address conversions and the control-message conversions. POSIX side:
// include it after the POSIX headers, never from a Windows-side file.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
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

// ---- Clocks and deadlines (Ws2_32BridgeDeadlines.cpp) -------------------------

/// The coarse clock (a few ms of resolution, a fraction of the cost): enough
/// for time-outs counted in milliseconds.
int64_t CoarseNowMs();

/// The time limit of one blocking socket call (SO_RCVTIMEO or SO_SNDTIMEO),
/// counted from the call's first attempt however often signals interrupt it.
/// The option is read only when a retry needs it.
class TCallDeadline {
public:
    TCallDeadline(int AFd, int AOption) : FFd(AFd), FOption(AOption), FStart(CoarseNowMs()) {}

    /// Waits until the socket is ready for AEvents within what is left of the
    /// time-out. True: call again, without blocking in the call; false with
    /// errno set: EAGAIN when the time has run out, else poll's error.
    bool WaitReady(short AEvents);

private:
    /// Milliseconds left (at least 1 while any is left), 0 when the time is
    /// up, -1 without a limit.
    int64_t LeftMs();

    static constexpr int64_t kUnread = -1;
    int FFd;
    int FOption;
    int64_t FStart;
    int64_t FLimitMs = kUnread;
};

/// Waits until AFd can take data (or has an error); -errno on failure.
int64_t WaitWritable(int AFd);

/// True when AFd is in non-blocking mode (Ws2_32BridgeIoctl.cpp).
bool IsNonBlocking(int AFd);

// ---- Socket addresses (Ws2_32BridgeAddresses.cpp) -------------------------------

/// A Windows-layout address as a POSIX one: 0, -EFAULT when null or short,
/// -EAFNOSUPPORT for another family (AOut then undefined).
int64_t ToPosix(const void* AWin, int32_t ALength, sockaddr_storage& AOut, socklen_t& AOutLength);
/// Writes a POSIX address in the Windows layout after checking the room;
/// *ALength receives the size written (or, with -EFAULT, the size needed).
int64_t FromPosix(const sockaddr_storage& AAddress, void* AWin, int32_t* ALength);
/// The POSIX family of a Windows one, or -1.
int PosixFamily(int32_t AWinFamily);

// ---- Control messages (Ws2_32BridgeControlMessages.cpp) -------------------------

/// Rewrites the kernel's control messages of AMsg into the Windows ones
/// (packet information and hop limit, IPv4 and IPv6). Returns the bytes
/// written to AOut; sets ATruncated when one did not fit.
size_t ConvertControlIn(msghdr& AMsg, uint8_t* AOut, size_t ACapacity, bool& ATruncated);
/// Rewrites Windows IP_PKTINFO / IPV6_PKTINFO messages for sendmsg into AOut;
/// AUsed receives the bytes written. -EINVAL for a malformed or other
/// message, -ENOBUFS when AOut is too small.
int64_t ConvertControlOut(const uint8_t* AIn, size_t ALength, uint8_t* AOut, size_t ACapacity,
                          size_t& AUsed);

// ---- Resolver codes (Ws2_32BridgeAddrInfo.cpp) ----------------------------------

/// What a getaddrinfo or getnameinfo result means: the error of the database
/// lookups and the Windows Sockets code (0 for success).
struct TGaiMeaning {
    TLookupError Lookup;
    int32_t Code;
};
/// The one map of getaddrinfo and getnameinfo codes; reads errno for
/// EAI_SYSTEM, so call it straight after the failed call.
TGaiMeaning GaiMeaning(int ACode);

} // namespace Orvo::Win::Bridge
