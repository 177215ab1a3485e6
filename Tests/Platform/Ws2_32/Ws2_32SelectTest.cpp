//===- Tests/Platform/Ws2_32/Ws2_32SelectTest.cpp - select and WSAPoll
//--------------------------===//
#include "Ws2_32Fixture.h"

namespace Orvo::Win {
namespace {

// Checks how select and WSAPoll answer for loopback sockets: which handles are reported, what the
// caller's sets or entries hold afterwards, and which error a refused call leaves. Data for a read
// case is sent before the wait, so the ready handle is known in advance. select writes its answer
// over its input sets, so a set has to be filled again before the next call, while WSAPoll answers
// in the revents of each entry.
TEST_F(TWinsockTest, SelectRewritesSetsToReadyHandlesInOrder) {
    const SOCKET A = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET B = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET C = Bound(AF_INET, SOCK_DGRAM);
    TAddress ToA = LocalOf(A);
    TAddress ToC = LocalOf(C);
    ASSERT_EQ(sendto(B, "1", 1, 0, ToA.Get(), ToA.Length), 1);
    ASSERT_EQ(sendto(B, "2", 1, 0, ToC.Get(), ToC.Length), 1);
    // The 3 expected below is two readable handles, A and C, plus B as writable. B got no datagram
    // and must vanish from Read.
    fd_set Read{3, {A, B, C}};
    fd_set Write{1, {B}};
    timeval Wait{2, 0};
    // Wait until both datagrams are in; the loopback delivers them at once.
    ASSERT_EQ(select(0, &Read, &Write, nullptr, &Wait), 3);
    ASSERT_EQ(Read.fd_count, 2u);
    EXPECT_EQ(Read.fd_array[0], A);
    EXPECT_EQ(Read.fd_array[1], C);
    EXPECT_EQ(Write.fd_count, 1u);
    EXPECT_TRUE(__WSAFDIsSet(C, &Read));
    EXPECT_FALSE(__WSAFDIsSet(B, &Read));

    // A time-out empties the sets.
    fd_set Idle{1, {B}};
    timeval Short{0, 20000};
    EXPECT_EQ(select(0, &Idle, nullptr, nullptr, &Short), 0);
    EXPECT_EQ(Idle.fd_count, 0u);

    // A null time-out waits without limit; here a handle is ready already.
    fd_set Ready{1, {A}};
    EXPECT_EQ(select(0, &Ready, nullptr, nullptr, nullptr), 1);
}

TEST_F(TWinsockTest, SelectRejectsBadSetsAndLeavesThemAlone) {
    const SOCKET A = Bound(AF_INET, SOCK_DGRAM);
    fd_set Empty{0, {}};
    timeval Zero{0, 0};
    EXPECT_EQ(select(0, &Empty, nullptr, nullptr, &Zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &Zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    // The count alone must cause the refusal: it is one above the capacity, while the handle
    // filled in is a valid socket.
    fd_set TooMany{kFdSetCapacity + 1, {A}};
    EXPECT_EQ(select(0, &TooMany, nullptr, nullptr, &Zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    const SOCKET Gone = socket(AF_INET, SOCK_DGRAM, 0);
    closesocket(Gone);
    // A closed handle next to a good one fails the whole call, and the set is not cut down to the
    // good one.
    fd_set WithClosed{2, {A, Gone}};
    EXPECT_EQ(select(0, nullptr, &WithClosed, nullptr, &Zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(WithClosed.fd_count, 2u);
    timeval Negative{-1, 0};
    fd_set One{1, {A}};
    EXPECT_EQ(select(0, &One, nullptr, nullptr, &Negative), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(TWinsockTest, WSAPollReportsWindowsEvents) {
    const SOCKET A = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET B = Bound(AF_INET, SOCK_DGRAM);
    TAddress ToA = LocalOf(A);
    ASSERT_EQ(sendto(B, "1", 1, 0, ToA.Get(), ToA.Length), 1);
    // revents starts at -1, so a 0 afterwards shows that WSAPoll wrote it, even for the entry it
    // skips.
    WSAPOLLFD Fds[3] = {{A, POLLRDNORM, -1}, {INVALID_SOCKET, POLLRDNORM, -1}, {B, POLLIN, -1}};
    ASSERT_EQ(WSAPoll(Fds, 3, 2000), 1);
    EXPECT_EQ(Fds[0].revents, POLLRDNORM);
    EXPECT_EQ(Fds[1].revents, 0); // skipped
    EXPECT_EQ(Fds[2].revents, 0);
    WSAPOLLFD Bad{A, POLLPRI, 0};
    EXPECT_EQ(WSAPoll(&Bad, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WSAPoll(Fds, 0, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    ASSERT_EQ(shutdown(Client, SD_SEND), 0);
    WSAPOLLFD Closed{Server, POLLRDNORM, 0};
    ASSERT_EQ(WSAPoll(&Closed, 1, 2000), 1);
    EXPECT_TRUE(Closed.revents & POLLHUP);
}

} // namespace
} // namespace Orvo::Win
