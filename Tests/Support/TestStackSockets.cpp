//===- Tests/Support/TestStackSockets.cpp - Loopback sockets through GStack ===//
#include "Support/TestStackSockets.h"

#include "Orvo/Platform/Ws2_32.h"

#include <sys/resource.h>

#include <algorithm>

namespace Orvo::Testing {

// Builds loopback sockets for tests on the global GStack, which must exist during each call that
// uses it. TSockets owns the handles, and the helpers for listeners, pairs and datagram sockets
// register theirs there, so they are closed even when a later step raises. Binding to port 0 and
// reading the name back yields the port that a peer then connects to.
TOvStackBSDBase& BSDStack() {
    return dynamic_cast<TOvStackBSDBase&>(*GStack);
}

const char16_t* LoopbackText(TOvIPVersion AIPVersion) {
    return AIPVersion == Ov_IPv4 ? u"127.0.0.1" : u"::1";
}

bool LoopbackAvailable(TOvIPVersion AIPVersion) {
    // Declared before Sockets, so it is destroyed after it and the stack reference outlasts the
    // closing of the probe socket.
    TStackReference Reference;
    TSockets Sockets;
    try {
        const TOvStackSocketHandle S = Sockets.Open(Win::SOCK_DGRAM, Win::IPPROTO_UDP, AIPVersion);
        GStack->Bind(S, LoopbackText(AIPVersion), 0, AIPVersion);
        return true;
    } catch (const EOvSocketError&) {
        // Only socket errors mean the address is missing; any other exception reaches the caller.
        return false;
    }
}

TSockets::~TSockets() {
    for (const TOvStackSocketHandle H : FHandles) {
        BSDStack().WSCloseSocket(H);
    }
}

TOvStackSocketHandle TSockets::Keep(TOvStackSocketHandle AHandle) {
    FHandles.push_back(AHandle);
    return AHandle;
}

TOvStackSocketHandle TSockets::Open(int32_t ASocketType, int32_t AProtocol,
                                    TOvIPVersion AIPVersion) {
    return Keep(GStack->NewSocketHandle(ASocketType, AProtocol, AIPVersion, false));
}

void TSockets::Close(TOvStackSocketHandle AHandle) {
    const auto Found = std::find(FHandles.begin(), FHandles.end(), AHandle);
    if (Found != FHandles.end()) {
        // Removed before closing, so the destructor cannot close the same number again after the
        // system has reused it.
        FHandles.erase(Found);
        BSDStack().WSCloseSocket(AHandle);
    }
}

void TSockets::Forget(TOvStackSocketHandle AHandle) {
    const auto Found = std::find(FHandles.begin(), FHandles.end(), AHandle);
    if (Found != FHandles.end()) {
        FHandles.erase(Found);
    }
}

TOvStackSocketHandle ListenOnLoopback(TSockets& ASockets, TOvIPVersion AIPVersion,
                                      uint16_t& VPort) {
    const TOvStackSocketHandle Listener =
        ASockets.Open(Win::SOCK_STREAM, Win::IPPROTO_TCP, AIPVersion);
    GStack->Bind(Listener, LoopbackText(AIPVersion), 0, AIPVersion);
    GStack->Listen(Listener, 64);
    string IP;
    GStack->GetSocketName(Listener, IP, VPort);
    return Listener;
}

TTcpPair ConnectedPair(TSockets& ASockets, TOvIPVersion AIPVersion) {
    TTcpPair Pair;
    Pair.Listener = ListenOnLoopback(ASockets, AIPVersion, Pair.Port);
    Pair.Client = ASockets.Open(Win::SOCK_STREAM, Win::IPPROTO_TCP, AIPVersion);
    // Connecting before accepting works on one thread because the system completes the handshake
    // for a listening socket by itself.
    GStack->Connect(Pair.Client, LoopbackText(AIPVersion), Pair.Port, AIPVersion);
    string IP;
    uint16_t Port = 0;
    Pair.Server = GStack->Accept(Pair.Listener, IP, Port);
    if (Pair.Server == Ov_INVALID_SOCKET) {
        GStack->RaiseLastSocketError();
    }
    // Accept's handle did not come through Open, so it has to be registered here.
    ASockets.Keep(Pair.Server);
    return Pair;
}

TOvStackSocketHandle BoundDatagramSocket(TSockets& ASockets, TOvIPVersion AIPVersion,
                                         uint16_t& VPort) {
    const TOvStackSocketHandle S = ASockets.Open(Win::SOCK_DGRAM, Win::IPPROTO_UDP, AIPVersion);
    GStack->Bind(S, LoopbackText(AIPVersion), 0, AIPVersion);
    string IP;
    GStack->GetSocketName(S, IP, VPort);
    return S;
}

bool RoomForDescriptor(int ANumber) {
    rlimit Limit{};
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) {
        return false;
    }
    // The limit is one above the highest usable number: descriptor 1024 needs a limit of 1025.
    const auto Needed = static_cast<rlim_t>(ANumber) + 1;
    if (Limit.rlim_cur >= Needed) {
        return true;
    }
    if (Limit.rlim_max < Needed) {
        return false;
    }
    // The raised limit stays in force for the rest of the process.
    Limit.rlim_cur = Needed;
    return setrlimit(RLIMIT_NOFILE, &Limit) == 0;
}

void SendAll(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer) {
    int32_t Offset = 0;
    const auto Size = static_cast<int32_t>(ABuffer.size());
    while (Offset < Size) {
        // Send may take only part: if 3000 of 10000 bytes go out, the next call starts at 3000
        // with 7000 left.
        Offset += GStack->Send(ASocket, ABuffer, Offset, Size - Offset);
    }
}

TOvBytes ReceiveExactly(TOvStackSocketHandle ASocket, size_t ACount) {
    TOvBytes Result;
    Result.reserve(ACount);
    TOvBytes Chunk(std::min<size_t>(ACount, 1 << 16));
    while (Result.size() < ACount) {
        // The chunk shrinks near the end so that bytes beyond ACount stay in the socket. With a
        // capacity of 65536, an ACount of 100000 leaves at most 34464 after one full chunk.
        Chunk.resize(std::min(Chunk.capacity(), ACount - Result.size()));
        const int32_t Got = GStack->Receive(ASocket, Chunk);
        if (Got <= 0) {
            break;
        }
        Result.insert(Result.end(), Chunk.begin(), Chunk.begin() + Got);
    }
    return Result;
}

} // namespace Orvo::Testing
