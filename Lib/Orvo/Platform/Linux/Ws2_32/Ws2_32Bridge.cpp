//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.cpp - Socket calls over POSIX ---------===//
//
// The POSIX half of the Windows Sockets module (with the option table in
// Ws2_32BridgeOptions.cpp): the files of the module that include the POSIX
// socket headers. Windows numbers appear under their Ws2_32.h names with the
// prefix kWin_ (Ws2_32Bridge.h) next to the POSIX names they translate to.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include "Orvo/Platform/WinsockErrors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

static_assert(sizeof(sockaddr_in) == kSockAddrInSize);
static_assert(sizeof(sockaddr_in6) == kSockAddrIn6Size);
static_assert(sizeof(cmsghdr) == kCmsgHeaderSize);
static_assert(sizeof(TBuffer) == sizeof(iovec) &&
              offsetof(TBuffer, Length) == offsetof(iovec, iov_len));
static_assert(sizeof(TPollEntry) == sizeof(pollfd) &&
              offsetof(TPollEntry, Events) == offsetof(pollfd, events) &&
              offsetof(TPollEntry, REvents) == offsetof(pollfd, revents));
static_assert(kPollRead == POLLIN && kPollPri == POLLPRI && kPollWrite == POLLOUT &&
              kPollError == POLLERR && kPollHangUp == POLLHUP && kPollInvalid == POLLNVAL &&
              kPollPeerShut == POLLRDHUP);
static_assert(sizeof(TSetEntry) == sizeof(epoll_event) &&
              offsetof(TSetEntry, Data) == offsetof(epoll_event, data));
static_assert(kPollRead == EPOLLIN && kPollPri == EPOLLPRI && kPollWrite == EPOLLOUT &&
              kPollError == EPOLLERR && kPollHangUp == EPOLLHUP && kPollPeerShut == EPOLLRDHUP &&
              kSetOneShot == EPOLLONESHOT);

namespace {

int64_t NowNs() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return static_cast<int64_t>(Now.tv_sec) * 1000000000 + Now.tv_nsec;
}

/// The coarse clock (a few ms of resolution, a fraction of the cost): enough
/// for time-outs counted in milliseconds.
int64_t CoarseNowMs() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &Now);
    return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

/// The time limit of one blocking socket call (SO_RCVTIMEO or SO_SNDTIMEO),
/// counted from the call's first attempt however often signals interrupt it.
/// The option is read only when a retry needs it.
class TCallDeadline {
public:
    TCallDeadline(int AFd, int AOption) : FFd(AFd), FOption(AOption), FStart(CoarseNowMs()) {}

    /// Waits until the socket is ready for AEvents within what is left of the
    /// time-out. True: call again, without blocking in the call; false with
    /// errno set: EAGAIN when the time has run out, else poll's error.
    bool WaitReady(short AEvents) {
        for (;;) {
            const int64_t Left = LeftMs();
            if (Left == 0) {
                errno = EAGAIN;
                return false;
            }
            pollfd P{FFd, AEvents, 0};
            const int Ready =
                poll(&P, 1, Left < 0 ? -1 : static_cast<int>(std::min<int64_t>(Left, INT32_MAX)));
            if (Ready > 0) {
                return true;
            }
            if (Ready == 0) {
                errno = EAGAIN;
                return false;
            }
            if (errno != EINTR) {
                return false;
            }
        }
    }

private:
    /// Milliseconds left (at least 1 while any is left), 0 when the time is
    /// up, -1 without a limit.
    int64_t LeftMs() {
        if (FLimitMs == kUnread) {
            ::timeval T{};
            socklen_t Length = sizeof T;
            FLimitMs = getsockopt(FFd, SOL_SOCKET, FOption, &T, &Length) == 0
                           ? static_cast<int64_t>(T.tv_sec) * 1000 + (T.tv_usec + 999) / 1000
                           : 0;
        }
        if (FLimitMs == 0) {
            return -1;
        }
        const int64_t Left = FLimitMs - (CoarseNowMs() - FStart);
        return Left > 0 ? Left : 0;
    }

    static constexpr int64_t kUnread = -1;
    int FFd;
    int FOption;
    int64_t FStart;
    int64_t FLimitMs = kUnread;
};

bool IsNonBlocking(int AFd) {
    const int Flags = fcntl(AFd, F_GETFL);
    return Flags != -1 && (Flags & O_NONBLOCK);
}

/// Waits until AFd can take data (or has an error); -errno on failure.
int64_t WaitWritable(int AFd) {
    pollfd P{AFd, POLLOUT, 0};
    return RetryOnSignal([&] { return poll(&P, 1, -1); }) == -1 ? Failed() : 0;
}

// ---- Socket addresses ---------------------------------------------------------

int64_t ToPosix(const void* AWin, int32_t ALength, sockaddr_storage& AOut, socklen_t& AOutLength) {
    if (!AWin || ALength < 2) {
        return -EFAULT;
    }
    uint16_t Family = 0;
    std::memcpy(&Family, AWin, 2);
    if (Family == kWinAfInet) {
        if (ALength < kSockAddrInSize) {
            return -EFAULT;
        }
        std::memcpy(&AOut, AWin, kSockAddrInSize);
        reinterpret_cast<sockaddr_in&>(AOut).sin_family = AF_INET;
        AOutLength = sizeof(sockaddr_in);
        return 0;
    }
    if (Family == kWinAfInet6) {
        if (ALength < kSockAddrIn6Size) {
            return -EFAULT;
        }
        std::memcpy(&AOut, AWin, kSockAddrIn6Size);
        reinterpret_cast<sockaddr_in6&>(AOut).sin6_family = AF_INET6;
        AOutLength = sizeof(sockaddr_in6);
        return 0;
    }
    return -EAFNOSUPPORT;
}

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

/// Writes a POSIX address in the Windows layout after checking the room;
/// *ALength receives the size written.
int64_t FromPosix(const sockaddr_storage& AAddress, void* AWin, int32_t* ALength) {
    const int32_t Size = WinSize(AAddress);
    if (Size == 0) {
        return -EAFNOSUPPORT;
    }
    if (!AWin || !ALength || *ALength < Size) {
        if (ALength) {
            *ALength = Size; // the size needed
        }
        return -EFAULT;
    }
    std::memcpy(AWin, &AAddress, static_cast<size_t>(Size));
    const uint16_t Family = AAddress.ss_family == AF_INET ? kWinAfInet : kWinAfInet6;
    std::memcpy(AWin, &Family, 2);
    *ALength = Size;
    return 0;
}

int PosixFamily(int32_t AWinFamily) {
    switch (AWinFamily) {
    case kWinAfInet:
        return AF_INET;
    case kWinAfInet6:
        return AF_INET6;
    default:
        return -1;
    }
}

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

// ---- Messages ---------------------------------------------------------------

int PosixSendFlags(int32_t AFlags, int& AOut) {
    // MSG_OOB 1, MSG_DONTROUTE 4 (same numbers), MSG_PUSH_IMMEDIATE 0x20 (no equivalent: data
    // is pushed at once here anyway).
    if (AFlags & ~(0x1 | 0x4 | 0x20)) {
        return -EOPNOTSUPP;
    }
    AOut = MSG_NOSIGNAL | (AFlags & 0x1 ? MSG_OOB : 0) | (AFlags & 0x4 ? MSG_DONTROUTE : 0);
    return 0;
}

int PosixReceiveFlags(int32_t AFlags, int& AOut) {
    // MSG_OOB 1, MSG_PEEK 2, MSG_WAITALL 8; MSG_PUSH_IMMEDIATE 0x20 is accepted and has no effect.
    if (AFlags & ~(0x1 | 0x2 | 0x8 | 0x20)) {
        return -EOPNOTSUPP;
    }
    AOut = (AFlags & 0x1 ? MSG_OOB : 0) | (AFlags & 0x2 ? MSG_PEEK : 0) |
           (AFlags & 0x8 ? MSG_WAITALL : 0);
    return 0;
}

/// Appends one Windows control message; false when it does not fit.
bool PutWinCmsg(uint8_t* AOut, size_t ACapacity, size_t& AUsed, int32_t ALevel, int32_t AType,
                const void* AData, size_t ALength) {
    const size_t Len = kCmsgHeaderSize + ALength;
    if (AUsed > ACapacity || ACapacity - AUsed < Len) {
        return false;
    }
    const uint64_t CmsgLen = Len;
    std::memcpy(AOut + AUsed, &CmsgLen, 8);
    std::memcpy(AOut + AUsed + 8, &ALevel, 4);
    std::memcpy(AOut + AUsed + 12, &AType, 4);
    std::memcpy(AOut + AUsed + kCmsgHeaderSize, AData, ALength);
    AUsed += std::min(ACapacity - AUsed, (Len + 7) & ~size_t{7});
    return true;
}

/// Rewrites the kernel's control messages into the Windows ones
/// (IP_PKTINFO 19, IP_HOPLIMIT 21 at level 0; IPV6_PKTINFO 19, IPV6_HOPLIMIT
/// 21 at level 41). Returns the bytes written; sets ATruncated when one did not fit.
size_t ConvertControlIn(msghdr& AMsg, uint8_t* AOut, size_t ACapacity, bool& ATruncated) {
    size_t Used = 0;
    for (cmsghdr* C = CMSG_FIRSTHDR(&AMsg); C; C = CMSG_NXTHDR(&AMsg, C)) {
        bool Fits = true;
        if (C->cmsg_level == IPPROTO_IP && C->cmsg_type == IP_PKTINFO) {
            in_pktinfo Info{};
            std::memcpy(&Info, CMSG_DATA(C), sizeof Info);
            uint8_t Win[8];
            const uint32_t Index = static_cast<uint32_t>(Info.ipi_ifindex);
            std::memcpy(Win, &Info.ipi_addr, 4);
            std::memcpy(Win + 4, &Index, 4);
            Fits = PutWinCmsg(AOut, ACapacity, Used, 0, 19, Win, sizeof Win);
        } else if (C->cmsg_level == IPPROTO_IP && C->cmsg_type == IP_TTL) {
            int32_t Ttl = 0;
            std::memcpy(&Ttl, CMSG_DATA(C), sizeof Ttl);
            Fits = PutWinCmsg(AOut, ACapacity, Used, 0, 21, &Ttl, sizeof Ttl);
        } else if (C->cmsg_level == IPPROTO_IPV6 && C->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo Info{};
            std::memcpy(&Info, CMSG_DATA(C), sizeof Info);
            Fits = PutWinCmsg(AOut, ACapacity, Used, 41, 19, &Info, sizeof Info);
        } else if (C->cmsg_level == IPPROTO_IPV6 && C->cmsg_type == IPV6_HOPLIMIT) {
            int32_t Hops = 0;
            std::memcpy(&Hops, CMSG_DATA(C), sizeof Hops);
            Fits = PutWinCmsg(AOut, ACapacity, Used, 41, 21, &Hops, sizeof Hops);
        }
        if (!Fits) {
            ATruncated = true;
            break;
        }
    }
    return Used;
}

/// Rewrites Windows IP_PKTINFO / IPV6_PKTINFO messages for sendmsg.
int64_t ConvertControlOut(const uint8_t* AIn, size_t ALength, uint8_t* AOut, size_t ACapacity,
                          size_t& AUsed) {
    AUsed = 0;
    size_t Offset = 0;
    while (ALength - Offset >= kCmsgHeaderSize) {
        uint64_t Len = 0;
        int32_t Level = 0;
        int32_t Type = 0;
        std::memcpy(&Len, AIn + Offset, 8);
        std::memcpy(&Level, AIn + Offset + 8, 4);
        std::memcpy(&Type, AIn + Offset + 12, 4);
        if (Len < kCmsgHeaderSize || Len > ALength - Offset) {
            return -EINVAL;
        }
        const uint8_t* Data = AIn + Offset + kCmsgHeaderSize;
        const size_t DataLength = Len - kCmsgHeaderSize;
        cmsghdr* C = reinterpret_cast<cmsghdr*>(AOut + AUsed);
        if (Level == 0 && Type == 19 && DataLength >= 8) {
            if (ACapacity - AUsed < CMSG_SPACE(sizeof(in_pktinfo))) {
                return -ENOBUFS;
            }
            in_pktinfo Info{};
            uint32_t Index = 0;
            std::memcpy(&Info.ipi_spec_dst, Data, 4);
            std::memcpy(&Index, Data + 4, 4);
            Info.ipi_ifindex = static_cast<int>(Index);
            C->cmsg_level = IPPROTO_IP;
            C->cmsg_type = IP_PKTINFO;
            C->cmsg_len = CMSG_LEN(sizeof Info);
            std::memcpy(CMSG_DATA(C), &Info, sizeof Info);
            AUsed += CMSG_SPACE(sizeof Info);
        } else if (Level == 41 && Type == 19 && DataLength >= sizeof(in6_pktinfo)) {
            if (ACapacity - AUsed < CMSG_SPACE(sizeof(in6_pktinfo))) {
                return -ENOBUFS;
            }
            C->cmsg_level = IPPROTO_IPV6;
            C->cmsg_type = IPV6_PKTINFO;
            C->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
            std::memcpy(CMSG_DATA(C), Data, sizeof(in6_pktinfo));
            AUsed += CMSG_SPACE(sizeof(in6_pktinfo));
        } else {
            return -EINVAL;
        }
        Offset += std::min(ALength - Offset, (Len + 7) & ~uint64_t{7});
    }
    return 0;
}

/// Blocks SIGPIPE on this thread around a call that cannot take
/// MSG_NOSIGNAL (sendfile), and swallows a SIGPIPE the call raised.
class TSigPipeGuard {
public:
    TSigPipeGuard() {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        sigset_t Pending;
        sigpending(&Pending);
        FWasPending = sigismember(&Pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
    }
    ~TSigPipeGuard() {
        if (!FWasPending) {
            const timespec Zero{0, 0};
            while (sigtimedwait(&FPipe, nullptr, &Zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    }
    TSigPipeGuard(const TSigPipeGuard&) = delete;
    TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;

private:
    sigset_t FPipe{};
    sigset_t FOld{};
    bool FWasPending = false;
};

/// True for a stream socket that cannot have had a connection: a listening one,
/// or one without a local port (a connection would have given it one). Linux
/// reports a send on these as EPIPE, Windows as WSAENOTCONN.
bool NeverConnected(int AFd) {
    int Listening = 0;
    if (GetInt(AFd, SOL_SOCKET, SO_ACCEPTCONN, Listening) == 0 && Listening) {
        return true;
    }
    sockaddr_storage Local{};
    socklen_t LocalLength = sizeof Local;
    if (getsockname(AFd, reinterpret_cast<sockaddr*>(&Local), &LocalLength) == -1) {
        return false;
    }
    return Local.ss_family == AF_INET    ? reinterpret_cast<sockaddr_in&>(Local).sin_port == 0
           : Local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(Local).sin6_port == 0
                                         : false;
}

/// -errno of a failed send or receive. A port-unreachable answer to a datagram
/// (ECONNREFUSED here) is a reset connection (WSAECONNRESET) on Windows.
int64_t TransferFailed(int AFd) {
    const int Error = errno;
    int Type = 0;
    if (Error == ECONNREFUSED && GetInt(AFd, SOL_SOCKET, SO_TYPE, Type) == 0 &&
        Type == SOCK_DGRAM) {
        return -ECONNRESET;
    }
    return -static_cast<int64_t>(Error);
}

} // namespace

// ---- Sockets -----------------------------------------------------------------

int64_t Socket(int32_t AFamily, int32_t AType, int32_t AProtocol) {
    const int Family = PosixFamily(AFamily);
    if (Family < 0) {
        return -EAFNOSUPPORT;
    }
    if (AType < 1 || AType > 5) {
        return -ESOCKTNOSUPPORT;
    }
    return MakeSocket(Family, AType, AProtocol);
}

namespace {

/// The family, type and protocol of a socket (POSIX numbers).
struct TKindOf {
    int Family = 0;
    int Type = 0;
    int Protocol = 0;
};

int64_t KindOf(int AFd, TKindOf& AKind) {
    if (GetInt(AFd, SOL_SOCKET, SO_DOMAIN, AKind.Family) ||
        GetInt(AFd, SOL_SOCKET, SO_TYPE, AKind.Type) ||
        GetInt(AFd, SOL_SOCKET, SO_PROTOCOL, AKind.Protocol)) {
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
    TKindOf Kind;
    if (const int64_t R = KindOf(AFd, Kind)) {
        return R;
    }
    const int64_t Fresh = MakeSocket(Kind.Family, Kind.Type, Kind.Protocol);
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

int64_t AddressSize(int AFd) {
    int Family = 0;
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
/// the target's kind back.
int64_t AcceptInPlace(int AFd, int ATarget) {
    TKindOf Kind;
    if (const int64_t R = KindOf(ATarget, Kind)) {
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
        Fd = MakeSocket(Kind.Family, Kind.Type, Kind.Protocol);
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
        const int64_t Size = AKnown.Family == kWinAfInet    ? kSockAddrInSize
                             : AKnown.Family == kWinAfInet6 ? kSockAddrIn6Size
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
    if (getpeername(AFd, reinterpret_cast<sockaddr*>(&A), &Len) == -1) {
        return Failed();
    }
    return FromPosix(A, AAddress, ALength);
}

int64_t Shutdown(int AFd, int32_t AHow) {
    // SD_RECEIVE 0, SD_SEND 1, SD_BOTH 2 are SHUT_RD, SHUT_WR, SHUT_RDWR.
    if (AHow < 0 || AHow > 2) {
        return -EINVAL;
    }
    return shutdown(AFd, AHow) == -1 ? Failed() : 0;
}

// ---- Data --------------------------------------------------------------------

namespace {

/// The -errno of a failed send that sent nothing.
int64_t SendFailed(int AFd) {
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !IsNonBlocking(AFd)) {
        return -ETIMEDOUT; // SO_SNDTIMEO ran out
    }
    if (errno == EPIPE) {
        // Still connected: this side has shut its sending down.
        sockaddr_storage Peer;
        socklen_t PeerLength = sizeof Peer;
        if (getpeername(AFd, reinterpret_cast<sockaddr*>(&Peer), &PeerLength) == 0) {
            return -ESHUTDOWN;
        }
        return NeverConnected(AFd) ? -ENOTCONN : -EPIPE;
    }
    return TransferFailed(AFd);
}

/// One sendto for a single piece without control data, else sendmsg.
ssize_t SendCall(int AFd, const msghdr& AMsg, int AFlags) {
    if (AMsg.msg_iovlen == 1 && !AMsg.msg_control) {
        return sendto(AFd, AMsg.msg_iov[0].iov_base, AMsg.msg_iov[0].iov_len, AFlags,
                      static_cast<const sockaddr*>(AMsg.msg_name), AMsg.msg_namelen);
    }
    return sendmsg(AFd, &AMsg, AFlags);
}

/// True when a send that went out in part goes on: a blocking stream socket.
bool SendGoesOn(int AFd) {
    int Type = 0;
    return !IsNonBlocking(AFd) && GetInt(AFd, SOL_SOCKET, SO_TYPE, Type) == 0 &&
           Type == SOCK_STREAM;
}

/// Drops the first ADone bytes of the pieces from AFirst on.
void Advance(iovec* APieces, size_t ACount, size_t& AFirst, size_t ADone) {
    while (AFirst < ACount && ADone >= APieces[AFirst].iov_len) {
        ADone -= APieces[AFirst].iov_len;
        ++AFirst;
    }
    if (AFirst < ACount) {
        APieces[AFirst].iov_base = static_cast<uint8_t*>(APieces[AFirst].iov_base) + ADone;
        APieces[AFirst].iov_len -= ADone;
    }
}

/// The pieces of a call, copied so that a partial transfer can move past
/// what is done: on the stack for a few.
class TPieces {
public:
    TPieces(const TBuffer* ABuffers, size_t ACount) : FCount(ACount) {
        if (ACount > std::size(FLocal)) {
            FHeap.resize(ACount);
            FData = FHeap.data();
        }
        if (ACount) {
            std::memcpy(FData, ABuffers, ACount * sizeof(iovec));
        }
    }
    iovec* Data() { return FData; }
    size_t Count() const { return FCount; }

private:
    iovec FLocal[16];
    std::vector<iovec> FHeap;
    iovec* FData = FLocal;
    size_t FCount;
};

} // namespace

int64_t Send(int AFd, const TBuffer* ABuffers, size_t ACount, int32_t AFlags, const void* ATo,
             int32_t AToLength, const void* AControl, size_t AControlLength) {
    int Flags = 0;
    if (const int R = PosixSendFlags(AFlags, Flags)) {
        return R;
    }
    msghdr Msg{};
    sockaddr_storage To;
    socklen_t ToLength = 0;
    if (ATo) {
        if (const int64_t R = ToPosix(ATo, AToLength, To, ToLength)) {
            return R;
        }
        Msg.msg_name = &To;
        Msg.msg_namelen = ToLength;
    }
    alignas(cmsghdr) uint8_t Control[128];
    if (AControl && AControlLength) {
        size_t Used = 0;
        if (const int64_t R = ConvertControlOut(static_cast<const uint8_t*>(AControl),
                                                AControlLength, Control, sizeof Control, Used)) {
            return R;
        }
        Msg.msg_control = Used ? Control : nullptr;
        Msg.msg_controllen = Used;
    }
    // A blocking stream send goes on until everything is sent, as on Windows,
    // within one time-out for the whole call.
    TPieces Pieces(ABuffers, ACount);
    TCallDeadline Deadline(AFd, SO_SNDTIMEO);
    size_t Total = 0;
    size_t First = 0;
    bool Retrying = false; // after a signal or a partial send: waits are the deadline's
    for (;;) {
        Msg.msg_iov = Pieces.Data() + First;
        Msg.msg_iovlen = ACount - First;
        const ssize_t Sent = SendCall(AFd, Msg, Retrying ? Flags | MSG_DONTWAIT : Flags);
        if (Sent == -1) {
            if ((errno == EINTR || (Retrying && (errno == EAGAIN || errno == EWOULDBLOCK))) &&
                Deadline.WaitReady(POLLOUT)) {
                Retrying = true;
                continue;
            }
            return Total > 0 ? static_cast<int64_t>(Total) : SendFailed(AFd);
        }
        Total += static_cast<size_t>(Sent);
        Advance(Pieces.Data(), ACount, First, static_cast<size_t>(Sent));
        if (First == ACount || ATo || (!Retrying && !SendGoesOn(AFd)) ||
            !Deadline.WaitReady(POLLOUT)) {
            return static_cast<int64_t>(Total);
        }
        Retrying = true;
        Msg.msg_control = nullptr;
        Msg.msg_controllen = 0;
    }
}

namespace {

/// One receive: recvfrom for a single piece without control data when the
/// socket type is known (a datagram's real length comes back with
/// MSG_TRUNC), else recvmsg. Sets AMsg.msg_flags and msg_namelen as recvmsg does.
ssize_t ReceiveCall(int AFd, msghdr& AMsg, int AFlags, int32_t AType) {
    if (AMsg.msg_iovlen == 1 && !AMsg.msg_control && (AType == 1 || AType == 2)) {
        const size_t Room = AMsg.msg_iov[0].iov_len;
        const bool Datagram = AType == 2;
        socklen_t NameLength = AMsg.msg_namelen;
        const ssize_t Got =
            recvfrom(AFd, AMsg.msg_iov[0].iov_base, Room, AFlags | (Datagram ? MSG_TRUNC : 0),
                     static_cast<sockaddr*>(AMsg.msg_name), AMsg.msg_name ? &NameLength : nullptr);
        if (Got == -1) {
            return -1;
        }
        AMsg.msg_namelen = AMsg.msg_name ? NameLength : 0;
        AMsg.msg_flags = Datagram && static_cast<size_t>(Got) > Room ? MSG_TRUNC : 0;
        return Datagram ? static_cast<ssize_t>(std::min(static_cast<size_t>(Got), Room)) : Got;
    }
    return recvmsg(AFd, &AMsg, AFlags);
}

/// True when a MSG_WAITALL receive that came back short goes on: a blocking
/// stream socket that was not only peeked at.
bool ReceiveGoesOn(int AFd, int AFlags) {
    int Type = 0;
    return (AFlags & MSG_WAITALL) && !(AFlags & MSG_PEEK) && !IsNonBlocking(AFd) &&
           GetInt(AFd, SOL_SOCKET, SO_TYPE, Type) == 0 && Type == SOCK_STREAM;
}

size_t TotalLength(const TBuffer* ABuffers, size_t ACount) {
    size_t Total = 0;
    for (size_t I = 0; I < ACount; ++I) {
        Total += ABuffers[I].Length;
    }
    return Total;
}

/// Fills the rest of a MSG_WAITALL receive after a short count; returns the
/// bytes of the whole call. Ends at the end of the data, an error (reported
/// by the next call) or the end of the call's time-out.
int64_t ReceiveRest(int AFd, const TBuffer* ABuffers, size_t ACount, size_t AGot, int AFlags,
                    TCallDeadline& ADeadline) {
    TPieces Pieces(ABuffers, ACount);
    size_t First = 0;
    Advance(Pieces.Data(), ACount, First, AGot);
    size_t Total = AGot;
    msghdr Msg{};
    while (First < ACount && ADeadline.WaitReady(POLLIN)) {
        Msg.msg_iov = Pieces.Data() + First;
        Msg.msg_iovlen = ACount - First;
        const ssize_t Got = recvmsg(AFd, &Msg, AFlags | MSG_DONTWAIT);
        if (Got == 0 || (Got == -1 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
        if (Got > 0) {
            Total += static_cast<size_t>(Got);
            Advance(Pieces.Data(), ACount, First, static_cast<size_t>(Got));
        }
    }
    return static_cast<int64_t>(Total);
}

} // namespace

int64_t Receive(int AFd, const TBuffer* ABuffers, size_t ACount, int32_t* AFlags, void* AFrom,
                int32_t* AFromLength, void* AControl, size_t* AControlLength, int32_t AType) {
    int Flags = 0;
    if (const int R = PosixReceiveFlags(AFlags ? *AFlags : 0, Flags)) {
        return R;
    }
    if (AFrom && !AFromLength) {
        return -EFAULT;
    }
    msghdr Msg{};
    sockaddr_storage From;
    Msg.msg_name = AFrom ? &From : nullptr;
    Msg.msg_namelen = AFrom ? sizeof From : 0;
    Msg.msg_iov = reinterpret_cast<iovec*>(const_cast<TBuffer*>(ABuffers));
    Msg.msg_iovlen = ACount;
    alignas(cmsghdr) uint8_t Control[256];
    const bool WantControl = AControl && AControlLength && *AControlLength > 0;
    if (WantControl) {
        Msg.msg_control = Control;
        Msg.msg_controllen = sizeof Control;
    }
    TCallDeadline Deadline(AFd, SO_RCVTIMEO);
    int CallFlags = Flags;
    ssize_t Got = -1;
    for (;;) {
        Got = ReceiveCall(AFd, Msg, CallFlags, AType);
        if (Got != -1) {
            break;
        }
        const bool Interrupted = errno == EINTR || ((CallFlags & MSG_DONTWAIT) &&
                                                    (errno == EAGAIN || errno == EWOULDBLOCK));
        if (!Interrupted || !Deadline.WaitReady(POLLIN)) {
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !IsNonBlocking(AFd)) {
                return -ETIMEDOUT; // SO_RCVTIMEO ran out
            }
            return TransferFailed(AFd);
        }
        CallFlags = Flags | MSG_DONTWAIT; // the deadline's wait stands for the blocking one
    }
    int32_t OutFlags = (Msg.msg_flags & MSG_TRUNC) ? kMsgTrunc : 0;
    bool ControlCut = (Msg.msg_flags & MSG_CTRUNC) != 0;
    if (WantControl) {
        *AControlLength =
            ConvertControlIn(Msg, static_cast<uint8_t*>(AControl), *AControlLength, ControlCut);
    } else if (AControlLength) {
        *AControlLength = 0;
    }
    if (ControlCut) {
        OutFlags |= kMsgCtrunc;
    }
    if (AFlags) {
        *AFlags = OutFlags;
    }
    if (AFrom) {
        if (Msg.msg_namelen == 0) {
            *AFromLength = 0; // a stream socket has no sender address per message
        } else if (const int64_t R = FromPosix(From, AFrom, AFromLength)) {
            return R;
        }
    }
    // Windows ends a MSG_WAITALL receive only with full buffers, the end of
    // the data, an error or the time-out; Linux also after a signal.
    if (Got > 0 && (Flags & MSG_WAITALL) &&
        static_cast<size_t>(Got) < TotalLength(ABuffers, ACount) && ReceiveGoesOn(AFd, Flags)) {
        return ReceiveRest(AFd, ABuffers, ACount, static_cast<size_t>(Got), Flags, Deadline);
    }
    return Got;
}

int64_t SendAll(int AFd, const void* AData, size_t ALength) {
    const uint8_t* P = static_cast<const uint8_t*>(AData);
    size_t Left = ALength;
    while (Left > 0) {
        const ssize_t Sent = RetryOnSignal([&] { return send(AFd, P, Left, MSG_NOSIGNAL); });
        if (Sent == -1) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (const int64_t R = WaitWritable(AFd)) {
                    return R;
                }
                continue;
            }
            return Failed();
        }
        P += Sent;
        Left -= static_cast<size_t>(Sent);
    }
    return static_cast<int64_t>(ALength);
}

int64_t SendFile(int ASocket, int AFile, uint64_t ACount, uint32_t APerSend) {
    TSigPipeGuard Guard;
    const size_t Piece = APerSend ? APerSend : size_t{1} << 30;
    uint64_t Sent = 0;
    bool UseCopy = false;
    while (ACount == 0 || Sent < ACount) {
        size_t Want = Piece;
        if (ACount) {
            Want = static_cast<size_t>(std::min<uint64_t>(Want, ACount - Sent));
        }
        ssize_t N = -1;
        if (!UseCopy) {
            N = RetryOnSignal([&] { return sendfile(ASocket, AFile, nullptr, Want); });
            if (N == -1 && (errno == EINVAL || errno == ENOSYS) && Sent == 0) {
                UseCopy = true; // a file that sendfile cannot read from
                continue;
            }
        } else {
            uint8_t Buffer[65536];
            N = RetryOnSignal([&] { return read(AFile, Buffer, std::min(Want, sizeof Buffer)); });
            if (N > 0) {
                const int64_t R = SendAll(ASocket, Buffer, static_cast<size_t>(N));
                if (R < 0) {
                    return R;
                }
            }
        }
        if (N == -1) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (const int64_t R = WaitWritable(ASocket)) {
                    return R;
                }
                continue;
            }
            return Failed();
        }
        if (N == 0) {
            break; // the end of the file
        }
        Sent += static_cast<uint64_t>(N);
    }
    return static_cast<int64_t>(Sent);
}

// ---- Controls --------------------------------------------------------------------

int64_t SetNonBlocking(int AFd, bool ANonBlocking) {
    const int Flags = fcntl(AFd, F_GETFL);
    if (Flags == -1) {
        return Failed();
    }
    const int New = ANonBlocking ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK);
    return fcntl(AFd, F_SETFL, New) == -1 ? Failed() : 0;
}

int64_t NonBlockingMode(int AFd) {
    const int Flags = fcntl(AFd, F_GETFL);
    if (Flags == -1) {
        return Failed();
    }
    return (Flags & O_NONBLOCK) ? 1 : 0;
}

bool OnForkChild(void (*AHandler)()) {
    return pthread_atfork(nullptr, nullptr, AHandler) == 0;
}

int64_t ReadableBytes(int AFd) {
    int Count = 0;
    if (ioctl(AFd, FIONREAD, &Count) == -1) {
        return errno == EINVAL ? 0 : Failed(); // a listening socket holds no data
    }
    return Count;
}

int64_t AtMark(int AFd) {
    pollfd P{AFd, POLLPRI, 0};
    if (RetryOnSignal([&] { return poll(&P, 1, 0); }) == -1) {
        return Failed();
    }
    return (P.revents & POLLPRI) ? 0 : 1;
}

int64_t SetKeepAlive(int AFd, bool AOn, uint32_t AIdleMs, uint32_t AIntervalMs) {
    if (const int64_t R = SetInt(AFd, SOL_SOCKET, SO_KEEPALIVE, AOn ? 1 : 0)) {
        return R;
    }
    if (!AOn) {
        return 0;
    }
    const auto Seconds = [](uint32_t AMs) {
        return static_cast<int>(std::max<uint64_t>(1, (uint64_t{AMs} + 999) / 1000));
    };
    if (const int64_t R = SetInt(AFd, IPPROTO_TCP, TCP_KEEPIDLE, Seconds(AIdleMs))) {
        return R;
    }
    return SetInt(AFd, IPPROTO_TCP, TCP_KEEPINTVL, Seconds(AIntervalMs));
}

int64_t RouteQuery(const void* ADestination, int32_t ALength, void* ALocal, int32_t* ALocalLength) {
    sockaddr_storage Dest;
    socklen_t DestLength = 0;
    if (const int64_t R = ToPosix(ADestination, ALength, Dest, DestLength)) {
        return R;
    }
    const int Probe = socket(Dest.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Probe == -1) {
        return Failed();
    }
    int64_t Result = 0;
    sockaddr_storage Local{};
    socklen_t LocalLength = sizeof Local;
    if (connect(Probe, reinterpret_cast<sockaddr*>(&Dest), DestLength) == -1 ||
        getsockname(Probe, reinterpret_cast<sockaddr*>(&Local), &LocalLength) == -1) {
        Result = Failed();
    }
    close(Probe);
    if (Result == 0) {
        if (Local.ss_family == AF_INET) {
            reinterpret_cast<sockaddr_in&>(Local).sin_port = 0;
        } else {
            reinterpret_cast<sockaddr_in6&>(Local).sin6_port = 0;
        }
        Result = FromPosix(Local, ALocal, ALocalLength);
    }
    return Result;
}

namespace {

/// Runs AWait(milliseconds) as a wait with ATimeoutMs (< 0: no limit): a
/// signal restarts it with the time that is left, so the whole time-out
/// passes and no more (the clock is read only for a time-out above 0).
template <typename F> int64_t WaitKeepingTimeout(int64_t ATimeoutMs, F AWait) {
    if (ATimeoutMs <= 0) {
        const int Wait = ATimeoutMs < 0 ? -1 : 0;
        const int Ready = RetryOnSignal([&] { return AWait(Wait); });
        return Ready == -1 ? Failed() : Ready;
    }
    const int64_t Deadline = NowNs() + ATimeoutMs * 1000000;
    int64_t LeftMs = ATimeoutMs;
    for (;;) {
        const int Ready = AWait(static_cast<int>(std::min<int64_t>(LeftMs, INT32_MAX)));
        if (Ready != -1) {
            return Ready;
        }
        if (errno != EINTR) {
            return Failed();
        }
        // Rounded up, so that the whole time-out passes.
        LeftMs = std::max<int64_t>(0, (Deadline - NowNs() + 999999) / 1000000);
    }
}

} // namespace

int64_t Poll(TPollEntry* AEntries, size_t ACount, int64_t ATimeoutMs) {
    auto* const Fds = reinterpret_cast<pollfd*>(AEntries);
    return WaitKeepingTimeout(ATimeoutMs, [&](int AMs) { return poll(Fds, ACount, AMs); });
}

int64_t SetCreate() {
    const int Set = epoll_create1(EPOLL_CLOEXEC);
    return Set == -1 ? Failed() : Set;
}

int64_t SetChange(int ASet, TSetChange AChange, int AFd, uint32_t AEvents, uint64_t AData) {
    const int Op = AChange == TSetChange::Add      ? EPOLL_CTL_ADD
                   : AChange == TSetChange::Modify ? EPOLL_CTL_MOD
                                                   : EPOLL_CTL_DEL;
    epoll_event Event{};
    Event.events = AEvents;
    Event.data.u64 = AData;
    return epoll_ctl(ASet, Op, AFd, &Event) == -1 ? Failed() : 0;
}

int64_t SetWait(int ASet, TSetEntry* AEntries, size_t ACount, int64_t ATimeoutMs) {
    auto* const Events = reinterpret_cast<epoll_event*>(AEntries);
    const int Max = static_cast<int>(std::min<size_t>(ACount, INT32_MAX));
    return WaitKeepingTimeout(ATimeoutMs,
                              [&](int AMs) { return epoll_wait(ASet, Events, Max, AMs); });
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

int64_t HostName(char* AName, size_t ASize) {
    char Name[kDbTextSize] = {};
    if (gethostname(Name, sizeof Name - 1) == -1) {
        return Failed();
    }
    const size_t Length = std::strlen(Name);
    if (!AName || ASize < Length + 1) {
        return -EFAULT;
    }
    std::memcpy(AName, Name, Length + 1);
    return static_cast<int64_t>(Length);
}

bool Ipv6ToText(const uint8_t AAddress[16], char* AText, size_t ASize) {
    return inet_ntop(AF_INET6, AAddress, AText, static_cast<socklen_t>(ASize)) != nullptr;
}

bool TextToIpv6(const char* AText, uint8_t AAddress[16]) {
    return inet_pton(AF_INET6, AText, AAddress) == 1;
}

bool TextToIpv4(const char* AText, uint8_t AAddress[4]) {
    return inet_pton(AF_INET, AText, AAddress) == 1;
}

// ---- Database lookups ----------------------------------------------------------

namespace {

/// Copies text, cut to what the target holds with its NUL.
template <size_t N> void CopyText(char (&ATarget)[N], const char* ASource) {
    const size_t Length = ASource ? strnlen(ASource, N - 1) : 0;
    if (Length) {
        std::memcpy(ATarget, ASource, Length);
    }
    ATarget[Length] = 0;
}

void CopyAliases(TDbRecord& AResult, char** AAliases) {
    AResult.AliasCount = 0;
    for (; AAliases && *AAliases && AResult.AliasCount < kDbMaxAliases; ++AAliases) {
        CopyText(AResult.Aliases[AResult.AliasCount++], *AAliases);
    }
}

TLookupError FromGai(int ACode) {
    switch (ACode) {
    case 0:
        return TLookupError::None;
    case EAI_AGAIN:
        return TLookupError::TryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return TLookupError::NoData;
    case EAI_NONAME:
        return TLookupError::HostNotFound;
    default:
        return TLookupError::NoRecovery;
    }
}

} // namespace

TLookupError HostByName(const char* AName, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    char Local[kDbTextSize] = {};
    if (!AName || !*AName) {
        if (gethostname(Local, sizeof Local - 1) == -1) {
            return TLookupError::NoRecovery;
        }
        AName = Local;
    }
    if (std::strlen(AName) >= kDbTextSize) {
        return TLookupError::HostNotFound;
    }
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_CANONNAME;
    addrinfo* List = nullptr;
    const TLookupError Error = FromGai(getaddrinfo(AName, nullptr, &Hints, &List));
    if (Error != TLookupError::None) {
        return Error;
    }
    const char* Canonical = List->ai_canonname ? List->ai_canonname : AName;
    if (std::strlen(Canonical) >= kDbTextSize) {
        freeaddrinfo(List);
        return TLookupError::HostNotFound; // never a name cut short, which names another host
    }
    CopyText(AResult.Name, Canonical);
    AResult.Family = kWinAfInet;
    AResult.AddressLength = 4;
    for (addrinfo* A = List; A && AResult.AddressCount < kDbMaxAddresses; A = A->ai_next) {
        const auto* In = reinterpret_cast<const sockaddr_in*>(A->ai_addr);
        bool Seen = false;
        for (uint32_t I = 0; I < AResult.AddressCount; ++I) {
            Seen = Seen || std::memcmp(AResult.Addresses[I], &In->sin_addr, 4) == 0;
        }
        if (!Seen) {
            std::memcpy(AResult.Addresses[AResult.AddressCount++], &In->sin_addr, 4);
        }
    }
    freeaddrinfo(List);
    return TLookupError::None;
}

TLookupError HostByAddress(const uint8_t* AAddress, int32_t ALength, int32_t AFamily,
                           TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    sockaddr_storage A{};
    socklen_t Len = 0;
    if (AFamily == kWinAfInet && ALength == 4) {
        auto& In = reinterpret_cast<sockaddr_in&>(A);
        In.sin_family = AF_INET;
        std::memcpy(&In.sin_addr, AAddress, 4);
        Len = sizeof In;
    } else if (AFamily == kWinAfInet6 && ALength == 16) {
        auto& In6 = reinterpret_cast<sockaddr_in6&>(A);
        In6.sin6_family = AF_INET6;
        std::memcpy(&In6.sin6_addr, AAddress, 16);
        Len = sizeof In6;
    } else {
        return TLookupError::NoRecovery;
    }
    char Host[NI_MAXHOST] = {};
    const TLookupError Error = FromGai(getnameinfo(reinterpret_cast<sockaddr*>(&A), Len, Host,
                                                   sizeof Host, nullptr, 0, NI_NAMEREQD));
    if (Error != TLookupError::None) {
        return Error;
    }
    CopyText(AResult.Name, Host);
    AResult.Family = AFamily;
    AResult.AddressLength = ALength;
    std::memcpy(AResult.Addresses[0], AAddress, static_cast<size_t>(ALength));
    AResult.AddressCount = 1;
    return TLookupError::None;
}

namespace {

TLookupError FromServent(const servent* AEntry, TDbRecord& AResult) {
    if (!AEntry) {
        return TLookupError::NoData;
    }
    CopyText(AResult.Name, AEntry->s_name);
    CopyAliases(AResult, AEntry->s_aliases);
    AResult.Number = AEntry->s_port;
    CopyText(AResult.Protocol, AEntry->s_proto);
    return TLookupError::None;
}

TLookupError FromProtoent(const protoent* AEntry, TDbRecord& AResult) {
    if (!AEntry) {
        return TLookupError::NoData;
    }
    CopyText(AResult.Name, AEntry->p_name);
    CopyAliases(AResult, AEntry->p_aliases);
    AResult.Number = AEntry->p_proto;
    return TLookupError::None;
}

} // namespace

TLookupError ServiceByName(const char* AName, const char* AProtocol, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    servent Entry{};
    servent* Found = nullptr;
    char Buffer[4096];
    getservbyname_r(AName, AProtocol, &Entry, Buffer, sizeof Buffer, &Found);
    return FromServent(Found, AResult);
}

TLookupError ServiceByPort(int32_t APortNetworkOrder, const char* AProtocol, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    servent Entry{};
    servent* Found = nullptr;
    char Buffer[4096];
    getservbyport_r(APortNetworkOrder, AProtocol, &Entry, Buffer, sizeof Buffer, &Found);
    return FromServent(Found, AResult);
}

TLookupError ProtocolByName(const char* AName, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    protoent Entry{};
    protoent* Found = nullptr;
    char Buffer[4096];
    getprotobyname_r(AName, &Entry, Buffer, sizeof Buffer, &Found);
    return FromProtoent(Found, AResult);
}

TLookupError ProtocolByNumber(int32_t ANumber, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    protoent Entry{};
    protoent* Found = nullptr;
    char Buffer[4096];
    getprotobynumber_r(ANumber, &Entry, Buffer, sizeof Buffer, &Found);
    return FromProtoent(Found, AResult);
}

// ---- Address information -------------------------------------------------------

namespace {

int32_t CodeFromGai(int ACode) {
    switch (ACode) {
    case 0:
        return 0;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_BADFLAGS:
        return WSAEINVAL;
    case EAI_FAIL:
        return WSANO_RECOVERY;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_SERVICE:
        return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_OVERFLOW:
        return WSAEFAULT;
    case EAI_SYSTEM:
        return WinsockErrorFromErrno(errno);
    default:
        return WSANO_RECOVERY;
    }
}

// Windows AI_ flags and their Linux values.
struct TFlag {
    int32_t Win;
    int Posix;
};
constexpr TFlag kAiFlags[] = {
    {0x0001, AI_PASSIVE},     {0x0002, AI_CANONNAME}, {0x0004, AI_NUMERICHOST},
    {0x0008, AI_NUMERICSERV}, {0x0100, AI_ALL},       {0x0400, AI_ADDRCONFIG},
    {0x0800, AI_V4MAPPED},
};
// Windows NI_ flags and their Linux values.
constexpr TFlag kNiFlags[] = {
    {0x01, NI_NOFQDN},      {0x02, NI_NUMERICHOST}, {0x04, NI_NAMEREQD},
    {0x08, NI_NUMERICSERV}, {0x10, NI_DGRAM},
};

template <size_t N> int ToPosixFlags(int32_t AFlags, const TFlag (&ATable)[N], int32_t& ARest) {
    int Result = 0;
    ARest = AFlags;
    for (const TFlag& F : ATable) {
        if (AFlags & F.Win) {
            Result |= F.Posix;
            ARest &= ~F.Win;
        }
    }
    return Result;
}

} // namespace

int32_t AddrInfo(const char* ANode, const char* AService, const TAddrEntry* AHints,
                 TAddrEntry** AResult) {
    if (!AResult || (!ANode && !AService)) {
        return AResult ? WSAHOST_NOT_FOUND : WSAEFAULT;
    }
    addrinfo Hints{};
    if (AHints) {
        int32_t Rest = 0;
        Hints.ai_flags = ToPosixFlags(AHints->Flags, kAiFlags, Rest);
        // AI_DISABLE_IDN_ENCODING 0x80000 is the only other flag known here;
        // the Windows side has converted international names already.
        if (Rest & ~0x00080000) {
            return WSAEINVAL;
        }
        if (AHints->Family != kWinAfUnspec) {
            Hints.ai_family = PosixFamily(AHints->Family);
            if (Hints.ai_family < 0) {
                return WSAEAFNOSUPPORT;
            }
        }
        Hints.ai_socktype = AHints->SocketType;
        Hints.ai_protocol = AHints->Protocol;
    }
    addrinfo* List = nullptr;
    if (const int R = getaddrinfo(ANode, AService, &Hints, &List)) {
        return CodeFromGai(R);
    }
    TAddrEntry* First = nullptr;
    TAddrEntry** Tail = &First;
    for (const addrinfo* A = List; A; A = A->ai_next) {
        sockaddr_storage Storage{};
        if (!A->ai_addr || A->ai_addrlen > sizeof Storage) {
            continue;
        }
        std::memcpy(&Storage, A->ai_addr, A->ai_addrlen);
        auto* E = new TAddrEntry{};
        E->AddressLength = sizeof E->Address;
        if (FromPosix(Storage, E->Address, &E->AddressLength) != 0) {
            delete E;
            continue;
        }
        E->Family = Storage.ss_family == AF_INET ? kWinAfInet : kWinAfInet6;
        E->SocketType = A->ai_socktype;
        E->Protocol = A->ai_protocol;
        E->Flags = AHints ? AHints->Flags : 0;
        if (A == List && A->ai_canonname) {
            const size_t Length = std::strlen(A->ai_canonname);
            E->CanonicalName = new char[Length + 1];
            std::memcpy(E->CanonicalName, A->ai_canonname, Length + 1);
        }
        *Tail = E;
        Tail = &E->Next;
    }
    freeaddrinfo(List);
    if (!First) {
        return WSANO_DATA;
    }
    *AResult = First;
    return 0;
}

void FreeAddrEntries(TAddrEntry* AList) {
    while (AList) {
        TAddrEntry* Next = AList->Next;
        delete[] AList->CanonicalName;
        delete AList;
        AList = Next;
    }
}

int32_t NameInfo(const void* AAddress, int32_t ALength, char* AHost, size_t AHostSize,
                 char* AService, size_t AServiceSize, int32_t AFlags) {
    sockaddr_storage A;
    socklen_t Len = 0;
    if (const int64_t R = ToPosix(AAddress, ALength, A, Len)) {
        return R == -EAFNOSUPPORT ? WSAEAFNOSUPPORT : WSAEFAULT;
    }
    int32_t Rest = 0;
    const int Flags = ToPosixFlags(AFlags, kNiFlags, Rest);
    if (Rest) {
        return WSAEINVAL;
    }
    // A buffer of length 0 asks for nothing, as a null one does.
    if (AHostSize == 0) {
        AHost = nullptr;
    }
    if (AServiceSize == 0) {
        AService = nullptr;
    }
    if (!AHost && !AService) {
        return WSAHOST_NOT_FOUND;
    }
    // Ask with full-size buffers, then check the caller's room.
    char Host[NI_MAXHOST] = {};
    char Service[NI_MAXSERV] = {};
    const int R = getnameinfo(reinterpret_cast<sockaddr*>(&A), Len, AHost ? Host : nullptr,
                              AHost ? sizeof Host : 0, AService ? Service : nullptr,
                              AService ? sizeof Service : 0, Flags);
    if (R != 0) {
        return CodeFromGai(R);
    }
    // glibc names the scope of a numeric IPv6 address by its interface ("%lo");
    // Windows writes the scope number.
    if (char* Percent = std::strchr(Host, '%'); Percent && A.ss_family == AF_INET6) {
        std::snprintf(Percent, sizeof Host - static_cast<size_t>(Percent - Host), "%%%u",
                      reinterpret_cast<const sockaddr_in6&>(A).sin6_scope_id);
    }
    if ((AHost && std::strlen(Host) + 1 > AHostSize) ||
        (AService && std::strlen(Service) + 1 > AServiceSize)) {
        return WSAEFAULT;
    }
    if (AHost) {
        std::memcpy(AHost, Host, std::strlen(Host) + 1);
    }
    if (AService) {
        std::memcpy(AService, Service, std::strlen(Service) + 1);
    }
    return 0;
}

// ---- Event objects -------------------------------------------------------------

int64_t EventFdCreate() {
    const int Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return Fd == -1 ? Failed() : Fd;
}

void EventFdSignal(int AFd) {
    const uint64_t One = 1;
    RetryOnSignal([&] { return write(AFd, &One, sizeof One); });
}

void EventFdDrain(int AFd) {
    uint64_t Count = 0;
    RetryOnSignal([&] { return read(AFd, &Count, sizeof Count); });
}

bool ConnectPending(int AFd) {
    tcp_info Info{};
    socklen_t Length = sizeof Info;
    return getsockopt(AFd, IPPROTO_TCP, TCP_INFO, &Info, &Length) == 0 &&
           Info.tcpi_state == TCP_SYN_SENT;
}

} // namespace Orvo::Win::Bridge
