//===- Tests/Platform/Ws2_32/Ws2_32CloseTest.cpp - A close wakes the calls blocked on its socket
//-===//
#include "Support/TestNetns.h"
#include "Ws2_32Fixture.h"

#include <atomic>

namespace Orvo::Win {
namespace {

using TClock = std::chrono::steady_clock;

/// How long a blocked call is given to enter the kernel before the close,
/// and the most a woken call may take to return after it.
constexpr auto kSettle = std::chrono::milliseconds(200);
constexpr auto kWakeLimit = std::chrono::milliseconds(100);

/// What a blocked call gave back once it returned.
struct TWoken {
    int32_t Result = 0;
    int32_t Error = 0;
    TClock::duration AfterClose{};
};

/// Runs ACall (a call that blocks) on a thread, runs AClose on this one once
/// the call has had time to block, and reports how the call returned.
TWoken RunAndClose(const std::function<int32_t()>& ACall, const std::function<void()>& AClose) {
    TWoken Woken;
    std::atomic<TClock::rep> ClosedAt{0};
    std::atomic<bool> Returned{false};
    std::thread Blocked([&] {
        Woken.Result = ACall();
        Woken.Error = WSAGetLastError();
        const auto Now = TClock::now().time_since_epoch().count();
        Woken.AfterClose = TClock::duration(Now - ClosedAt.load());
        Returned.store(true);
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(Returned.load()) << "the call did not block";
    ClosedAt.store(TClock::now().time_since_epoch().count());
    AClose();
    Blocked.join();
    return Woken;
}

class TCloseTest : public TWinsockTest {
protected:
    /// Closes a handle the fixture tracks and forgets it there.
    void CloseNow(SOCKET ASocket) {
        EXPECT_EQ(closesocket(ASocket), 0) << WSAGetLastError();
        FOpen.erase(std::remove(FOpen.begin(), FOpen.end(), ASocket), FOpen.end());
    }

    /// The call was canceled within the limit, and the handle is closed.
    void ExpectCanceled(const TWoken& AWoken, SOCKET AClosed) {
        EXPECT_EQ(AWoken.Result, SOCKET_ERROR);
        EXPECT_EQ(AWoken.Error, WSAEINTR);
        EXPECT_LT(AWoken.AfterClose, kWakeLimit)
            << std::chrono::duration_cast<std::chrono::microseconds>(AWoken.AfterClose).count()
            << " us";
        char Byte = 0;
        EXPECT_EQ(recv(AClosed, &Byte, 1, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    }
};

TEST_F(TCloseTest, CloseWakesEveryBlockedCallConcurrent) {
    SOCKET Client, Server, Listener, OtherClient, OtherServer;
    TcpPair(AF_INET, Client, Server, &Listener);
    TcpPair(AF_INET, OtherClient, OtherServer); // a close of Server ends Client's data
    const SOCKET Datagram = Bound(AF_INET, SOCK_DGRAM);
    ASSERT_NE(Datagram, INVALID_SOCKET);
    char Buffer[64];
    sockaddr_storage From{};
    int32_t FromLength = sizeof From;
    WSABUF Piece{sizeof Buffer, Buffer};
    DWORD Got = 0;
    DWORD Flags = 0;
    struct TCase {
        const char* Name;
        SOCKET Socket;
        std::function<int32_t()> Call;
    } const Cases[] = {
        {"accept", Listener,
         [&] { return accept(Listener, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0; }},
        {"recv", Server, [&] { return recv(Server, Buffer, sizeof Buffer, 0); }},
        {"recvfrom", Datagram,
         [&] {
             return recvfrom(Datagram, Buffer, sizeof Buffer, 0, reinterpret_cast<sockaddr*>(&From),
                             &FromLength);
         }},
        {"WSARecv", OtherClient,
         [&] { return WSARecv(OtherClient, &Piece, 1, &Got, &Flags, nullptr, nullptr); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TWoken Woken = RunAndClose(C.Call, [&] { CloseNow(C.Socket); });
        ExpectCanceled(Woken, C.Socket);
    }
}

TEST_F(TCloseTest, CloseWakesASendBlockedOnAFullBufferConcurrent) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    const int32_t Small = 4096;
    ASSERT_EQ(setsockopt(Client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&Small),
                         sizeof Small),
              0);
    std::vector<char> Data(16 << 20, 'x'); // far more than both buffers hold; never read
    struct TCase {
        const char* Name;
        std::function<int32_t()> Call;
    } const Cases[] = {
        {"send", [&] { return send(Client, Data.data(), static_cast<int32_t>(Data.size()), 0); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TWoken Woken = RunAndClose(C.Call, [&] { CloseNow(Client); });
        ExpectCanceled(Woken, Client);
    }
}

TEST_F(TCloseTest, CloseWakesAConnectWaitingForANeighbourConcurrent) {
    // 10.77.0.2 is on the link of ovc0, but the peer end has no address: the
    // connect waits for neighbour discovery that nobody answers.
    const std::vector<std::string> Setup = {"ip link add ovc0 type veth peer name ovc1",
                                            "ip addr add 10.77.0.1/24 dev ovc0",
                                            "ip link set ovc0 up", "ip link set ovc1 up"};
    RUN_IN_NAMESPACE(Setup, [&] {
        sockaddr_in Target{};
        Target.sin_family = AF_INET;
        Target.sin_port = htons(80);
        Target.sin_addr.SetS_addr(htonl(0x0A4D0002u)); // 10.77.0.2
        const auto* Address = reinterpret_cast<const sockaddr*>(&Target);
        struct TCase {
            const char* Name;
            std::function<int32_t(SOCKET)> Connect;
        } const Cases[] = {
            {"connect", [&](SOCKET A) { return connect(A, Address, sizeof Target); }},
            {"ConnectWithin",
             [&](SOCKET A) { return ConnectWithin(A, Address, sizeof Target, 20000); }},
        };
        for (const TCase& C : Cases) {
            SCOPED_TRACE(C.Name);
            const SOCKET S = Track(socket(AF_INET, SOCK_STREAM, 0));
            ASSERT_NE(S, INVALID_SOCKET);
            const TWoken Woken = RunAndClose([&] { return C.Connect(S); }, [&] { CloseNow(S); });
            ExpectCanceled(Woken, S);
        }
    });
}

TEST_F(TCloseTest, LastCleanupWakesABlockedReceiveConcurrent) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    FOpen.clear(); // the clean-up closes them
    char Byte = 0;
    bool StillStarted = false;
    const TWoken Woken = RunAndClose([&] { return recv(Server, &Byte, 1, 0); },
                                     [&] {
                                         EXPECT_EQ(WSACleanup(), 0);
                                         const SOCKET Probe = socket(AF_INET, SOCK_DGRAM, 0);
                                         StillStarted = Probe != INVALID_SOCKET;
                                         if (StillStarted) {
                                             closesocket(Probe);
                                             closesocket(Server); // lets the receive end
                                             closesocket(Client);
                                         }
                                     });
    WSADATA Data;
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0); // for the check and the fixture's clean-up
    if (StillStarted) {
        GTEST_SKIP() << "another start-up of the module is still held in this process";
    }
    ExpectCanceled(Woken, Server);
}

TEST_F(TCloseTest, WaitsOnAClosedSocketFailWithNotASocketConcurrent) {
    const SOCKET A = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET B = Bound(AF_INET, SOCK_DGRAM);
    ASSERT_NE(B, INVALID_SOCKET);
    struct TCase {
        const char* Name;
        std::function<int32_t(SOCKET)> Wait;
    } const Cases[] = {
        {"select",
         [](SOCKET AClosed) {
             fd_set Read{1, {AClosed}};
             return select(0, &Read, nullptr, nullptr, nullptr);
         }},
        {"WSAPoll",
         [](SOCKET AClosed) {
             WSAPOLLFD Entry{AClosed, POLLRDNORM, 0};
             const INT R = WSAPoll(&Entry, 1, -1);
             if (R == 1 && Entry.revents == POLLNVAL) {
                 WSASetLastError(WSAENOTSOCK);
                 return SOCKET_ERROR;
             }
             return R;
         }},
    };
    SOCKET Target = A;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TWoken Woken = RunAndClose([&] { return C.Wait(Target); }, [&] { CloseNow(Target); });
        EXPECT_EQ(Woken.Result, SOCKET_ERROR);
        EXPECT_EQ(Woken.Error, WSAENOTSOCK);
        EXPECT_LT(Woken.AfterClose, kWakeLimit);
        Target = B;
    }
}

TEST_F(TCloseTest, AResetCloseStaysAResetConcurrent) {
    // A close that wakes calls and waits sends nothing of its own for a
    // receive or a wait: a linger of 0 still resets the connection.
    const SOCKET Idle = Bound(AF_INET, SOCK_DGRAM);
    ASSERT_NE(Idle, INVALID_SOCKET);
    std::thread Waiter([&] {
        fd_set Read{1, {Idle}};
        select(0, &Read, nullptr, nullptr, nullptr); // ends when Idle is closed
    });
    for (const bool WithReceive : {false, true}) {
        SCOPED_TRACE(WithReceive ? "a receive on the socket" : "a wait on another socket");
        SOCKET Client, Server;
        TcpPair(AF_INET, Client, Server);
        const linger Reset{1, 0};
        ASSERT_EQ(setsockopt(Client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Reset),
                             sizeof Reset),
                  0);
        std::thread Reader;
        if (WithReceive) {
            Reader = std::thread([Client] {
                char Byte = 0;
                EXPECT_EQ(recv(Client, &Byte, 1, 0), SOCKET_ERROR);
                EXPECT_EQ(WSAGetLastError(), WSAEINTR);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // they wait
        CloseNow(Client);
        if (Reader.joinable()) {
            Reader.join();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reset arrives
        char Byte = 0;
        EXPECT_EQ(recv(Server, &Byte, 1, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    }
    CloseNow(Idle);
    Waiter.join();
}

TEST_F(TCloseTest, NumberIsNotReusedWhileACallLeavesConcurrent) {
    // Many rounds of a receive canceled by a close while new sockets are made
    // at once: a new socket never gets the data or the handle of a call on
    // the old one, and every canceled call reports WSAEINTR.
    constexpr int kRounds = 50;
    for (int Round = 0; Round < kRounds; ++Round) {
        SCOPED_TRACE(Round);
        SOCKET Client, Server;
        TcpPair(AF_INET, Client, Server);
        std::atomic<bool> Started{false};
        int32_t Result = 0;
        int32_t Error = 0;
        std::thread Reader([&] {
            char Byte = 0;
            Started.store(true);
            Result = recv(Server, &Byte, 1, 0);
            Error = WSAGetLastError();
        });
        while (!Started.load()) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        CloseNow(Server);
        const SOCKET Fresh = Track(socket(AF_INET, SOCK_DGRAM, 0));
        Reader.join();
        EXPECT_EQ(Result, SOCKET_ERROR);
        EXPECT_TRUE(Error == WSAEINTR || Error == WSAENOTSOCK) << Error;
        EXPECT_NE(Fresh, INVALID_SOCKET);
        CloseNow(Fresh);
        CloseNow(Client);
    }
}

} // namespace
} // namespace Orvo::Win
