//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeDeadlines.cpp - Clocks and call deadlines -----===//
//
// The time limit of a blocking socket call kept across signals, the wait for
// room to send, and the hook that renews state in a forked child (the
// resolver threads of Ws2_32Deadlines.cpp).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

int64_t CoarseNowMs() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &Now);
    return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

bool TCallDeadline::WaitReady(short AEvents) {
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

int64_t TCallDeadline::LeftMs() {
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

int64_t WaitWritable(int AFd) {
    pollfd P{AFd, POLLOUT, 0};
    return RetryOnSignal([&] { return poll(&P, 1, -1); }) == -1 ? Failed() : 0;
}

bool OnForkChild(void (*AHandler)()) {
    return pthread_atfork(nullptr, nullptr, AHandler) == 0;
}

} // namespace Orvo::Win::Bridge
