//===- Tests/System/OvWinsock2LoopbackTest.cpp - Entry points on loopback ===//
//
// Round trips over 127.0.0.1 and ::1 through the entry points, bound into the
// built-in WS2_32 module: by name, and as extension functions via WSAIoctl.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvWinsock2.h"

#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Ws2_32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

// Inside namespace Orvo, so that socket, select, send and the like name this
// unit's entry points rather than the C library's.
namespace Orvo {
namespace {

// The unit's control-message arithmetic must agree with the platform's, which
// lays the control messages out.
static_assert(WSA_CMSG_LEN(0) == Win::WsaCmsgLen(0));
static_assert(WSA_CMSG_SPACE(5) == Win::WsaCmsgSpace(5));
static_assert(SIO_GET_EXTENSION_FUNCTION_POINTER == Win::SIO_GET_EXTENSION_FUNCTION_POINTER);

class OvWinsock2Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        UninitializeWinSock();
        Win::ResetModuleHooks();
        InitializeWinSock();
    }
    void TearDown() override {
        for (SOCKET S : FOpen) {
            closesocket(S);
        }
        UninitializeWinSock();
    }

    SOCKET Open(int32_t AFamily, int32_t AType) {
        const SOCKET S = socket(AFamily, AType, 0);
        if (S != INVALID_SOCKET) {
            FOpen.push_back(S);
        }
        return S;
    }

    static sockaddr_in Loopback4(u_short APort = 0) {
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_port = htons(APort);
        A.sin_addr = _in4addr_loopback;
        return A;
    }

    static sockaddr_in6 Loopback6() {
        sockaddr_in6 A{};
        IN6ADDR_SETLOOPBACK(&A);
        A.sin6_scope_id = 0;
        return A;
    }

    // A listening socket on the loopback address of the family; its address
    // (with the port the system chose) in AAddress.
    template <typename TAddress> SOCKET Listen(int32_t AFamily, TAddress& AAddress) {
        const SOCKET S = Open(AFamily, SOCK_STREAM);
        if (S == INVALID_SOCKET) {
            return S;
        }
        int32_t Length = sizeof(AAddress);
        if (bind(S, reinterpret_cast<sockaddr*>(&AAddress), sizeof(AAddress)) != 0 ||
            listen(S, 4) != 0 ||
            getsockname(S, reinterpret_cast<sockaddr*>(&AAddress), &Length) != 0) {
            return INVALID_SOCKET;
        }
        return S;
    }

    static void RoundTrip(SOCKET AClient, SOCKET AServer) {
        const std::string Text = "ping through the entry points";
        ASSERT_EQ(send(AClient, Text.data(), static_cast<int32_t>(Text.size()), 0),
                  static_cast<int32_t>(Text.size()));
        char Buffer[64] = {};
        int32_t Got = 0;
        while (Got < static_cast<int32_t>(Text.size())) {
            const int32_t N = recv(AServer, Buffer + Got, sizeof(Buffer) - Got, 0);
            ASSERT_GT(N, 0) << WSAGetLastError();
            Got += N;
        }
        EXPECT_EQ(std::string(Buffer, Got), Text);
        ASSERT_EQ(send(AServer, "pong", 4, 0), 4);
        ASSERT_EQ(recv(AClient, Buffer, sizeof(Buffer), 0), 4);
        EXPECT_EQ(std::string(Buffer, 4), "pong");
    }

    std::vector<SOCKET> FOpen;
};

TEST_F(OvWinsock2Loopback, TcpRoundTripIPv4) {
    sockaddr_in Address = Loopback4();
    const SOCKET Listener = Listen(AF_INET, Address);
    ASSERT_NE(Listener, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_NE(SS_PORT(&Address), 0);
    const SOCKET Client = Open(AF_INET, SOCK_STREAM);
    ASSERT_EQ(connect(Client, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0)
        << WSAGetLastError();
    sockaddr_in Peer{};
    int32_t PeerLength = sizeof(Peer);
    const SOCKET Server = accept(Listener, reinterpret_cast<sockaddr*>(&Peer), &PeerLength);
    ASSERT_NE(Server, INVALID_SOCKET) << WSAGetLastError();
    FOpen.push_back(Server);
    EXPECT_EQ(Peer.sin_family, AF_INET);
    EXPECT_EQ(Peer.sin_addr.S_addr(), _in4addr_loopback.S_addr());
    RoundTrip(Client, Server);

    // select reports the server readable once the client has sent.
    ASSERT_EQ(send(Client, "x", 1, 0), 1);
    TFDSet Read;
    FD_ZERO(Read);
    FD_SET(Server, Read);
    const timeval Wait{2, 0};
    EXPECT_EQ(select(0, &Read, nullptr, nullptr, &Wait), 1);
    EXPECT_TRUE(FD_ISSET(Server, Read));
}

TEST_F(OvWinsock2Loopback, TcpRoundTripIPv6) {
    sockaddr_in6 Address = Loopback6();
    const SOCKET Listener = Listen(AF_INET6, Address);
    if (Listener == INVALID_SOCKET) {
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine: " << WSAGetLastError();
    }
    const SOCKET Client = Open(AF_INET6, SOCK_STREAM);
    ASSERT_EQ(connect(Client, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0)
        << WSAGetLastError();
    sockaddr_in6 Peer{};
    int32_t PeerLength = sizeof(Peer);
    const SOCKET Server = accept(Listener, reinterpret_cast<sockaddr*>(&Peer), &PeerLength);
    ASSERT_NE(Server, INVALID_SOCKET) << WSAGetLastError();
    FOpen.push_back(Server);
    EXPECT_TRUE(IN6ADDR_ISLOOPBACK(&Peer));
    EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&Peer.sin6_addr));
    RoundTrip(Client, Server);
}

TEST_F(OvWinsock2Loopback, UdpDatagramIPv4) {
    const SOCKET Receiver = Open(AF_INET, SOCK_DGRAM);
    const SOCKET Sender = Open(AF_INET, SOCK_DGRAM);
    ASSERT_NE(Receiver, INVALID_SOCKET);
    ASSERT_NE(Sender, INVALID_SOCKET);
    sockaddr_in Address = Loopback4();
    int32_t Length = sizeof(Address);
    ASSERT_EQ(bind(Receiver, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
    ASSERT_EQ(getsockname(Receiver, reinterpret_cast<sockaddr*>(&Address), &Length), 0);
    ASSERT_EQ(
        sendto(Sender, "datagram", 8, 0, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)),
        8);
    char Buffer[32];
    sockaddr_in From{};
    int32_t FromLength = sizeof(From);
    ASSERT_EQ(recvfrom(Receiver, Buffer, sizeof(Buffer), 0, reinterpret_cast<sockaddr*>(&From),
                       &FromLength),
              8)
        << WSAGetLastError();
    EXPECT_EQ(std::string(Buffer, 8), "datagram");
    EXPECT_EQ(From.sin_addr.S_addr(), _in4addr_loopback.S_addr());
}

TEST_F(OvWinsock2Loopback, RefusedConnectionGives10061) {
    // A port that was just free: bind, read it back, close, then connect to it.
    sockaddr_in Address = Loopback4();
    const SOCKET Probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(Probe, INVALID_SOCKET);
    int32_t Length = sizeof(Address);
    ASSERT_EQ(bind(Probe, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
    ASSERT_EQ(getsockname(Probe, reinterpret_cast<sockaddr*>(&Address), &Length), 0);
    closesocket(Probe);
    const SOCKET Client = Open(AF_INET, SOCK_STREAM);
    EXPECT_EQ(connect(Client, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), 10061);
}

TEST_F(OvWinsock2Loopback, ExtensionFunctionsBindThroughWSAIoctl) {
    sockaddr_in Address = Loopback4();
    const SOCKET Listener = Listen(AF_INET, Address);
    ASSERT_NE(Listener, INVALID_SOCKET);
    const SOCKET Client = Open(AF_INET, SOCK_STREAM);
    ASSERT_EQ(connect(Client, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
    ASSERT_EQ(send(Client, "hello", 5, 0), 5);

    // AcceptEx takes the connection and its first data; GetAcceptExSockaddrs,
    // bound by AcceptEx's stub, reads the addresses after the data.
    EXPECT_EQ(GetAcceptExSockaddrs.Load(), nullptr);
    const SOCKET Accepted = Open(AF_INET, SOCK_STREAM);
    constexpr Win::DWORD kAreaLength = sizeof(sockaddr_in) + 16;
    char Output[5 + 2 * kAreaLength] = {};
    Win::DWORD Received = 0;
    ASSERT_EQ(AcceptEx(Listener, Accepted, Output, 5, kAreaLength, kAreaLength, &Received, nullptr),
              Win::kTrue)
        << WSAGetLastError();
    EXPECT_EQ(Received, 5u);
    EXPECT_EQ(std::string(Output, 5), "hello");
    ASSERT_NE(GetAcceptExSockaddrs.Load(), nullptr);
    sockaddr* Local = nullptr;
    sockaddr* Remote = nullptr;
    int32_t LocalLength = 0;
    int32_t RemoteLength = 0;
    GetAcceptExSockaddrs(Output, 5, kAreaLength, kAreaLength, &Local, &LocalLength, &Remote,
                         &RemoteLength);
    ASSERT_NE(Local, nullptr);
    EXPECT_EQ(SS_PORT(Local), Address.sin_port);
    ASSERT_NE(Remote, nullptr);
    u_short RemoteFamily = 0; // the areas follow the data: no alignment is promised
    std::memcpy(&RemoteFamily, Remote, sizeof(RemoteFamily));
    EXPECT_EQ(RemoteFamily, AF_INET);

    // WSAPoll binds on the first element's socket and reports it writable.
    WSAPOLLFD Fds[1] = {{Client, POLLWRNORM, 0}};
    EXPECT_EQ(WSAPoll(Fds, 1, 1000), 1) << WSAGetLastError();
    EXPECT_NE(Fds[0].revents & POLLWRNORM, 0);
}

// Threads that all make the first call of an extension function at once: each
// binds it through WSAIoctl on its own socket and stores the same address.
TEST_F(OvWinsock2Loopback, FirstExtensionCallsConcurrent) {
    constexpr int32_t kThreads = 8;
    std::vector<SOCKET> Sockets;
    for (int32_t T = 0; T < kThreads; ++T) {
        Sockets.push_back(Open(AF_INET, SOCK_DGRAM));
        ASSERT_NE(Sockets.back(), INVALID_SOCKET);
    }
    const auto Stub = WSAPoll.Load();
    std::latch Start(kThreads);
    std::atomic<int32_t> Ready{0};
    std::vector<std::thread> Threads;
    for (int32_t T = 0; T < kThreads; ++T) {
        Threads.emplace_back([&, T] {
            Start.arrive_and_wait();
            WSAPOLLFD Fd{Sockets[T], POLLWRNORM, 0};
            if (WSAPoll(&Fd, 1, 1000) == 1 && (Fd.revents & POLLWRNORM) != 0) {
                ++Ready;
            }
        });
    }
    for (auto& Thread : Threads) {
        Thread.join();
    }
    EXPECT_EQ(Ready.load(), kThreads);
    EXPECT_NE(WSAPoll.Load(), Stub);
}

} // namespace
} // namespace Orvo
