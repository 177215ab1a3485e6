//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeSockets.cpp - Socket life and accept ----------===//
//
// Sockets made, renewed in place, bound, connected, listening, accepted
// (also onto a given number without a spare descriptor), shut down and closed.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

// Windows socket types and shutdown directions go to the kernel unchanged.
static_assert(kWin_SOCK_STREAM == SOCK_STREAM && kWin_SOCK_DGRAM == SOCK_DGRAM &&
              kWin_SOCK_RAW == SOCK_RAW && kWin_SOCK_RDM == SOCK_RDM &&
              kWin_SOCK_SEQPACKET == SOCK_SEQPACKET);
static_assert(kWin_SD_RECEIVE == SHUT_RD && kWin_SD_SEND == SHUT_WR && kWin_SD_BOTH == SHUT_RDWR);

namespace {

int64_t MakeSocket(int AFamily, int AType, int AProtocol) {
    const int Fd = socket(AFamily, AType | SOCK_CLOEXEC, AProtocol);
    if (Fd == -1) {
        return Failed();
    }
    if (AFamily == AF_INET6) {
        // Windows starts IPv6 sockets as IPv6-only.
        const int On = 1;
        setsockopt(Fd, IPPROTO_IPV6, IPV6_V6ONLY, &On, sizeof On);
    }
    return Fd;
}

} // namespace

int64_t Socket(int32_t AFamily, int32_t AType, int32_t AProtocol) {
    const int Family = PosixFamily(AFamily);
    if (Family < 0) {
        return -EAFNOSUPPORT;
    }
    if (AType < kWin_SOCK_STREAM || AType > kWin_SOCK_SEQPACKET) {
        return -ESOCKTNOSUPPORT;
    }
    return MakeSocket(Family, AType, AProtocol);
}

namespace {

/// The family, type and protocol of a socket (POSIX numbers).
struct TSocketShape {
    int Family = 0;
    int Type = 0;
    int Protocol = 0;
};

int64_t ShapeOf(int AFd, TSocketShape& AShape) {
    if (GetInt(AFd, SOL_SOCKET, SO_DOMAIN, AShape.Family) ||
        GetInt(AFd, SOL_SOCKET, SO_TYPE, AShape.Type) ||
        GetInt(AFd, SOL_SOCKET, SO_PROTOCOL, AShape.Protocol)) {
        return Failed();
    }
    return 0;
}

/// Moves AFd to the number ATarget, which must be free; the caller's
/// descriptor is closed either way. F_DUPFD (not dup3) never closes a file
/// another thread may have opened at ATarget meanwhile.
int64_t MoveTo(int AFd, int ATarget) {
    if (AFd == ATarget) {
        return 0;
    }
    const int Moved = fcntl(AFd, F_DUPFD_CLOEXEC, ATarget);
    const int Error = errno;
    close(AFd);
    if (Moved == ATarget) {
        return 0;
    }
    if (Moved >= 0) {
        close(Moved);
        return -EMFILE; // the number was taken in between
    }
    return -static_cast<int64_t>(Error);
}

} // namespace

int64_t RenewSocket(int AFd) {
    TSocketShape Shape;
    if (const int64_t R = ShapeOf(AFd, Shape)) {
        return R;
    }
    const int64_t Fresh = MakeSocket(Shape.Family, Shape.Type, Shape.Protocol);
    if (Fresh < 0) {
        return Fresh; // nothing done yet: the connection is as it was
    }
    if (shutdown(AFd, SHUT_RDWR) == -1 && errno != ENOTCONN) {
        const int64_t R = Failed();
        close(static_cast<int>(Fresh));
        return R;
    }
    const int64_t Result = dup3(static_cast<int>(Fresh), AFd, O_CLOEXEC) == -1 ? Failed() : 0;
    close(static_cast<int>(Fresh));
    return Result;
}

uint64_t SocketId(int AFd) {
    struct stat Info {};
    return fstat(AFd, &Info) == 0 && S_ISSOCK(Info.st_mode) ? static_cast<uint64_t>(Info.st_ino)
                                                            : 0;
}

int64_t Close(int AFd) {
    // Linux releases the descriptor even when close is interrupted: never retry.
    return close(AFd) == -1 && errno != EINTR ? Failed() : 0;
}

int64_t AbortiveClose(int AFd) {
    int Type = 0;
    if (GetInt(AFd, SOL_SOCKET, SO_TYPE, Type) == 0 && Type == SOCK_STREAM) {
        const ::linger Reset{1, 0};
        setsockopt(AFd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    }
    return Close(AFd);
}

int64_t Bind(int AFd, const void* AAddress, int32_t ALength) {
    sockaddr_storage A;
    socklen_t Len = 0;
    if (const int64_t R = ToPosix(AAddress, ALength, A, Len)) {
        return R;
    }
    return bind(AFd, reinterpret_cast<sockaddr*>(&A), Len) == -1 ? Failed() : 0;
}

int64_t Connect(int AFd, const void* AAddress, int32_t ALength) {
    sockaddr_storage A;
    socklen_t Len = 0;
    if (const int64_t R = ToPosix(AAddress, ALength, A, Len)) {
        return R;
    }
    if (connect(AFd, reinterpret_cast<sockaddr*>(&A), Len) == 0) {
        return 0;
    }
    if (errno == EINPROGRESS && IsNonBlocking(AFd)) {
        return -EWOULDBLOCK;
    }
    if (errno != EINTR && errno != EINPROGRESS) {
        return Failed();
    }
    // Interrupted: the connection goes on in the kernel; wait for its outcome.
    if (const int64_t R = WaitWritable(AFd)) {
        return R;
    }
    int Error = 0;
    if (GetInt(AFd, SOL_SOCKET, SO_ERROR, Error)) {
        return Failed();
    }
    return -Error;
}

int64_t Listen(int AFd, int32_t ABacklog) {
    return listen(AFd, std::max(ABacklog, 0)) == -1 ? Failed() : 0;
}

namespace {

/// accept4 with the time-out of the whole call kept across signals.
int AcceptTimed(int AFd, sockaddr* APeer, socklen_t* APeerLength, int AFlags) {
    TCallDeadline Deadline(AFd, SO_RCVTIMEO);
    for (;;) {
        const int Fd = accept4(AFd, APeer, APeerLength, AFlags);
        if (Fd != -1 || errno != EINTR || !Deadline.WaitReady(POLLIN)) {
            return Fd;
        }
    }
}

/// Waits for a connection to take: at once for a non-blocking listener
/// (-EWOULDBLOCK when none is waiting), else within SO_RCVTIMEO.
int64_t WaitForConnection(int AFd) {
    pollfd P{AFd, POLLIN, 0};
    if (IsNonBlocking(AFd)) {
        const int Ready = RetryOnSignal([&] { return poll(&P, 1, 0); });
        return Ready == -1 ? Failed() : Ready == 0 ? -EWOULDBLOCK : 0;
    }
    TCallDeadline Deadline(AFd, SO_RCVTIMEO);
    return Deadline.WaitReady(POLLIN) ? 0 : Failed();
}

/// AcceptOnto without a spare descriptor: the target's number is freed only
/// once a connection is waiting, and a failed accept puts a fresh socket of
/// the target's shape back.
int64_t AcceptInPlace(int AFd, int ATarget) {
    TSocketShape Shape;
    if (const int64_t R = ShapeOf(ATarget, Shape)) {
        return R;
    }
    if (const int64_t R = WaitForConnection(AFd)) {
        return R;
    }
    const int Flags = SOCK_CLOEXEC | (IsNonBlocking(AFd) ? SOCK_NONBLOCK : 0);
    close(ATarget);
    int64_t Result = 0;
    int64_t Fd = AcceptTimed(AFd, nullptr, nullptr, Flags);
    if (Fd == -1) {
        Result = Failed();
        Fd = MakeSocket(Shape.Family, Shape.Type, Shape.Protocol);
        if (Fd < 0) {
            return Result;
        }
    }
    const int64_t Moved = MoveTo(static_cast<int>(Fd), ATarget);
    return Result < 0 ? Result : Moved;
}

} // namespace

int64_t Accept(int AFd, void* AAddress, int32_t* ALength, TKnown AKnown) {
    if (AAddress) {
        const int64_t Size = AKnown.Family == kWin_AF_INET    ? kSockAddrInSize
                             : AKnown.Family == kWin_AF_INET6 ? kSockAddrIn6Size
                                                              : AddressSize(AFd);
        if (Size < 0) {
            return Size;
        }
        if (!ALength || *ALength < Size) {
            if (ALength) {
                *ALength = static_cast<int32_t>(Size); // the size needed
            }
            return -EFAULT;
        }
    }
    const bool NonBlocking = AKnown.NonBlocking >= 0 ? AKnown.NonBlocking != 0 : IsNonBlocking(AFd);
    const int Flags = SOCK_CLOEXEC | (NonBlocking ? SOCK_NONBLOCK : 0);
    sockaddr_storage Peer{};
    socklen_t PeerLength = sizeof Peer;
    const int Fd = AcceptTimed(AFd, reinterpret_cast<sockaddr*>(&Peer), &PeerLength, Flags);
    if (Fd == -1) {
        return Failed();
    }
    if (AAddress) {
        FromPosix(Peer, AAddress, ALength);
    }
    return Fd;
}

int64_t AcceptOnto(int AFd, int ATarget, TKnown AKnown) {
    const int64_t Fd = Accept(AFd, nullptr, nullptr, AKnown);
    if (Fd == -EMFILE) {
        return AcceptInPlace(AFd, ATarget);
    }
    if (Fd < 0) {
        return Fd;
    }
    const int64_t Result = dup3(static_cast<int>(Fd), ATarget, O_CLOEXEC) == -1 ? Failed() : 0;
    close(static_cast<int>(Fd));
    return Result;
}

int64_t Shutdown(int AFd, int32_t AHow) {
    // The Windows directions are the POSIX ones (checked above).
    if (AHow < kWin_SD_RECEIVE || AHow > kWin_SD_BOTH) {
        return -EINVAL;
    }
    return shutdown(AFd, AHow) == -1 ? Failed() : 0;
}

bool FamilySupported(int32_t AFamily) {
    const int Family = PosixFamily(AFamily);
    if (Family < 0) {
        return false;
    }
    const int Fd = socket(Family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Fd == -1) {
        return false;
    }
    close(Fd);
    return true;
}

} // namespace Orvo::Win::Bridge
