//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeAddresses.cpp - Socket addresses both ways ----===//
//
// Windows-layout socket addresses to POSIX ones and back, and the socket
// calls that report an address.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

// Each conversion copies the whole structure and then rewrites only its two-byte family, so it
// depends on port, address and scope lying at the same offsets in both layouts; these asserts hold
// the sizes to that. ToPosix takes addresses from the caller, and FromPosix writes them back for
// LocalAddress and PeerAddress once the kernel has filled a sockaddr_storage. Failures are
// returned as negative errno values.
static_assert(sizeof(sockaddr_in) == kSockAddrInSize);
static_assert(sizeof(sockaddr_in6) == kSockAddrIn6Size);

namespace {

/// The Windows size of a POSIX address, or 0 for a family Windows cannot show.
int32_t WinSize(const sockaddr_storage& AAddress) {
    switch (AAddress.ss_family) {
    case AF_INET:
        return kSockAddrInSize;
    case AF_INET6:
        return kSockAddrIn6Size;
    default:
        return 0;
    }
}

} // namespace

int64_t ToPosix(const void* AWin, int32_t ALength, sockaddr_storage& AOut, socklen_t& AOutLength) {
    // Two bytes are the least that hold a family; this test also rejects negative lengths.
    if (!AWin || ALength < 2) {
        return -EFAULT;
    }
    uint16_t Family = 0;
    std::memcpy(&Family, AWin, 2);
    if (Family == kWin_AF_INET) {
        if (ALength < kSockAddrInSize) {
            return -EFAULT;
        }
        // A longer ALength is accepted, but only the fixed size is copied and reported in
        // AOutLength.
        std::memcpy(&AOut, AWin, kSockAddrInSize);
        reinterpret_cast<sockaddr_in&>(AOut).sin_family = AF_INET;
        AOutLength = sizeof(sockaddr_in);
        return 0;
    }
    if (Family == kWin_AF_INET6) {
        if (ALength < kSockAddrIn6Size) {
            return -EFAULT;
        }
        std::memcpy(&AOut, AWin, kSockAddrIn6Size);
        // The copy brought the Windows family number along (23 for IPv6, where Linux has 10), so
        // this must come after it.
        reinterpret_cast<sockaddr_in6&>(AOut).sin6_family = AF_INET6;
        AOutLength = sizeof(sockaddr_in6);
        return 0;
    }
    return -EAFNOSUPPORT;
}

int64_t FromPosix(const sockaddr_storage& AAddress, void* AWin, int32_t* ALength) {
    const int32_t Size = WinSize(AAddress);
    if (Size == 0) {
        return -EAFNOSUPPORT;
    }
    if (!AWin || !ALength || *ALength < Size) {
        // The size is reported even when AWin is null. An IPv6 address with *ALength 16 gives
        // -EFAULT, leaves AWin untouched and sets *ALength to 28.
        if (ALength) {
            *ALength = Size; // the size needed
        }
        return -EFAULT;
    }
    std::memcpy(AWin, &AAddress, static_cast<size_t>(Size));
    const uint16_t Family = AAddress.ss_family == AF_INET ? kWin_AF_INET : kWin_AF_INET6;
    std::memcpy(AWin, &Family, 2);
    *ALength = Size;
    return 0;
}

int PosixFamily(int32_t AWinFamily) {
    switch (AWinFamily) {
    case kWin_AF_INET:
        return AF_INET;
    case kWin_AF_INET6:
        return AF_INET6;
    default:
        return -1;
    }
}

int64_t AddressSize(int AFd) {
    int Family = 0;
    // SO_DOMAIN gives the family the socket was created with, so an unbound socket has an answer
    // too.
    if (GetInt(AFd, SOL_SOCKET, SO_DOMAIN, Family)) {
        return Failed();
    }
    switch (Family) {
    case AF_INET:
        return kSockAddrInSize;
    case AF_INET6:
        return kSockAddrIn6Size;
    default:
        return -EAFNOSUPPORT;
    }
}

int64_t LocalAddress(int AFd, void* AAddress, int32_t* ALength) {
    sockaddr_storage A{};
    socklen_t Len = sizeof A;
    if (getsockname(AFd, reinterpret_cast<sockaddr*>(&A), &Len) == -1) {
        return Failed();
    }
    return FromPosix(A, AAddress, ALength);
}

int64_t PeerAddress(int AFd, void* AAddress, int32_t* ALength) {
    sockaddr_storage A{};
    socklen_t Len = sizeof A;
    // On an unconnected socket this fails with ENOTCONN, and the caller's buffer and length stay
    // as they were.
    if (getpeername(AFd, reinterpret_cast<sockaddr*>(&A), &Len) == -1) {
        return Failed();
    }
    return FromPosix(A, AAddress, ALength);
}

} // namespace Orvo::Win::Bridge
