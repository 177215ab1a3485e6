//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgePoll.cpp - poll and the readiness sets --------===//
//
// poll over entries in place and the epoll sets of Ws2_32Sets.cpp, each wait
// keeping its whole time-out across signals.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <poll.h>
#include <sys/epoll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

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

} // namespace Orvo::Win::Bridge
