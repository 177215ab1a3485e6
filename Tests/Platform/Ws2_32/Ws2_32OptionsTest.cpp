//===- Tests/Platform/Ws2_32/Ws2_32OptionsTest.cpp - Options and controls
//-----------------------===//
#include "Ws2_32Fixture.h"

namespace Orvo::Win {
namespace {

// Rows run in order on one TCP socket, and that order matters. The first row turns SO_REUSEADDR on
// and the last sets SO_EXCLUSIVEADDRUSE, so the read after the loop can show that the second
// option cleared the first. A row added after the last one must not touch either option.
TEST_F(TWinsockTest, OptionsUseWindowsLevelsNamesAndUnits) {
    const SOCKET T = Track(socket(AF_INET, SOCK_STREAM, 0));
    struct TCase {
        const char* Name;
        int32_t Level;
        int32_t Option;
        int32_t Value;
        int32_t Expected; // as read back
    } const Cases[] = {
        {"SO_REUSEADDR", SOL_SOCKET, SO_REUSEADDR, 1, 1},
        {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1, 1},
        {"SO_BROADCAST", SOL_SOCKET, SO_BROADCAST, 0, 0},
        {"SO_RCVTIMEO in ms", SOL_SOCKET, SO_RCVTIMEO, 1500, 1500},
        // Whole seconds and halves: the kernel keeps time-outs in clock ticks.
        {"SO_SNDTIMEO in ms", SOL_SOCKET, SO_SNDTIMEO, 2000, 2000},
        {"SO_SNDBUF as set", SOL_SOCKET, SO_SNDBUF, 65536, 65536},
        {"SO_RCVBUF as set", SOL_SOCKET, SO_RCVBUF, 32768, 32768},
        {"TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, 1, 1},
        {"TCP_KEEPALIVE seconds", IPPROTO_TCP, TCP_KEEPALIVE, 42, 42},
        {"IP_TTL", IPPROTO_IP, IP_TTL, 33, 33},
        {"SO_EXCLUSIVEADDRUSE clears SO_REUSEADDR", SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_EQ(setsockopt(T, C.Level, C.Option, reinterpret_cast<const char*>(&C.Value), 4), 0)
            << WSAGetLastError();
        // Starts at -1, which no row expects, so a getsockopt that returns 0 without writing a
        // value still fails the comparison.
        int32_t Got = -1;
        int32_t Length = 4;
        ASSERT_EQ(getsockopt(T, C.Level, C.Option, reinterpret_cast<char*>(&Got), &Length), 0);
        EXPECT_EQ(Got, C.Expected);
        EXPECT_EQ(Length, 4);
    }
    // The result of this getsockopt is not checked. A call that writes nothing leaves -1 here, and
    // the comparison with 0 catches it.
    int32_t Reuse = -1;
    int32_t Length = 4;
    getsockopt(T, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&Reuse), &Length);
    EXPECT_EQ(Reuse, 0);

    // The Windows linger holds two 16-bit fields, so the size passed is 4 bytes: on = 1, then 7
    // seconds.
    const linger Set{1, 7};
    ASSERT_EQ(setsockopt(T, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Set), 4), 0);
    linger Got{};
    Length = sizeof Got;
    ASSERT_EQ(getsockopt(T, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&Got), &Length), 0);
    EXPECT_EQ(Got.l_onoff, 1);
    EXPECT_EQ(Got.l_linger, 7);

    int32_t Type = 0;
    Length = 4;
    getsockopt(T, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&Type), &Length);
    EXPECT_EQ(Type, SOCK_STREAM);

    // Short value buffer, unknown option, unknown level.
    Length = 2;
    // Two bytes are offered for a 4-byte value. The call must fail with WSAEFAULT and also put the
    // needed size, 4, into Length.
    EXPECT_EQ(getsockopt(T, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&Type), &Length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(Length, 4);
    // Set again so that the next two calls fail because of the option or the level and not because
    // of the buffer size, even if the check above did not hold.
    Length = 4;
    EXPECT_EQ(getsockopt(T, SOL_SOCKET, 0x3001, reinterpret_cast<char*>(&Type), &Length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    // An unknown level gives WSAEINVAL, while an unknown option at a known level gives
    // WSAENOPROTOOPT as above.
    EXPECT_EQ(getsockopt(T, 1234, 1, reinterpret_cast<char*>(&Type), &Length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    // Without a usable ::1 this block is passed over silently; the IPv4 results above still count.
    if (Ipv6Loopback()) {
        const SOCKET V6 = Track(socket(AF_INET6, SOCK_DGRAM, 0));
        int32_t Only = -1;
        Length = 4;
        ASSERT_EQ(
            getsockopt(V6, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<char*>(&Only), &Length), 0);
        EXPECT_EQ(Only, 1); // the Windows default
    }
}

TEST_F(TWinsockTest, ReceiveTimeOutGivesTimedOut) {
    SOCKET Client, Server;
    // Client never sends, so the time-out is what has to end the receive.
    TcpPair(AF_INET, Client, Server);
    // Windows takes this time-out as a DWORD of milliseconds, not as a timeval, hence the 4 bytes
    // below.
    const DWORD Ms = 50;
    ASSERT_EQ(setsockopt(Server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&Ms), 4),
              0);
    char Buffer[4];
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST_F(TWinsockTest, NonBlockingModeAndReadableCount) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    u_long On = 1;
    ASSERT_EQ(ioctlsocket(Server, static_cast<int32_t>(FIONBIO), &On), 0);
    char Buffer[8];
    // Nothing has been sent yet, so a socket still in blocking mode would hang here instead of
    // failing.
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(send(Client, "abc", 3, 0), 3);
    // A Windows fd_set is a count followed by an array of handles. Waiting for readability matters
    // because send can return before the bytes reach Server, and FIONREAD could then still report
    // 0.
    fd_set Read{1, {Server}};
    timeval Wait{2, 0};
    ASSERT_EQ(select(0, &Read, nullptr, nullptr, &Wait), 1);
    u_long Count = 0;
    ASSERT_EQ(ioctlsocket(Server, static_cast<int32_t>(FIONREAD), &Count), 0);
    EXPECT_EQ(Count, 3u);
    DWORD Returned = 0;
    // Cleared so that the second 3 has to come from WSAIoctl. The bytes are still there, since
    // FIONREAD counts them without taking them.
    Count = 0;
    ASSERT_EQ(
        WSAIoctl(Server, FIONREAD, nullptr, 0, &Count, sizeof Count, &Returned, nullptr, nullptr),
        0);
    EXPECT_EQ(Count, 3u);
    // This is the size of the result written, one 4-byte u_long, not the number of waiting bytes.
    EXPECT_EQ(Returned, 4u);

    // A non-blocking connect reports WSAEWOULDBLOCK and completes to writable.
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    const SOCKET Pending = Track(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(ioctlsocket(Pending, static_cast<int32_t>(FIONBIO), &On), 0);
    // Over loopback the connection may complete at once, so success is accepted as well as
    // WSAEWOULDBLOCK.
    const int32_t R = connect(Pending, Target.Get(), Target.Length);
    if (R == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    fd_set Write{1, {Pending}};
    EXPECT_EQ(select(0, nullptr, &Write, nullptr, &Wait), 1);
    // The accepted socket takes the listener's blocking mode.
    ASSERT_EQ(ioctlsocket(Listener, static_cast<int32_t>(FIONBIO), &On), 0);
    // The select above has seen the connection complete, so accept finds it waiting although the
    // listener no longer blocks.
    const SOCKET Accepted = Track(accept(Listener, nullptr, nullptr));
    ASSERT_NE(Accepted, INVALID_SOCKET);
    // Pending has sent nothing. If the accepted socket had not taken over the non-blocking mode,
    // this call would hang.
    EXPECT_EQ(recv(Accepted, Buffer, sizeof Buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(TWinsockTest, MulticastOptionsInBothFamilies) {
    for (const auto& F : kFamilies) {
        SCOPED_TRACE(F.Name);
        // kFamilies lists IPv4 first, so its checks have already run when a missing ::1 ends the
        // test here.
        if (F.Family == AF_INET6 && !Ipv6Loopback()) {
            GTEST_SKIP() << "::1 is not available";
        }
        const SOCKET U = Track(socket(F.Family, SOCK_DGRAM, 0));
        const int32_t Level = F.Family == AF_INET ? IPPROTO_IP : IPPROTO_IPV6;
        struct TCase {
            const char* Name;
            int32_t Option;
            int32_t Value;
        } const Cases[] = {
            {"multicast hops", F.Family == AF_INET ? IP_MULTICAST_TTL : IPV6_MULTICAST_HOPS, 5},
            {"multicast loop off", F.Family == AF_INET ? IP_MULTICAST_LOOP : IPV6_MULTICAST_LOOP,
             0},
            {"multicast loop on", F.Family == AF_INET ? IP_MULTICAST_LOOP : IPV6_MULTICAST_LOOP, 1},
            {"unicast hops", F.Family == AF_INET ? IP_TTL : IPV6_UNICAST_HOPS, 17},
        };
        // The loop option is turned off before it is turned on, so both read-backs follow an
        // explicit set and one of the two must change the value.
        for (const auto& C : Cases) {
            SCOPED_TRACE(C.Name);
            ASSERT_EQ(setsockopt(U, Level, C.Option, reinterpret_cast<const char*>(&C.Value), 4), 0)
                << WSAGetLastError();
            int32_t Got = -1;
            int32_t Length = 4;
            ASSERT_EQ(getsockopt(U, Level, C.Option, reinterpret_cast<char*>(&Got), &Length), 0);
            EXPECT_EQ(Got, C.Value);
        }
        // Joining and leaving a group on the loopback interface.
        int32_t Join = 0;
        // A failed join does not end the pass here. Join keeps the result, the interface checks
        // below still run, and the skip comes after them.
        if (F.Family == AF_INET) {
            ip_mreq Group{};
            Group.imr_multiaddr.SetS_addr(inet_addr("239.255.0.1"));
            Group.imr_interface.SetS_addr(htonl(INADDR_LOOPBACK));
            Join = setsockopt(U, Level, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&Group),
                              sizeof Group);
            if (Join == 0) {
                EXPECT_EQ(setsockopt(U, Level, IP_DROP_MEMBERSHIP,
                                     reinterpret_cast<const char*>(&Group), sizeof Group),
                          0);
            }
            // An ip_mreq is two 4-byte addresses, 8 bytes in all, so a length of 7 is one byte
            // short and must be refused with WSAEFAULT.
            EXPECT_EQ(
                setsockopt(U, Level, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&Group), 7),
                SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
            // IPv4 names the multicast interface by its address in network byte order; the IPv6
            // branch uses an interface index instead.
            const in_addr Interface = Group.imr_interface;
            EXPECT_EQ(
                setsockopt(U, Level, IP_MULTICAST_IF, reinterpret_cast<const char*>(&Interface), 4),
                0);
            in_addr Got{};
            int32_t Length = 4;
            ASSERT_EQ(getsockopt(U, Level, IP_MULTICAST_IF, reinterpret_cast<char*>(&Got), &Length),
                      0);
            EXPECT_EQ(Got.S_addr(), htonl(INADDR_LOOPBACK));
        } else {
            ipv6_mreq Group{};
            // Builds ff02::33, a group of link-local scope. Such an address does not say which
            // link is meant, so the interface index has to be given too.
            Group.ipv6mr_multiaddr.Byte[0] = 0xFF;
            Group.ipv6mr_multiaddr.Byte[1] = 0x02;
            Group.ipv6mr_multiaddr.Byte[15] = 0x33;
            Group.ipv6mr_interface = H::LoopbackIndex();
            Join = setsockopt(U, Level, IPV6_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&Group),
                              sizeof Group);
            if (Join == 0) {
                EXPECT_EQ(setsockopt(U, Level, IPV6_DROP_MEMBERSHIP,
                                     reinterpret_cast<const char*>(&Group), sizeof Group),
                          0);
            }
            const DWORD Index = H::LoopbackIndex();
            EXPECT_EQ(
                setsockopt(U, Level, IPV6_MULTICAST_IF, reinterpret_cast<const char*>(&Index), 4),
                0);
        }
        if (Join != 0) {
            GTEST_SKIP() << "this machine cannot join a multicast group on loopback ("
                         << WSAGetLastError() << ")";
        }
    }
}

TEST_F(TWinsockTest, SelectShowsAFailedConnectInTheExceptSet) {
    // Bound but never listening, so a connect to its port is refused. The socket stays open for
    // the whole test, which keeps the port from being handed to another program that might listen
    // on it.
    const SOCKET Closed = Bound(AF_INET, SOCK_STREAM);
    TAddress Target = LocalOf(Closed);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    u_long On = 1;
    ASSERT_EQ(ioctlsocket(Client, static_cast<int32_t>(FIONBIO), &On), 0);
    // A refusal that arrives during connect leaves nothing pending for select to report, so the
    // test has no subject and is skipped.
    if (connect(Client, Target.Get(), Target.Length) == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
        GTEST_SKIP() << "the refusal came at once";
    }
    fd_set Write{1, {Client}};
    fd_set Except{1, {Client}};
    timeval Wait{2, 0};
    // The result counts ready handles over both sets, and select rewrites the sets to hold just
    // those. A failed connect belongs in the except set and must not also appear as writable, so 1
    // is the right total.
    ASSERT_EQ(select(0, nullptr, &Write, &Except, &Wait), 1);
    EXPECT_EQ(Write.fd_count, 0u);
    EXPECT_EQ(Except.fd_count, 1u);
    // The except set tells that the connect failed; SO_ERROR tells why, as a Windows error code.
    int32_t Error = 0;
    int32_t Length = 4;
    ASSERT_EQ(getsockopt(Client, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error), &Length),
              0);
    EXPECT_EQ(Error, WSAECONNREFUSED);
}

TEST_F(TWinsockTest, UrgentDataReachesTheExceptSet) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    ASSERT_EQ(send(Client, "!", 1, MSG_OOB), 1);
    // The urgent byte travels outside the normal data, so the except set is where the test waits
    // for it to arrive before asking for the mark.
    fd_set Except{1, {Server}};
    timeval Wait{2, 0};
    ASSERT_EQ(select(0, nullptr, nullptr, &Except, &Wait), 1);
    // Starts at 1 so that the expected 0 must have been written by the call.
    u_long AtMark = 1;
    ASSERT_EQ(ioctlsocket(Server, static_cast<int32_t>(SIOCATMARK), &AtMark), 0);
    EXPECT_EQ(AtMark, 0u); // urgent data waits
    char Byte = 0;
    // MSG_OOB is needed here: without SO_OOBINLINE the urgent byte is not delivered by a plain
    // receive.
    EXPECT_EQ(recv(Server, &Byte, 1, MSG_OOB), 1);
    EXPECT_EQ(Byte, '!');
}

} // namespace
} // namespace Orvo::Win
