//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeIoctl.cpp - Modes, controls, keep-alive, route --===//
//
// The calls behind ioctlsocket and WSAIoctl: the blocking mode, the bytes
// waiting, the urgent-data mark, keep-alive times and the route query.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

bool IsNonBlocking(int AFd) {
    const int Flags = fcntl(AFd, F_GETFL);
    return Flags != -1 && (Flags & O_NONBLOCK);
}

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

} // namespace Orvo::Win::Bridge
