//===- Tests/Platform/Ws2_32/Ws2_32Fixture.h - The Windows-side test fixture ===//
//
// What the Windows Sockets tests share: loopback addresses of both families,
// and a fixture that starts the library for each test and closes the sockets
// it tracked. The tests use the Windows declarations only; kernel-side checks
// are in Ws2_32BridgeTest.cpp.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Ws2_32.h"
#include "Support/TestResolver.h"
#include "Ws2_32TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Orvo::Win {

namespace H = Orvo::Tests::Winsock;

inline sockaddr_in Loopback4(u_short APort = 0) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(APort);
    A.sin_addr.SetS_addr(htonl(INADDR_LOOPBACK));
    return A;
}

inline sockaddr_in6 Loopback6(u_short APort = 0) {
    sockaddr_in6 A{};
    A.sin6_family = AF_INET6;
    A.sin6_port = htons(APort);
    A.sin6_addr.Byte[15] = 1;
    return A;
}

/// A loopback socket address of either family in a storage record.
struct TAddress {
    sockaddr_storage Storage{};
    int32_t Length = 0;
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&Storage); }
    u_short Port() const {
        u_short P;
        std::memcpy(&P, reinterpret_cast<const uint8_t*>(&Storage) + 2, 2);
        return ntohs(P);
    }
};

inline TAddress LoopbackOf(int32_t AFamily, u_short APort = 0) {
    TAddress A;
    if (AFamily == AF_INET) {
        const sockaddr_in V = Loopback4(APort);
        std::memcpy(&A.Storage, &V, sizeof V);
        A.Length = sizeof V;
    } else {
        const sockaddr_in6 V = Loopback6(APort);
        std::memcpy(&A.Storage, &V, sizeof V);
        A.Length = sizeof V;
    }
    return A;
}

inline TAddress LocalOf(SOCKET ASocket) {
    TAddress A;
    A.Length = sizeof A.Storage;
    EXPECT_EQ(getsockname(ASocket, A.Get(), &A.Length), 0) << WSAGetLastError();
    return A;
}

class TWinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA Data;
        ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    }
    void TearDown() override {
        for (SOCKET S : FOpen) {
            closesocket(S);
        }
        EXPECT_EQ(WSACleanup(), 0);
    }

    SOCKET Track(SOCKET ASocket) {
        if (ASocket != INVALID_SOCKET) {
            FOpen.push_back(ASocket);
        }
        return ASocket;
    }

    /// A socket of the family bound to loopback port 0; INVALID_SOCKET when
    /// the family is not available.
    SOCKET Bound(int32_t AFamily, int32_t AType) {
        const SOCKET S = Track(socket(AFamily, AType, 0));
        if (S == INVALID_SOCKET) {
            return S;
        }
        TAddress A = LoopbackOf(AFamily);
        return bind(S, A.Get(), A.Length) == 0 ? S : INVALID_SOCKET;
    }

    bool Ipv6Loopback() { return Bound(AF_INET6, SOCK_DGRAM) != INVALID_SOCKET; }

    /// An IPv4 listener with one connection from AClient waiting to be taken.
    SOCKET ListenerWithPendingConnection(SOCKET& AClient) {
        const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
        EXPECT_EQ(listen(Listener, 4), 0);
        TAddress Target = LocalOf(Listener);
        AClient = Track(socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_EQ(connect(AClient, Target.Get(), Target.Length), 0) << WSAGetLastError();
        return Listener;
    }

    /// A connected TCP pair of the family: client and accepted server side.
    void TcpPair(int32_t AFamily, SOCKET& AClient, SOCKET& AServer, SOCKET* AListener = nullptr) {
        const SOCKET Listener = Bound(AFamily, SOCK_STREAM);
        ASSERT_NE(Listener, INVALID_SOCKET);
        ASSERT_EQ(listen(Listener, 4), 0);
        TAddress Target = LocalOf(Listener);
        AClient = Track(socket(AFamily, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_NE(AClient, INVALID_SOCKET);
        ASSERT_EQ(connect(AClient, Target.Get(), Target.Length), 0) << WSAGetLastError();
        AServer = Track(accept(Listener, nullptr, nullptr));
        ASSERT_NE(AServer, INVALID_SOCKET) << WSAGetLastError();
        if (AListener) {
            *AListener = Listener;
        }
    }

    std::vector<SOCKET> FOpen;
};

struct TFamilyCase {
    const char* Name;
    int32_t Family;
};
inline constexpr TFamilyCase kFamilies[] = {{"IPv4", AF_INET}, {"IPv6", AF_INET6}};

} // namespace Orvo::Win
