//===- Examples/ovnet/CmdWinsock.cpp - A loopback round trip -------------===//
//
// "ovnet winsock [TEXT]" loads Windows Sockets, sends the text over a TCP
// connection on 127.0.0.1 and reads it back, all through the lazily bound
// entry points, and shows which entry points the trip bound.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "Demo.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvWinsock2.h"

#include <cstdio>
#include <string>

namespace ovnet {

namespace {

// Entry points are named like the C library's functions: qualify them.
namespace ws = Orvo;

struct TSockets {
    ws::SOCKET Listener = ws::INVALID_SOCKET;
    ws::SOCKET Client = ws::INVALID_SOCKET;
    ws::SOCKET Server = ws::INVALID_SOCKET;
    ~TSockets() {
        for (const ws::SOCKET S : {Server, Client, Listener}) {
            if (S != ws::INVALID_SOCKET) {
                ws::closesocket(S);
            }
        }
    }
};

/// Reports the failed call with its Windows Sockets code and text.
bool Fail(const char* ACall) {
    SocketFailure(ACall);
    return false;
}

/// Whether a call through the entry point bound it (its stub replaced by the
/// function of WS2_32) or it was bound before.
template <typename TEntry> const char* BoundText(const TEntry& AEntry, const void* ABefore) {
    return reinterpret_cast<const void*>(AEntry.Load()) == ABefore ? "bound before this trip"
                                                                   : "bound by this trip";
}

bool RoundTrip(const std::string& AText) {
    const void* const SendBefore = reinterpret_cast<const void*>(ws::send.Load());
    ws::InitializeWinSock();
    std::printf("WS2_32 loaded: %s\n", ws::Winsock2Loaded() ? "yes" : "no");

    TSockets S;
    ws::sockaddr_in Address{};
    Address.sin_family = ws::AF_INET;
    Address.sin_addr = ws::_in4addr_loopback;
    auto* Name = reinterpret_cast<ws::sockaddr*>(&Address);
    int32_t Length = sizeof(Address);
    S.Listener = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
    if (S.Listener == ws::INVALID_SOCKET) {
        return Fail("socket");
    }
    if (ws::bind(S.Listener, Name, sizeof(Address)) != 0) {
        return Fail("bind");
    }
    if (ws::listen(S.Listener, 1) != 0) {
        return Fail("listen");
    }
    if (ws::getsockname(S.Listener, Name, &Length) != 0) {
        return Fail("getsockname");
    }
    std::printf("listening on 127.0.0.1:%u\n", ws::ntohs(ws::SS_PORT(&Address)));
    S.Client = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
    if (S.Client == ws::INVALID_SOCKET) {
        return Fail("socket");
    }
    if (ws::connect(S.Client, Name, sizeof(Address)) != 0) {
        return Fail("connect");
    }
    S.Server = ws::accept(S.Listener, nullptr, nullptr);
    if (S.Server == ws::INVALID_SOCKET) {
        return Fail("accept");
    }
    const int32_t Size = static_cast<int32_t>(AText.size());
    const int32_t Sent = ws::send(S.Client, AText.data(), Size, 0);
    if (Sent < 0) {
        return Fail("send");
    }
    if (Sent != Size) {
        Failure("send took " + std::to_string(Sent) + " of " + std::to_string(Size) + " bytes");
        return false;
    }
    std::string Echo(AText.size(), '\0');
    for (int32_t Got = 0; Got < Size;) {
        const int32_t N = ws::recv(S.Server, Echo.data() + Got, Size - Got, 0);
        if (N < 0) {
            return Fail("recv");
        }
        if (N == 0) {
            Failure("recv: the connection closed after " + std::to_string(Got) + " of " +
                    std::to_string(Size) + " bytes");
            return false;
        }
        Got += N;
    }
    std::printf("sent     \"%s\"\nreceived \"%s\"\n", AText.c_str(), Echo.c_str());
    std::printf("send entry point: %s\n", BoundText(ws::send, SendBefore));
    if (Echo != AText) {
        Failure("the echo differs from the text sent");
        return false;
    }
    return true;
}

int RunWinsock(TArgs AArgs) {
    if (AArgs.size() > 1) {
        return kUsageError;
    }
    const std::string Text = AArgs.empty() ? "hello over loopback" : AArgs[0];
    const bool Ok = RoundTrip(Text);
    ws::UninitializeWinSock();
    return Ok ? kSuccess : kFailure;
}

OVNET_COMMAND("winsock", "winsock [TEXT]", "a TCP round trip on 127.0.0.1 via the entry points",
              RunWinsock);

} // namespace

void DemoWinsock() {
    // Windows Sockets stays loaded when an earlier step (a stack) loaded it.
    const bool WasLoaded = ws::Winsock2Loaded();
    bool Ok = false;
    try {
        Ok = RoundTrip("demo round trip");
    } catch (...) {
        if (!WasLoaded) {
            ws::UninitializeWinSock();
        }
        throw;
    }
    if (!WasLoaded) {
        ws::UninitializeWinSock();
    }
    if (!Ok) {
        DemoFailure("the round trip on loopback failed");
    }
}

} // namespace ovnet
