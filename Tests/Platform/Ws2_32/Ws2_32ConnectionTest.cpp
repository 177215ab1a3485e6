//===- Tests/Platform/Ws2_32/Ws2_32ConnectionTest.cpp - Connections and data
//--------------------===//
#include "Ws2_32Fixture.h"

namespace Orvo::Win {
namespace {

// Runs the Winsock calls over loopback sockets and checks their results as well as the code each
// failure leaves in WSAGetLastError. A test binds a socket, reads its address back with LocalOf
// and points the peer there, so binding, and for TCP listening, has to come before the other side
// acts. The cases go from plain TCP and UDP traffic through short buffers and bad handles to
// WSAAccept, where Condition gives its verdict and reports back through a TConditionSeen. A socket
// that a test closes itself is either not given to Track or is taken out of the fixture's FOpen
// list by hand.
TEST_F(TWinsockTest, TcpConnectAcceptSendReceiveInBothFamilies) {
    for (const auto& F : kFamilies) {
        SCOPED_TRACE(F.Name);
        // GTEST_SKIP returns from the test body, so a missing ::1 ends the whole loop and not just
        // this pass.
        if (F.Family == AF_INET6 && !Ipv6Loopback()) {
            GTEST_SKIP() << "::1 is not available";
        }
        const SOCKET Listener = Bound(F.Family, SOCK_STREAM);
        ASSERT_NE(Listener, INVALID_SOCKET);
        ASSERT_EQ(listen(Listener, SOMAXCONN), 0);
        TAddress Target = LocalOf(Listener);
        EXPECT_NE(Target.Port(), 0);
        const SOCKET Client = Track(socket(F.Family, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_EQ(connect(Client, Target.Get(), Target.Length), 0) << WSAGetLastError();
        TAddress Peer;
        // The length goes in as the room available and comes back as the size written: 16 for a
        // sockaddr_in, 28 for a sockaddr_in6. The full storage size has room for either.
        Peer.Length = sizeof Peer.Storage;
        const SOCKET Server = Track(accept(Listener, Peer.Get(), &Peer.Length));
        ASSERT_NE(Server, INVALID_SOCKET) << WSAGetLastError();
        EXPECT_EQ(Peer.Storage.ss_family, F.Family);
        EXPECT_EQ(Peer.Length, F.Family == AF_INET ? 16 : 28);
        // The client was never bound, so connect picked its port; the server must see that same
        // port as its peer.
        EXPECT_EQ(Peer.Port(), LocalOf(Client).Port());
        TAddress ClientPeer;
        ClientPeer.Length = sizeof ClientPeer.Storage;
        ASSERT_EQ(getpeername(Client, ClientPeer.Get(), &ClientPeer.Length), 0);
        EXPECT_EQ(ClientPeer.Port(), Target.Port());

        EXPECT_EQ(send(Client, "hello", 5, 0), 5);
        // The zero fill supplies the terminator that EXPECT_STREQ needs, since the five bytes sent
        // do not include one.
        char Buffer[16] = {};
        EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 5);
        EXPECT_STREQ(Buffer, "hello");
        // Closes only the client's sending half. The server reads the end of the stream as 0
        // because "hello" was already taken, and the client's own next send fails while it can
        // still receive.
        EXPECT_EQ(shutdown(Client, SD_SEND), 0);
        EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 0); // orderly end
        EXPECT_EQ(send(Client, "late", 4, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
        // The other direction still carries data, until WSASendDisconnect.
        EXPECT_EQ(send(Server, "back", 4, 0), 4);
        EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 4);
        // Data sent along with a disconnect is not supported, so even one byte is refused. The
        // same call without data then succeeds and ends the server's half.
        WSABUF WithData{1, Buffer};
        EXPECT_EQ(WSASendDisconnect(Server, &WithData), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
        EXPECT_EQ(WSASendDisconnect(Server, nullptr), 0);
        EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 0);
    }
}

// The client waits in the listener's backlog while accept is called twice: first with a buffer
// that is too short, then with one that fits.
TEST_F(TWinsockTest, AcceptWithShortAddressBufferKeepsTheConnection) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(connect(Client, Target.Get(), Target.Length), 0);
    sockaddr_in Peer{};
    // One byte under the 16 of a sockaddr_in, so 15 is the largest length that still has to be
    // refused.
    int32_t Short = sizeof Peer - 1;
    EXPECT_EQ(accept(Listener, reinterpret_cast<sockaddr*>(&Peer), &Short), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(Short, 16); // the size needed
    int32_t Length = sizeof Peer;
    // Only one client ever connected, so this accept can succeed only if the refused one left the
    // connection in the queue.
    EXPECT_NE(Track(accept(Listener, reinterpret_cast<sockaddr*>(&Peer), &Length)), INVALID_SOCKET);
}

// The cases share socket B, and each datagram sent is taken by one receive before the next is
// sent. A leftover would be read by the following check and upset its counts.
TEST_F(TWinsockTest, UdpSendToReceiveFromInBothFamilies) {
    for (const auto& F : kFamilies) {
        SCOPED_TRACE(F.Name);
        if (F.Family == AF_INET6 && !Ipv6Loopback()) {
            GTEST_SKIP() << "::1 is not available";
        }
        const SOCKET A = Bound(F.Family, SOCK_DGRAM);
        const SOCKET B = Bound(F.Family, SOCK_DGRAM);
        TAddress To = LocalOf(B);
        EXPECT_EQ(sendto(A, "datagram", 8, 0, To.Get(), To.Length), 8);
        char Buffer[32] = {};
        TAddress From;
        From.Length = sizeof From.Storage;
        EXPECT_EQ(recvfrom(B, Buffer, sizeof Buffer, 0, From.Get(), &From.Length), 8);
        EXPECT_STREQ(Buffer, "datagram");
        EXPECT_EQ(From.Port(), LocalOf(A).Port());

        // A datagram larger than the buffer: its start arrives, the call fails.
        EXPECT_EQ(sendto(A, "0123456789", 10, 0, To.Get(), To.Length), 10);
        // Four bytes of room for a datagram of ten: "0123" is kept and "456789" is dropped, so the
        // next receive starts with the next datagram.
        char Small[4] = {};
        EXPECT_EQ(recv(B, Small, sizeof Small, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
        EXPECT_EQ(std::string(Small, 4), "0123");
        // WSARecvEx reports the same as a partial message instead.
        EXPECT_EQ(sendto(A, "abcdefgh", 8, 0, To.Get(), To.Length), 8);
        // The flags go in as 0 and come back as MSG_PARTIAL. The return value is the four bytes
        // stored, not SOCKET_ERROR.
        int32_t Flags = 0;
        EXPECT_EQ(WSARecvEx(B, Small, sizeof Small, &Flags), 4);
        EXPECT_EQ(Flags, MSG_PARTIAL);

        // A sender buffer too small for the family's address is refused before receiving.
        EXPECT_EQ(sendto(A, "x", 1, 0, To.Get(), To.Length), 1);
        // Both lengths are too short for their family, 8 against 16 and 16 against 28. The call
        // writes the size needed back into the variable, as accept does.
        int32_t ShortLength = F.Family == AF_INET ? 8 : 16;
        EXPECT_EQ(recvfrom(B, Buffer, sizeof Buffer, 0, From.Get(), &ShortLength), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
        EXPECT_EQ(ShortLength, F.Family == AF_INET ? 16 : 28);
        // Gets the one byte "x", which shows that the refused call did not consume the datagram.
        EXPECT_EQ(recv(B, Buffer, sizeof Buffer, 0), 1);
    }
}

// The buffers are split differently on the two sides. Seven bytes leave as "abc" and "defg" and
// arrive as "ab" in In1 and "cdefg" in In2, which has three bytes to spare.
TEST_F(TWinsockTest, ScatterGatherSendAndReceive) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    char Part1[] = "abc";
    char Part2[] = "defg";
    WSABUF Out[2] = {{3, Part1}, {4, Part2}};
    DWORD Sent = 0;
    ASSERT_EQ(WSASend(Client, Out, 2, &Sent, 0, nullptr, nullptr), 0);
    EXPECT_EQ(Sent, 7u);
    char In1[2], In2[8] = {};
    WSABUF In[2] = {{2, In1}, {8, In2}};
    DWORD Got = 0;
    DWORD Flags = 0;
    ASSERT_EQ(WSARecv(Server, In, 2, &Got, &Flags, nullptr, nullptr), 0);
    EXPECT_EQ(Got, 7u);
    EXPECT_EQ(std::string(In1, 2) + std::string(In2, 5), "abcdefg");
    // A request for overlapped sending is refused outright, with no operation left pending on the
    // structure.
    OVERLAPPED Overlapped{};
    EXPECT_EQ(WSASend(Client, Out, 2, &Sent, 0, &Overlapped, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
}

TEST_F(TWinsockTest, FailuresGiveWindowsSocketsCodes) {
    // Refused: a bound port nobody listens on.
    const SOCKET Closed = Bound(AF_INET, SOCK_STREAM);
    TAddress Target = LocalOf(Closed);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(connect(Client, Target.Get(), Target.Length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    // A datagram to a port nobody has: the port-unreachable answer fails the next
    // receive with WSAECONNRESET on a datagram socket, not with a refused connection.
    const SOCKET Vacated = socket(AF_INET, SOCK_DGRAM, 0);
    // Binding and then closing yields a port number that was just given up, so nobody should be
    // there when the datagram arrives.
    TAddress A = LoopbackOf(AF_INET);
    ASSERT_EQ(bind(Vacated, A.Get(), A.Length), 0);
    TAddress Nobody = LocalOf(Vacated);
    closesocket(Vacated);
    const SOCKET Udp = Track(socket(AF_INET, SOCK_DGRAM, 0));
    // SO_RCVTIMEO takes a DWORD of milliseconds. Should the port-unreachable answer not come, recv
    // gives up after two seconds with another code instead of hanging the test.
    const DWORD TimeoutMs = 2000;
    ASSERT_EQ(setsockopt(Udp, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&TimeoutMs),
                         sizeof TimeoutMs),
              0);
    // Connecting the datagram socket fixes its peer, which lets the system report the unreachable
    // port on this socket.
    ASSERT_EQ(connect(Udp, Nobody.Get(), Nobody.Length), 0);
    ASSERT_EQ(send(Udp, "x", 1, 0), 1);
    char Byte;
    EXPECT_EQ(recv(Udp, &Byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);

    // A stream socket that never had a connection (fresh, or listening) is not connected.
    const SOCKET Fresh = Track(socket(AF_INET, SOCK_STREAM, 0));
    const SOCKET Listening = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listening, 1), 0);
    for (const SOCKET S : {Fresh, Listening}) {
        SCOPED_TRACE(S);
        EXPECT_EQ(send(S, "x", 1, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    }

    // Not a socket: a closed handle, a handle beyond any descriptor, a file.
    const SOCKET Gone = socket(AF_INET, SOCK_DGRAM, 0);
    closesocket(Gone);
    const uint8_t Bytes[] = {1, 2, 3};
    const int File = H::CreateTempFile(Bytes, sizeof Bytes);
    ASSERT_GE(File, 0);
    for (const SOCKET S : {Gone, INVALID_SOCKET - 1, static_cast<SOCKET>(File)}) {
        SCOPED_TRACE(S);
        // Cleared before each call so that a WSAENOTSOCK left by the previous call cannot satisfy
        // the check.
        WSASetLastError(0);
        EXPECT_EQ(send(S, "x", 1, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
        WSASetLastError(0);
        EXPECT_EQ(closesocket(S), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    }
    H::CloseFile(File); // closesocket left the file alone

    // Bad arguments.
    const SOCKET U = Track(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in Short = Loopback4();
    EXPECT_EQ(bind(U, reinterpret_cast<sockaddr*>(&Short), 15), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(socket(99, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    // U is still unbound here because the bind with length 15 failed, so there is no name to give.
    sockaddr_in Name{};
    int32_t NameLength = sizeof Name;
    EXPECT_EQ(getsockname(U, reinterpret_cast<sockaddr*>(&Name), &NameLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL); // not bound yet
}

// The first sends after the peer has closed may succeed, since the data is only queued locally
// until the reset comes back. The loop therefore tries up to 200 times with 5 ms between, about a
// second of pauses. Reaching the checks at all shows that no signal ended the process.
TEST_F(TWinsockTest, SendToClosedPeerFailsWithCodeAndNoSignal) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    closesocket(Server);
    // Server was closed by hand, so its dead handle must not stay in the list. TcpPair must have
    // put it there, because erasing end() is undefined.
    FOpen.erase(std::find(FOpen.begin(), FOpen.end(), Server));
    std::vector<char> Block(65536, 'x');
    int32_t Result = 0;
    for (int I = 0; I < 200 && Result != SOCKET_ERROR; ++I) {
        Result = send(Client, Block.data(), static_cast<int32_t>(Block.size()), 0);
        if (Result != SOCKET_ERROR) {
            Sleep(5);
        }
    }
    ASSERT_EQ(Result, SOCKET_ERROR);
    const int32_t Code = WSAGetLastError();
    EXPECT_TRUE(Code == WSAECONNRESET || Code == WSAECONNABORTED) << Code;
}

// Carries the verdict into the condition function and what it saw back out. The test sets Verdict
// before WSAAccept; Condition fills in the rest.
struct TConditionSeen {
    int32_t Verdict = CF_ACCEPT;
    u_short CallerPort = 0;
    u_short CalleePort = 0;
    DWORD_PTR Data = 0;
};

// Called by WSAAccept with the integer the test passed, which is the address of its
// TConditionSeen. Both id buffers are read as sockaddr_in, so this works for IPv4 listeners only.
// They are copied out because a char buffer promises no alignment, and the ports are turned to
// host order for comparison with Port().
int32_t Condition(WSABUF* ACallerId, WSABUF*, void*, void*, WSABUF* ACalleeId, WSABUF*, GROUP*,
                  DWORD_PTR AData) {
    auto* Seen = reinterpret_cast<TConditionSeen*>(AData);
    sockaddr_in Caller, Callee;
    std::memcpy(&Caller, ACallerId->buf, sizeof Caller);
    std::memcpy(&Callee, ACalleeId->buf, sizeof Callee);
    Seen->CallerPort = ntohs(Caller.sin_port);
    Seen->CalleePort = ntohs(Callee.sin_port);
    Seen->Data = AData;
    return Seen->Verdict;
}

TEST_F(TWinsockTest, WSAAcceptAsksTheConditionFunction) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    struct TCase {
        const char* Name;
        int32_t Verdict;
        int32_t Code; // 0: accepted
    } const Cases[] = {{"accept", CF_ACCEPT, 0},
                       {"reject", CF_REJECT, WSAECONNREFUSED},
                       {"defer", CF_DEFER, WSATRY_AGAIN}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
        // Succeeds even for the clients that will be turned away: the system completes the
        // handshake into the backlog before WSAAccept asks for a verdict.
        ASSERT_EQ(connect(Client, Target.Get(), Target.Length), 0);
        TConditionSeen Seen;
        Seen.Verdict = C.Verdict;
        const SOCKET Server = Track(
            WSAAccept(Listener, nullptr, nullptr, &Condition, reinterpret_cast<DWORD_PTR>(&Seen)));
        // Data starts at 0, so this holds only if the function ran and got the value unchanged.
        EXPECT_EQ(Seen.Data, reinterpret_cast<DWORD_PTR>(&Seen));
        EXPECT_EQ(Seen.CallerPort, LocalOf(Client).Port());
        EXPECT_EQ(Seen.CalleePort, Target.Port());
        char Buffer[4];
        if (C.Code == 0) {
            ASSERT_NE(Server, INVALID_SOCKET);
            EXPECT_EQ(send(Server, "ok", 2, 0), 2);
            EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 2);
        } else {
            // A rejected connection must be gone from the queue, or the next pass would be asked
            // about it and its CallerPort check would fail.
            EXPECT_EQ(Server, INVALID_SOCKET);
            EXPECT_EQ(WSAGetLastError(), C.Code);
            EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 0); // the connection was closed
        }
    }
}

TEST_F(TWinsockTest, SocketByteOrderFunctionsNeedASocket) {
    const SOCKET S = Track(socket(AF_INET, SOCK_DGRAM, 0));
    u_long Long = 0;
    u_short Short = 0;
    // The expected values assume a little-endian host, where the conversion reverses the bytes:
    // 0x01020304 becomes 0x04030201, and 0x0102 becomes 0x0201.
    ASSERT_EQ(WSAHtonl(S, 0x01020304u, &Long), 0);
    EXPECT_EQ(Long, 0x04030201u);
    ASSERT_EQ(WSANtohs(S, 0x0102, &Short), 0);
    EXPECT_EQ(Short, 0x0201);
    EXPECT_EQ(WSAHtons(S, 1, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(WSANtohl(INVALID_SOCKET - 1, 1, &Long), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    u_long Argument = 0;
    EXPECT_EQ(ioctlsocket(S, 0x12345, &Argument), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

} // namespace
} // namespace Orvo::Win
