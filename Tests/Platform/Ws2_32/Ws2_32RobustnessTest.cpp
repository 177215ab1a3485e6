//===- Tests/Platform/Ws2_32/Ws2_32RobustnessTest.cpp - Signals, handles that are not sockets,
//clean-up, the descriptor limit ---===//
#include "Ws2_32Fixture.h"

namespace Orvo::Win {
namespace {

// Uses the steady clock, so a change of the system time cannot distort a measurement. Part
// milliseconds are cut off: 299.9 ms gives 299.
int64_t MsSince(std::chrono::steady_clock::time_point AStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 AStart)
        .count();
}

TEST_F(TWinsockTest, TimeOutsBoundTheWholeCallUnderSignals) {
    // A signal every 20 ms for 1.5 s: each blocking call must still end with
    // its 300 ms time-out, not restart it after every signal.
    struct TCase {
        const char* Name;
        int32_t Option;
        // Besides being the expected code, this selects the socket under test: WSAEWOULDBLOCK
        // marks the accept row and makes the listener the subject.
        int32_t ExpectedError;
    } const Cases[] = {{"receive", SO_RCVTIMEO, WSAETIMEDOUT},
                       {"send to a peer that reads nothing", SO_SNDTIMEO, WSAETIMEDOUT},
                       {"accept", SO_RCVTIMEO, WSAEWOULDBLOCK}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SOCKET Client, Server, Listener;
        // TcpPair has already accepted its one connection, so the listener's queue is empty and a
        // further accept has to wait.
        TcpPair(AF_INET, Client, Server, &Listener);
        const SOCKET Subject = C.ExpectedError == WSAEWOULDBLOCK ? Listener : Server;
        const DWORD Ms = 300;
        ASSERT_EQ(setsockopt(Subject, SOL_SOCKET, C.Option, reinterpret_cast<const char*>(&Ms), 4),
                  0);
        const int32_t Small = 4096; // both ends: the 4 MiB cannot fit in the buffers
        setsockopt(Subject, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&Small), 4);
        setsockopt(Client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&Small), 4);
        std::vector<char> Buffer(1 << 22, 'x');
        // Started after the set-up, so the signals fall on the call under test and not on the
        // connect and accept that prepare it.
        H::StartSignals(20, 1500);
        const auto Start = std::chrono::steady_clock::now();
        int32_t Result = 0;
        if (C.Option == SO_SNDTIMEO) {
            Result = send(Subject, Buffer.data(), static_cast<int32_t>(Buffer.size()), 0);
        } else if (Subject == Listener) {
            Result = accept(Listener, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0;
        } else {
            Result = recv(Subject, Buffer.data(), 16, 0);
        }
        // Read at once, before the helper and the checks below can change the last error.
        const int32_t Error = WSAGetLastError();
        const int64_t Took = MsSince(Start);
        H::StopSignals();
        // The lower bound allows for a slightly early 300 ms time-out. The upper bound exposes a
        // restarted one: with signals until 1500 ms, a wait begun afresh after each would end near
        // 1800 ms, well past 1000.
        EXPECT_GE(Took, 250);
        EXPECT_LT(Took, 1000);
        // A timed-out send has two valid results: the number of bytes already queued, which must
        // be less than the full 4 MiB, or SOCKET_ERROR with the time-out code if none were.
        if (C.Option == SO_SNDTIMEO && Result > 0) {
            EXPECT_LT(Result, static_cast<int32_t>(Buffer.size())); // a part went out in time
        } else {
            EXPECT_EQ(Result, SOCKET_ERROR);
            EXPECT_EQ(Error, C.ExpectedError);
        }
    }
}

TEST_F(TWinsockTest, WaitAllReceiveGoesOnAfterSignalsConcurrent) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    // 65536 bytes in pieces of 4096 make 16 sends. With 8 ms before each, the receive lasts at
    // least about 128 ms and is hit by many 5 ms signals.
    constexpr int32_t kTotal = 65536;
    constexpr int32_t kPiece = 4096;
    std::vector<char> Out(kTotal);
    for (int32_t I = 0; I < kTotal; ++I) {
        // The I / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 3329, which is 1 after the cast. Lost or swapped pieces therefore show up in
        // the comparison.
        Out[static_cast<size_t>(I)] = static_cast<char>(I * 13 + I / 256);
    }
    // Sends from a second thread because the receive blocks this one. The sleep comes before each
    // send, so the data arrives in parts.
    std::thread Sender([&] {
        for (int32_t Done = 0; Done < kTotal; Done += kPiece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            send(Client, Out.data() + Done, kPiece, 0);
        }
    });
    std::vector<char> In(kTotal);
    H::StartSignals(5, 2000);
    WSASetLastError(0);
    const int32_t Got = recv(Server, In.data(), kTotal, MSG_WAITALL);
    H::StopSignals();
    // The thread uses Out and Client by reference, so it is joined before Client is used again
    // below.
    Sender.join();
    EXPECT_EQ(Got, kTotal) << WSAGetLastError();
    EXPECT_TRUE(In == Out);
    // The end of the data still ends a MSG_WAITALL receive early.
    ASSERT_EQ(send(Client, "tail", 4, 0), 4);
    // Ends the stream after 4 bytes. Without it the connection would stay open and the receive
    // below would go on waiting for 65536.
    ASSERT_EQ(shutdown(Client, SD_SEND), 0);
    EXPECT_EQ(recv(Server, In.data(), kTotal, MSG_WAITALL), 4);
}

TEST_F(TWinsockTest, HandlesThatAreNotSocketsAreRefusedUntouched) {
    int WriteEnd = -1;
    const int ReadEnd = H::MakePipe(WriteEnd);
    ASSERT_GE(ReadEnd, 0);
    // Socket handles here are descriptor numbers, so the pipe's read end can be passed off as a
    // SOCKET.
    const SOCKET Pipe = static_cast<SOCKET>(ReadEnd);
    u_long On = 1;
    u_long Count = 0;
    DWORD Returned = 0;
    char Byte = 0;
    int32_t Value = 0;
    int32_t Length = sizeof Value;
    struct TCase {
        const char* Name;
        std::function<int32_t()> Call;
    } const Cases[] = {
        {"ioctlsocket FIONBIO", [&] { return ioctlsocket(Pipe, FIONBIO, &On); }},
        {"ioctlsocket FIONREAD", [&] { return ioctlsocket(Pipe, FIONREAD, &Count); }},
        {"WSAIoctl FIONBIO",
         [&] {
             return WSAIoctl(Pipe, FIONBIO, &On, sizeof On, nullptr, 0, &Returned, nullptr,
                             nullptr);
         }},
        {"select",
         [&] {
             fd_set Set{1, {Pipe}};
             const timeval Zero{0, 0};
             return select(0, &Set, nullptr, nullptr, &Zero);
         }},
        {"getsockopt",
         [&] {
             return getsockopt(Pipe, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&Value), &Length);
         }},
        {"recv", [&] { return recv(Pipe, &Byte, 1, 0); }},
        {"send", [&] { return send(Pipe, "x", 1, 0); }},
        {"shutdown", [&] { return shutdown(Pipe, SD_BOTH); }},
        {"closesocket", [&] { return closesocket(Pipe); }},
    };
    // Written before the calls so that a receive which wrongly reached the pipe would have
    // something to take; the count read back at the end would then be short.
    ASSERT_EQ(H::WriteDescriptor(WriteEnd, "ab", 2), 2);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Cleared for each row, so a WSAENOTSOCK left by the previous row cannot satisfy the
        // check.
        WSASetLastError(0);
        EXPECT_EQ(C.Call(), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    }
    // The closesocket row must not have closed the pipe, nor the two FIONBIO rows have changed its
    // blocking mode.
    EXPECT_TRUE(H::IsOpenDescriptor(ReadEnd));
    EXPECT_FALSE(H::IsNonBlockingDescriptor(ReadEnd));
    // WSAPoll answers differently from the calls above: it succeeds, counts the entry and marks it
    // POLLNVAL.
    WSAPOLLFD Entry{Pipe, POLLRDNORM, 0};
    EXPECT_EQ(WSAPoll(&Entry, 1, 0), 1);
    EXPECT_EQ(Entry.revents, POLLNVAL);
    char Back[2] = {};
    EXPECT_EQ(H::ReadDescriptor(ReadEnd, Back, 2), 2); // the data was not read by recv
    H::CloseFile(ReadEnd);
    H::CloseFile(WriteEnd);
}

TEST_F(TWinsockTest, LastCleanupClosesTheSocketsLeftOpen) {
    const SOCKET Left = socket(AF_INET, SOCK_DGRAM, 0); // never closed by the test
    ASSERT_NE(Left, INVALID_SOCKET);
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    // TcpPair tracked its listener and both ends. Forgetting them keeps TearDown from closing
    // numbers that the clean-up below has already released.
    FOpen.clear(); // left open on purpose
    // A clean-up that is not the last one leaves them alone.
    WSADATA Data;
    // The start-up count goes from the fixture's 1 to 2 and back to 1, so the sockets must survive
    // this clean-up.
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    ASSERT_EQ(WSACleanup(), 0);
    EXPECT_TRUE(H::IsOpenDescriptor(static_cast<int>(Left)));
    // Takes the count to 0 unless other code in the process holds a start-up. The socket call
    // below tells the two apart, since it must fail once the library is shut down.
    ASSERT_EQ(WSACleanup(), 0);
    if (socket(AF_INET, SOCK_DGRAM, 0) != INVALID_SOCKET) {
        GTEST_SKIP() << "another start-up of the module is still held in this process";
    }
    for (const SOCKET S : {Left, Client, Server}) {
        EXPECT_FALSE(H::IsOpenDescriptor(static_cast<int>(S))) << S;
    }
    // Also needed by the receive below, which would otherwise fail for want of a start-up and not
    // because the handle is closed.
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0); // for the fixture's clean-up
    char Byte = 0;
    EXPECT_EQ(recv(Left, &Byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(TWinsockTest, EventMonitorBacksOffAndReportsAFailingPollConcurrent) {
    // More selected sockets than the descriptor limit lets poll take: every
    // pass of the monitor fails.
    constexpr int kSockets = 40;
    const WSAEVENT E = WSACreateEvent();
    std::vector<SOCKET> Selected;
    for (int I = 0; I < kSockets; ++I) {
        const SOCKET S = Bound(AF_INET, SOCK_DGRAM);
        ASSERT_NE(S, INVALID_SOCKET);
        ASSERT_EQ(WSAEventSelect(S, E, FD_READ), 0);
        Selected.push_back(S);
    }
    // No data has been sent, so the event must still be unset. This shows that the later signal
    // comes from the failing poll.
    ASSERT_EQ(WSAWaitForMultipleEvents(1, &E, kFalse, 200, kFalse), WSA_WAIT_TIMEOUT);
    // Lowers the limit to 20 with 40 sockets selected. Descriptors that are already open stay
    // open.
    if (!H::LowerDescriptorLimit(kSockets / 2)) {
        GTEST_SKIP() << "the descriptor limit cannot be lowered";
    }
    char Byte = 0;
    // WSAEventSelect has made the socket non-blocking, so this returns at once although no data is
    // waiting.
    recv(Selected[0], &Byte, 1, 0); // wakes the monitor
    // Results are kept in variables and checked after the limit is restored, because an assertion
    // that fails here would leave the test with the limit still lowered.
    const DWORD Waited = WSAWaitForMultipleEvents(1, &E, kFalse, 2000, kFalse);
    WSANETWORKEVENTS Got{};
    const int32_t Enumerated = WSAEnumNetworkEvents(Selected[0], E, &Got);
    // The failure keeps coming back while callers re-enable their events; the
    // monitor must wait between passes instead of spinning.
    const int64_t CpuBefore = H::ProcessCpuMs();
    const auto Start = std::chrono::steady_clock::now();
    // About 8 rounds of 40 receives in 400 ms. A monitor that spins would burn CPU time for most
    // of that period, well over the 150 ms allowed below.
    while (MsSince(Start) < 400) {
        for (const SOCKET S : Selected) {
            recv(S, &Byte, 1, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int64_t CpuUsed = H::ProcessCpuMs() - CpuBefore;
    H::RestoreDescriptorLimit();
    EXPECT_EQ(Waited, WSA_WAIT_EVENT_0);
    EXPECT_EQ(Enumerated, 0);
    EXPECT_EQ(Got.lNetworkEvents, FD_READ);
    // No data came, so FD_READ is reported with an error code that carries the poll failure.
    EXPECT_NE(Got.iErrorCode[FD_READ_BIT], 0);
    EXPECT_LT(CpuUsed, 150);
    for (const SOCKET S : Selected) {
        // A zero event and mask cancel the selection, so no socket still refers to E when it is
        // closed.
        WSAEventSelect(S, 0, 0);
    }
    WSACloseEvent(E);
}

TEST_F(TWinsockTest, AcceptExNeedsNoSpareDescriptor) {
    SOCKET Client = INVALID_SOCKET;
    const SOCKET Listener = ListenerWithPendingConnection(Client);
    const SOCKET Accepting = Track(socket(AF_INET, SOCK_STREAM, 0));
    // AcceptEx wants 16 bytes more than the address for each of the two address areas: 16 + 16 =
    // 32 bytes, so Out holds 64.
    constexpr DWORD kArea = sizeof(sockaddr_in) + 16;
    uint8_t Out[2 * kArea] = {};
    DWORD Got = 0;
    // The descriptors are restored on this path too, since GTEST_SKIP returns at once.
    if (!H::ExhaustDescriptors()) {
        H::RestoreDescriptors();
        GTEST_SKIP() << "the descriptor table cannot be filled";
    }
    // A receive length of 0 completes the call on the connection alone; Client sends nothing, so
    // waiting for data would not end.
    const BOOL Accepted = AcceptEx(Listener, Accepting, Out, 0, kArea, kArea, &Got, nullptr);
    // Saved before the descriptors are restored, which could change the last error.
    const int32_t Error = WSAGetLastError();
    H::RestoreDescriptors();
    ASSERT_EQ(Accepted, kTrue) << Error;
    EXPECT_EQ(send(Accepting, "back", 4, 0), 4);
    char Buffer[8] = {};
    EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 4);
    EXPECT_STREQ(Buffer, "back");
}

TEST_F(TWinsockTest, SocketRenewalThatCannotBeMadeKeepsTheConnection) {
    struct TCase {
        const char* Name;
        std::function<BOOL(SOCKET)> Renew;
    } const Cases[] = {
        {"DisconnectEx", [](SOCKET S) { return DisconnectEx(S, nullptr, TF_REUSE_SOCKET, 0); }},
        {"TransmitFile",
         [](SOCKET S) {
             // With no file and no buffers there is nothing to send, which leaves just the
             // disconnect and the renewal.
             return TransmitFile(S, 0, 0, 0, nullptr, nullptr, TF_DISCONNECT | TF_REUSE_SOCKET);
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SOCKET Client, Server;
        TcpPair(AF_INET, Client, Server);
        if (!H::ExhaustDescriptors()) {
            H::RestoreDescriptors();
            GTEST_SKIP() << "the descriptor table cannot be filled";
        }
        // The renewal needs a free descriptor and finds none. It has to fail before it shuts
        // anything down, or the exchange below breaks.
        const BOOL Renewed = C.Renew(Client);
        const int32_t Error = WSAGetLastError();
        H::RestoreDescriptors();
        EXPECT_EQ(Renewed, kFalse);
        EXPECT_EQ(Error, WSAEMFILE);
        // Nothing was shut down: the connection carries data both ways.
        ASSERT_EQ(send(Client, "ping", 4, 0), 4);
        char Buffer[8] = {};
        EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 4);
        ASSERT_EQ(send(Server, "pong", 4, 0), 4);
        EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 4);
        // With a spare descriptor the renewal works and gives a fresh socket.
        EXPECT_EQ(C.Renew(Client), kTrue) << WSAGetLastError();
        // Server reads 0, the end of the stream, because the renewal disconnected Client.
        EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 0);
        TAddress Peer;
        Peer.Length = sizeof Peer.Storage;
        // The same handle now has no peer, which shows that it stands for an unconnected socket.
        EXPECT_EQ(getpeername(Client, Peer.Get(), &Peer.Length), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    }
}

} // namespace
} // namespace Orvo::Win
