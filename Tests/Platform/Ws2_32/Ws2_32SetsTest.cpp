//===- Tests/Platform/Ws2_32/Ws2_32SetsTest.cpp - The module's readiness sets ---===//
#include "Orvo/Platform/Ws2_32Sets.h"
#include "Ws2_32Fixture.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

namespace Orvo::Win {
namespace {

/// A readiness set closed when the object goes.
class TSocketSet {
public:
    // Creation can fail, for instance before WSAStartup. The object then holds INVALID_SOCKETSET,
    // and a test that cares checks Get() itself.
    TSocketSet() : FSet(OrvoCreateSocketSet()) {}
    ~TSocketSet() {
        if (FSet != INVALID_SOCKETSET) {
            OrvoCloseSocketSet(FSet);
        }
    }
    // Copying is off because two objects with the same handle would both close it.
    TSocketSet(const TSocketSet&) = delete;
    TSocketSet& operator=(const TSocketSet&) = delete;
    SOCKETSET Get() const { return FSet; }

private:
    SOCKETSET FSet;
};

/// The sockets one wait reports, with their parts.
std::vector<std::pair<SOCKET, u_long>> Waited(SOCKETSET ASet, DWORD ATimeout) {
    SOCKETSET_READY Ready[16];
    const int32_t N = OrvoSocketSetWait(ASet, Ready, 16, ATimeout);
    // After a failure N is negative, so the loop below does not run and the caller gets an empty
    // list along with the recorded failure.
    EXPECT_NE(N, SOCKET_ERROR) << WSAGetLastError();
    std::vector<std::pair<SOCKET, u_long>> Result;
    for (int32_t I = 0; I < N; ++I) {
        Result.emplace_back(SOCKET{Ready[I].Socket}, u_long{Ready[I].Part});
    }
    return Result;
}

TEST_F(TWinsockTest, SetsReportEachPartAsSelectDoes) {
    SOCKET Client, Server, Listener;
    TcpPair(AF_INET, Client, Server, &Listener);
    TSocketSet Reads, Writes;
    ASSERT_NE(Reads.Get(), INVALID_SOCKETSET);
    ASSERT_EQ(OrvoSocketSetAdd(Reads.Get(), Server, SOCKETSET_READ), 0);
    ASSERT_EQ(OrvoSocketSetAdd(Reads.Get(), Listener, SOCKETSET_READ), 0);
    ASSERT_EQ(OrvoSocketSetAdd(Writes.Get(), Client, SOCKETSET_WRITE), 0);
    // Nothing was sent and no connection waits in the listener, so with a time-out of 0 the
    // reading set is empty at once. A fresh connection can be written to straight away.
    EXPECT_TRUE(Waited(Reads.Get(), 0).empty());
    EXPECT_EQ(Waited(Writes.Get(), 0),
              (std::vector<std::pair<SOCKET, u_long>>{{Client, SOCKETSET_WRITE}}));

    ASSERT_EQ(send(Client, "x", 1, 0), 1);
    EXPECT_EQ(Waited(Reads.Get(), 1000),
              (std::vector<std::pair<SOCKET, u_long>>{{Server, SOCKETSET_READ}}));
    // Level-triggered: still ready until it is read.
    EXPECT_EQ(Waited(Reads.Get(), 0).size(), 1u);

    // A part changed: the server end is writable, not just readable.
    ASSERT_EQ(OrvoSocketSetChange(Reads.Get(), Server, SOCKETSET_WRITE), 0);
    // The byte is still unread, yet only the write part is reported: a change replaces the part
    // instead of adding to it.
    EXPECT_EQ(Waited(Reads.Get(), 0),
              (std::vector<std::pair<SOCKET, u_long>>{{Server, SOCKETSET_WRITE}}));

    // Both sets at once: only the one with a ready socket is marked.
    ASSERT_EQ(OrvoSocketSetRemove(Writes.Get(), Client), 0);
    // A listening socket is not reported as writable, so Writes has a member but cannot become
    // ready.
    ASSERT_EQ(OrvoSocketSetAdd(Writes.Get(), Listener, SOCKETSET_WRITE), 0);
    const SOCKETSET Both[2] = {Writes.Get(), Reads.Get()};
    u_long Mask = 0;
    EXPECT_EQ(OrvoSocketSetWaitAny(Both, 2, 1000, &Mask), 1);
    EXPECT_EQ(Mask, 2u);
}

TEST_F(TWinsockTest, ASetShowsAFailedConnectAsExceptNotWrite) {
    // Bound but not listening: the port is taken, so no other program can answer there, and a
    // connect to it is refused.
    const SOCKET Closed = Bound(AF_INET, SOCK_STREAM);
    TAddress Target = LocalOf(Closed);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    u_long On = 1;
    ASSERT_EQ(ioctlsocket(Client, static_cast<int32_t>(FIONBIO), &On), 0);
    // The last error counts only when connect failed. Any code but WSAEWOULDBLOCK means that no
    // connect is under way, so there is nothing left to watch.
    if (connect(Client, Target.Get(), Target.Length) == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
        GTEST_SKIP() << "the refusal came at once";
    }
    TSocketSet Writes, Excepts;
    // The same socket sits in two sets, one for each part, so each part's answer can be waited for
    // alone.
    ASSERT_EQ(OrvoSocketSetAdd(Writes.Get(), Client, SOCKETSET_WRITE), 0);
    ASSERT_EQ(OrvoSocketSetAdd(Excepts.Get(), Client, SOCKETSET_EXCEPT), 0);
    EXPECT_EQ(Waited(Excepts.Get(), 2000),
              (std::vector<std::pair<SOCKET, u_long>>{{Client, SOCKETSET_EXCEPT}}));
    // The whole time passes, and the wait does not spin on the error.
    const auto Start = std::chrono::steady_clock::now();
    const std::clock_t Cpu = std::clock();
    EXPECT_TRUE(Waited(Writes.Get(), 300).empty());
    // The bound is 10 ms below the 300 ms asked for, which leaves room for clock rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(290));
    // std::clock counts processor time, of which a sleeping wait uses next to nothing. The limit
    // is 100 ms, a third of the time waited.
    EXPECT_LT(std::clock() - Cpu, CLOCKS_PER_SEC / 10);
}

// Runs a table of bad calls against one set that holds Server for reading. A refused call must
// leave the set as it was, so the rows do not depend on each other, and the wait at the end
// confirms it.
TEST_F(TWinsockTest, SetCallsRefuseWhatTheyCannotTake) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    TSocketSet Set;
    const SOCKET Closed = socket(AF_INET, SOCK_STREAM, 0);
    // No socket may be opened between this close and the table, as it could be given the same
    // number and make the handle valid again.
    closesocket(Closed);
    SOCKETSET_READY Ready[1];
    ASSERT_EQ(OrvoSocketSetAdd(Set.Get(), Server, SOCKETSET_READ), 0);
    const struct {
        const char* Name;
        std::function<int32_t()> Call;
        int32_t Error;
    } Cases[] = {
        {"a closed handle", [&] { return OrvoSocketSetAdd(Set.Get(), Closed, SOCKETSET_READ); },
         WSAENOTSOCK},
        {"a handle no socket can have",
         [&] { return OrvoSocketSetAdd(Set.Get(), 0xFFFFFFF0u, SOCKETSET_READ); }, WSAENOTSOCK},
        {"a socket twice", [&] { return OrvoSocketSetAdd(Set.Get(), Server, SOCKETSET_READ); },
         WSAEINVAL},
        {"no such part", [&] { return OrvoSocketSetAdd(Set.Get(), Client, 3); }, WSAEINVAL},
        {"a change of a socket not in the set",
         [&] { return OrvoSocketSetChange(Set.Get(), Client, SOCKETSET_READ); }, WSAEINVAL},
        {"a removal of a socket not in the set",
         [&] { return OrvoSocketSetRemove(Set.Get(), Client); }, WSAEINVAL},
        {"no buffer", [&] { return OrvoSocketSetWait(Set.Get(), nullptr, 1, 0); }, WSAEFAULT},
        {"a buffer of 0", [&] { return OrvoSocketSetWait(Set.Get(), Ready, 0, 0); }, WSAEINVAL},
        {"no set", [&] { return OrvoSocketSetWait(INVALID_SOCKETSET, Ready, 1, 0); }, WSAEINVAL},
        {"no sets to wait on",
         [&] {
             // A valid mask and a count of 1 leave the null array as the only thing wrong.
             u_long Mask = 0;
             return OrvoSocketSetWaitAny(nullptr, 1, 0, &Mask);
         },
         WSAEFAULT},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Cleared so that the code checked below comes from this call and not from the row before.
        WSASetLastError(0);
        EXPECT_EQ(C.Call(), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), C.Error);
    }
    // Nothing failed changed the set.
    ASSERT_EQ(send(Client, "x", 1, 0), 1);
    EXPECT_EQ(Waited(Set.Get(), 1000).size(), 1u);
}

/// The result and error of one wait of the set.
std::pair<int32_t, int32_t> WaitResult(SOCKETSET ASet, DWORD ATimeout) {
    SOCKETSET_READY Ready[4];
    WSASetLastError(0);
    const int32_t N = OrvoSocketSetWait(ASet, Ready, 4, ATimeout);
    // The error is read only after a failure, so a wait that succeeds compares equal to {N, 0}
    // whatever code was left behind.
    return {N, N == SOCKET_ERROR ? WSAGetLastError() : 0};
}

// A socket closed while it is in sets fails every wait of each of them until
// it is removed; one removed before its close is not reported.
TEST_F(TWinsockTest, ASocketClosedInSetsFailsTheirWaitsUntilRemoved) {
    SOCKET Client, Server, OtherClient, OtherServer;
    TcpPair(AF_INET, Client, Server);
    TcpPair(AF_INET, OtherClient, OtherServer);
    TSocketSet First, Second;
    // Server goes into both sets under different parts, while OtherServer is taken out of Second
    // before its close. Afterwards First holds two closed sockets and Second holds one.
    ASSERT_EQ(OrvoSocketSetAdd(First.Get(), Server, SOCKETSET_READ), 0);
    ASSERT_EQ(OrvoSocketSetAdd(First.Get(), OtherServer, SOCKETSET_READ), 0);
    ASSERT_EQ(OrvoSocketSetAdd(Second.Get(), Server, SOCKETSET_WRITE), 0);
    ASSERT_EQ(OrvoSocketSetAdd(Second.Get(), OtherServer, SOCKETSET_READ), 0);
    ASSERT_EQ(OrvoSocketSetRemove(Second.Get(), OtherServer), 0);
    ASSERT_EQ(closesocket(Server), 0);
    ASSERT_EQ(closesocket(OtherServer), 0);
    const std::pair<int32_t, int32_t> Failed{SOCKET_ERROR, WSAENOTSOCK};
    // Two rounds show that the failure is not used up by being reported once.
    for (int32_t Again = 0; Again < 2; ++Again) {
        EXPECT_EQ(WaitResult(First.Get(), 0), Failed);
        EXPECT_EQ(WaitResult(Second.Get(), 0), Failed);
    }
    const SOCKETSET Both[2] = {First.Get(), Second.Get()};
    u_long Mask = 0;
    // WaitAny does not fail here: it counts a set with a closed socket as ready, so both bits are
    // set, 1 + 2 = 3. The error comes from the wait on the set itself.
    EXPECT_EQ(OrvoSocketSetWaitAny(Both, 2, 0, &Mask), 2);
    EXPECT_EQ(Mask, 3u);
    EXPECT_EQ(OrvoSocketSetChange(Second.Get(), Server, SOCKETSET_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(OrvoSocketSetAdd(Second.Get(), Server, SOCKETSET_READ), SOCKET_ERROR);

    // Removed, the closed socket no longer counts; the set waits again.
    ASSERT_EQ(OrvoSocketSetRemove(Second.Get(), Server), 0);
    EXPECT_EQ(WaitResult(Second.Get(), 50), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(OrvoSocketSetRemove(Second.Get(), Server), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WaitResult(First.Get(), 0), Failed); // its other closed socket is still in it
    ASSERT_EQ(OrvoSocketSetRemove(First.Get(), Server), 0);
    EXPECT_EQ(WaitResult(First.Get(), 0), Failed);
    ASSERT_EQ(OrvoSocketSetRemove(First.Get(), OtherServer), 0);
    EXPECT_EQ(WaitResult(First.Get(), 0), (std::pair<int32_t, int32_t>{0, 0}));
}

// A wait without a limit ends within 100 ms when another thread closes a
// socket of its set, whichever way it is closed.
TEST_F(TWinsockTest, ACloseEndsARunningSetWaitConcurrent) {
    const struct {
        const char* Name;
        std::function<void(SOCKET)> Close;
    } Closes[] = {
        {"closesocket", [](SOCKET S) { closesocket(S); }},
        {"the last WSACleanup",
         [](SOCKET) {
             // This takes the start-up count from one to zero, which closes the sockets still
             // open. TearDown later closes the same handles again and ignores the result.
             WSACleanup(); // the fixture's start-up, started again for its TearDown
             WSADATA Data;
             WSAStartup(0x0202, &Data);
         }},
    };
    for (const auto& C : Closes) {
        SCOPED_TRACE(C.Name);
        // A listening socket: the clean-up's close of a connection's other
        // end would make a connected one readable before its own close.
        SOCKET Client, Server, Listener;
        TcpPair(AF_INET, Client, Server, &Listener);
        TSocketSet Set;
        ASSERT_EQ(OrvoSocketSetAdd(Set.Get(), Listener, SOCKETSET_READ), 0);
        std::pair<int32_t, int32_t> Result;
        std::chrono::steady_clock::time_point Returned;
        // Result and Returned are written by this thread alone and read after the join, so they
        // need no lock.
        std::thread Waiter([&] {
            Result = WaitResult(Set.Get(), INFINITE);
            Returned = std::chrono::steady_clock::now();
        });
        // Gives the waiter time to enter the wait, so that the close meets a running one.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Taken before the close, so the 100 ms cover the close itself as well as the wake-up.
        const auto Closed = std::chrono::steady_clock::now();
        C.Close(Listener);
        Waiter.join();
        EXPECT_EQ(Result, (std::pair<int32_t, int32_t>{SOCKET_ERROR, WSAENOTSOCK}));
        EXPECT_LT(Returned - Closed, std::chrono::milliseconds(100));
    }
}

// A plain TEST, because the fixture would already have started the library. The first call must
// find no start-up held in the process.
TEST(TWinsockSets, NeedWindowsSocketsStartedButToBeClosed) {
    EXPECT_EQ(OrvoCreateSocketSet(), INVALID_SOCKETSET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA Data;
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    const SOCKETSET Set = OrvoCreateSocketSet();
    ASSERT_NE(Set, INVALID_SOCKETSET);
    ASSERT_EQ(WSACleanup(), 0);
    // Closing has to work after the last clean-up, so that an owner that goes later can still give
    // its set back.
    EXPECT_EQ(OrvoCloseSocketSet(Set), 0);
}

} // namespace
} // namespace Orvo::Win
