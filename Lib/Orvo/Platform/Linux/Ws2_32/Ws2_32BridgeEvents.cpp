//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeEvents.cpp - Event descriptors and connect state
//---===//
//
// The eventfd behind event objects and the TCP_INFO query that tells
// WSAEventSelect's record a connect is still under way (Ws2_32Events.cpp).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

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
