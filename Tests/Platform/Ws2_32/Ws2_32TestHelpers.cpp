//===- Tests/Platform/Ws2_32/Ws2_32TestHelpers.cpp - The Windows side of the helpers ===//
#include "Ws2_32TestHelpers.h"
#include "Orvo/Platform/Ws2_32.h"

namespace Orvo::Tests::Winsock {

using namespace Orvo::Win;

// Binds the listener to port 0 on loopback so the system picks a free port, then connects a client
// to that port and accepts it. The listener is closed on every path; the two ends are left to the
// caller, who closes them with CloseSocket.
bool MakeTcpPair(uintptr_t& AClient, uintptr_t& AServer) {
    const SOCKET Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.SetS_addr(htonl(INADDR_LOOPBACK));
    int32_t Length = sizeof A;
    bool Ok = bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 &&
              listen(Listener, 1) == 0 &&
              getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Length) == 0;
    AClient = socket(AF_INET, SOCK_STREAM, 0);
    // getsockname has replaced port 0 in A with the real port. The connection completes against
    // the listen backlog, so connect can return before accept runs and one thread is enough.
    Ok = Ok && connect(AClient, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
    AServer = Ok ? accept(Listener, nullptr, nullptr) : INVALID_SOCKET;
    closesocket(Listener);
    return Ok && AServer != INVALID_SOCKET;
}

void CloseSocket(uintptr_t ASocket) {
    closesocket(ASocket);
}

int32_t SendBytes(uintptr_t ASocket, const char* AData, int32_t ALength) {
    return send(ASocket, AData, ALength, 0);
}

int32_t SelectRead(const uintptr_t* AHandles, uint32_t ACount, int32_t ATimeoutMs,
                   uintptr_t* AReady, uint32_t* AReadyCount) {
    fd_set Set{};
    // Handles past kFdSetCapacity are left out, since fd_array has no room for them.
    for (uint32_t I = 0; I < ACount && I < kFdSetCapacity; ++I) {
        Set.fd_array[Set.fd_count++] = AHandles[I];
    }
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    const timeval Wait{ATimeoutMs / 1000, (ATimeoutMs % 1000) * 1000};
    const int32_t R = select(0, &Set, nullptr, nullptr, &Wait);
    *AReadyCount = R >= 0 ? Set.fd_count : 0;
    // select has rewritten Set to hold just the ready handles, so its count and array are the
    // answer.
    for (uint32_t I = 0; I < *AReadyCount; ++I) {
        AReady[I] = Set.fd_array[I];
    }
    return R;
}

int32_t SetKeepAliveValues(uintptr_t ASocket, uint32_t AOn, uint32_t ATimeMs,
                           uint32_t AIntervalMs) {
    tcp_keepalive Values{AOn, ATimeMs, AIntervalMs};
    DWORD Returned = 0;
    return WSAIoctl(ASocket, SIO_KEEPALIVE_VALS, &Values, sizeof Values, nullptr, 0, &Returned,
                    nullptr, nullptr);
}

int32_t LastError() {
    return WSAGetLastError();
}

void Start() {
    WSADATA Data;
    WSAStartup(0x0202, &Data);
}

void Stop() {
    WSACleanup();
}

} // namespace Orvo::Tests::Winsock
