//===- Tests/Platform/Ws2_32/Ws2_32Test.cpp - WS2_32 and MSWSOCK over loopback ---===//
//
// The Windows Sockets functions called directly, with the Windows
// declarations only; kernel-side checks are in Ws2_32BridgeTest.cpp.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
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
namespace {

namespace H = Orvo::Tests::Winsock;

// Drives the socket, extension, event and name functions over loopback and compares results and
// error codes with those of Windows. The fixture starts the library for each test, records sockets
// in FOpen and closes them before its own clean-up. A test that closes a recorded socket takes it
// off the list where another socket could get its number. Address helpers build a loopback address
// for either family, bind to port 0 and read the chosen port back. The functions in the second
// namespace, at the end, wrap the same calls behind plain integer types.
sockaddr_in Loopback4(u_short APort = 0) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(APort);
    A.sin_addr.SetS_addr(htonl(INADDR_LOOPBACK));
    return A;
}

// Builds ::1. The address starts as all zeros and only the last of its 16 bytes is set; flow
// information and scope stay 0. APort is in host order.
sockaddr_in6 Loopback6(u_short APort = 0) {
    sockaddr_in6 A{};
    A.sin6_family = AF_INET6;
    A.sin6_port = htons(APort);
    A.sin6_addr.Byte[15] = 1;
    return A;
}

/// A loopback socket address of either family in a storage record.
struct TAddress {
    // Large enough and aligned for both families. It starts zeroed, so the bytes beyond Length
    // have a known value.
    sockaddr_storage Storage{};
    // Bytes in use: 16 for IPv4, 28 for IPv6. Before a call that fills the address it must be set
    // to the room available, because such calls read it as the buffer size and write the size used
    // back.
    int32_t Length = 0;
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&Storage); }
    // The port lies at offset 2 in both the IPv4 and the IPv6 record, right after the two-byte
    // family, so one read serves either. It is stored in network order: the bytes 1F 90 come back
    // as 8080.
    u_short Port() const {
        u_short P;
        std::memcpy(&P, reinterpret_cast<const uint8_t*>(&Storage) + 2, 2);
        return ntohs(P);
    }
};

// Every family other than AF_INET gets the IPv6 form, so callers must pass one of the two. With
// APort 0 the port is left to bind, and LocalOf then tells which one was given.
TAddress LoopbackOf(int32_t AFamily, u_short APort = 0) {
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

// Asks the socket for its own address; the port is a real one once the socket is bound or
// connected. A failure is recorded with EXPECT, as ASSERT cannot be used in a function that
// returns a value, and the test goes on.
TAddress LocalOf(SOCKET ASocket) {
    TAddress A;
    A.Length = sizeof A.Storage;
    EXPECT_EQ(getsockname(ASocket, A.Get(), &A.Length), 0) << WSAGetLastError();
    return A;
}

// Gives each test one start-up and a list of sockets to close. The start-up count belongs to the
// whole process, so a test that starts up or cleans up on its own must bring the count back before
// TearDown, which expects its clean-up to succeed.
class TWinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA Data;
        ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    }
    void TearDown() override {
        // The sockets go first, while the library is still started. The results are ignored,
        // because a test or an earlier last clean-up may have closed some of them already.
        for (SOCKET S : FOpen) {
            closesocket(S);
        }
        EXPECT_EQ(WSACleanup(), 0);
    }

    // Hands the handle through, so it can be wrapped around the call that makes the socket.
    // INVALID_SOCKET is passed on without being recorded, and the caller still has to check for
    // it.
    SOCKET Track(SOCKET ASocket) {
        if (ASocket != INVALID_SOCKET) {
            FOpen.push_back(ASocket);
        }
        return ASocket;
    }

    /// A socket of the family bound to loopback port 0; INVALID_SOCKET when
    /// the family is not available.
    SOCKET Bound(int32_t AFamily, int32_t AType) {
        // Tracked before bind, so the socket is closed in the end even where bind fails and the
        // caller sees just INVALID_SOCKET.
        const SOCKET S = Track(socket(AFamily, AType, 0));
        if (S == INVALID_SOCKET) {
            return S;
        }
        TAddress A = LoopbackOf(AFamily);
        return bind(S, A.Get(), A.Length) == 0 ? S : INVALID_SOCKET;
    }

    // Finds out by really binding a datagram socket to ::1. Every successful call leaves one more
    // socket open until TearDown.
    bool Ipv6Loopback() { return Bound(AF_INET6, SOCK_DGRAM) != INVALID_SOCKET; }

    /// An IPv4 listener with one connection from AClient waiting to be taken.
    SOCKET ListenerWithPendingConnection(SOCKET& AClient) {
        // The connect completes as soon as the listener's queue takes the connection, so neither
        // an accept nor a second thread is needed. Taking the connection is left to the caller.
        const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
        EXPECT_EQ(listen(Listener, 4), 0);
        TAddress Target = LocalOf(Listener);
        AClient = Track(socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_EQ(connect(AClient, Target.Get(), Target.Length), 0) << WSAGetLastError();
        return Listener;
    }

    /// A connected TCP pair of the family: client and accepted server side.
    void TcpPair(int32_t AFamily, SOCKET& AClient, SOCKET& AServer, SOCKET* AListener = nullptr) {
        // Everything runs on one thread: the queue of the listener lets connect finish before
        // accept is called. A failed ASSERT in here returns from this helper and not from the test
        // that called it.
        const SOCKET Listener = Bound(AFamily, SOCK_STREAM);
        ASSERT_NE(Listener, INVALID_SOCKET);
        ASSERT_EQ(listen(Listener, 4), 0);
        TAddress Target = LocalOf(Listener);
        AClient = Track(socket(AFamily, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_NE(AClient, INVALID_SOCKET);
        ASSERT_EQ(connect(AClient, Target.Get(), Target.Length), 0) << WSAGetLastError();
        AServer = Track(accept(Listener, nullptr, nullptr));
        ASSERT_NE(AServer, INVALID_SOCKET) << WSAGetLastError();
        // The listener is tracked and stays open in either case; the pointer just tells the caller
        // its handle.
        if (AListener) {
            *AListener = Listener;
        }
    }

    // Sockets that TearDown closes. A handle closed earlier has to leave the list if its number
    // may be given out again, or the newer socket would be closed in its place.
    std::vector<SOCKET> FOpen;
};

// A row for the tests that run once for each family; Name labels the failures of that round.
struct TFamilyCase {
    const char* Name;
    int32_t Family;
};
constexpr TFamilyCase kFamilies[] = {{"IPv4", AF_INET}, {"IPv6", AF_INET6}};

// ---- Start-up, errors, loader --------------------------------------------------------

TEST(Ws2_32StartupTest, CallsBeforeStartupFailWithNotInitialised) {
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    fd_set Set{1, {0}};
    WSASetLastError(0);
    EXPECT_EQ(select(0, &Set, nullptr, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // Still 1: the call gave up before it rewrote the set.
    EXPECT_EQ(Set.fd_count, 1u);
    WSASetLastError(0);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// Each accepted row adds a start-up and gives it back at once, so the rows are independent and the
// count is 0 again when the nested pair below begins.
TEST(Ws2_32StartupTest, NegotiatesVersionsAndCountsStartups) {
    struct TCase {
        // Major version in the low byte, minor version in the high byte: 0x0302 asks for 2.3.
        WORD Requested;
        int32_t Result;
        // The version granted, or for a refused request the one offered instead.
        WORD Version;
    } const Cases[] = {
        {0x0000, WSAVERNOTSUPPORTED, 0x0202}, // 0.0: below the oldest version
        {0x0500, WSAVERNOTSUPPORTED, 0x0202}, // 0.5: still below 1.0
        {0x0001, 0, 0x0001},                  // 1.0
        {0x0101, 0, 0x0101},                  // 1.1
        {0x0901, 0, 0x0101},                  // 1.9: the highest 1.x is 1.1
        {0x0002, 0, 0x0002},                  // 2.0
        {0x0202, 0, 0x0202},                  // 2.2
        {0x0302, 0, 0x0202},                  // 2.3: above the highest, 2.2 is offered
        {0x0003, 0, 0x0202},                  // 3.0
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Requested);
        WSADATA Data{};
        EXPECT_EQ(WSAStartup(C.Requested, &Data), C.Result);
        EXPECT_EQ(Data.wVersion, C.Version);
        EXPECT_EQ(Data.wHighVersion, 0x0202);
        if (C.Result == 0) {
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    // Two start-ups need two clean-ups.
    WSADATA Data;
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    // Between the two clean-ups one start-up is left, so a socket can be made. The third clean-up
    // has nothing to undo and fails.
    const SOCKET S = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(S, INVALID_SOCKET);
    closesocket(S);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    // WSAStartup returns its error code as the result, so there is no SOCKET_ERROR to compare with
    // here.
    EXPECT_EQ(WSAStartup(0x0202, nullptr), WSAEFAULT);
}

// Writes through one pair of functions and reads through the other, in both directions. This works
// only if the two modules keep one value and not a copy each.
TEST_F(TWinsockTest, LastErrorIsSharedWithKernel32) {
    WSASetLastError(WSAECONNRESET);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNRESET));
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(WSAGetLastError(), static_cast<int32_t>(ERROR_ACCESS_DENIED));
}

// Looks up each export by name and compares it with the function linked into the test, so a
// program that loads a function at run time gets the same one. Module names must be found in
// either case, with and without the ending.
TEST_F(TWinsockTest, ModulesExportTheFunctionsByName) {
    struct TCase {
        const char16_t* Module;
        const char* Export;
        void* Address;
    } const Cases[] = {
        {u"WS2_32.DLL", "select", reinterpret_cast<void*>(&select)},
        {u"ws2_32", "WSAIoctl", reinterpret_cast<void*>(&WSAIoctl)},
        {u"ws2_32", "__WSAFDIsSet", reinterpret_cast<void*>(&__WSAFDIsSet)},
        {u"ws2_32", "WSAEnumProtocolsW", reinterpret_cast<void*>(&WSAEnumProtocolsW)},
        {u"ws2_32", "WSAPoll", reinterpret_cast<void*>(&WSAPoll)},
        {u"MSWSOCK.DLL", "WSARecvEx", reinterpret_cast<void*>(&WSARecvEx)},
        {u"mswsock", "AcceptEx", reinterpret_cast<void*>(&AcceptEx)},
        {u"mswsock", "TransmitFile", reinterpret_cast<void*>(&TransmitFile)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Export);
        const HMODULE M = LoadLibraryW(C.Module);
        ASSERT_NE(M, 0u);
        EXPECT_EQ(GetProcAddress(M, C.Export), C.Address);
        FreeLibrary(M);
    }
    const HMODULE M = LoadLibraryW(u"ws2_32");
    // A missing export gives null and its own error code, so a program can ask for the function
    // and do without it.
    EXPECT_EQ(GetProcAddress(M, "WSAAsyncSelect"), nullptr); // no window messages here
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    FreeLibrary(M);
}

// ---- Connections and data -----------------------------------------------------------

TEST_F(TWinsockTest, TcpConnectAcceptSendReceiveInBothFamilies) {
    // Each round takes one connection through its whole life: connect, accept, data, the end of
    // one direction, data in the other, and the end of that one too.
    for (const auto& F : kFamilies) {
        SCOPED_TRACE(F.Name);
        // IPv4 is the first entry of kFamilies, so it has been checked in full before a missing
        // ::1 skips the rest.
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
        // Goes in as the room available and comes back as the size of the family's address, 16 or
        // 28.
        Peer.Length = sizeof Peer.Storage;
        const SOCKET Server = Track(accept(Listener, Peer.Get(), &Peer.Length));
        ASSERT_NE(Server, INVALID_SOCKET) << WSAGetLastError();
        EXPECT_EQ(Peer.Storage.ss_family, F.Family);
        EXPECT_EQ(Peer.Length, F.Family == AF_INET ? 16 : 28);
        // The peer that the server sees is the client's own end, whose port was chosen when it
        // connected.
        EXPECT_EQ(Peer.Port(), LocalOf(Client).Port());
        TAddress ClientPeer;
        ClientPeer.Length = sizeof ClientPeer.Storage;
        ASSERT_EQ(getpeername(Client, ClientPeer.Get(), &ClientPeer.Length), 0);
        EXPECT_EQ(ClientPeer.Port(), Target.Port());

        EXPECT_EQ(send(Client, "hello", 5, 0), 5);
        char Buffer[16] = {};
        // The buffer is zeroed and longer than the data, so the 5 bytes are followed by a NUL and
        // can be compared as a string.
        EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 5);
        EXPECT_STREQ(Buffer, "hello");
        EXPECT_EQ(shutdown(Client, SD_SEND), 0);
        EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 0); // orderly end
        // SD_SEND ends just the client's sending direction: its send fails with WSAESHUTDOWN,
        // while its recv further down still works.
        EXPECT_EQ(send(Client, "late", 4, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
        // The other direction still carries data, until WSASendDisconnect.
        EXPECT_EQ(send(Server, "back", 4, 0), 4);
        EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 4);
        // Data to go along with the disconnect is refused. The refusal must not end the
        // connection, since the plain call after it still has to succeed.
        WSABUF WithData{1, Buffer};
        EXPECT_EQ(WSASendDisconnect(Server, &WithData), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
        EXPECT_EQ(WSASendDisconnect(Server, nullptr), 0);
        EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 0);
    }
}

TEST_F(TWinsockTest, AcceptWithShortAddressBufferKeepsTheConnection) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(connect(Client, Target.Get(), Target.Length), 0);
    sockaddr_in Peer{};
    // 15 bytes where 16 are needed. The call must fail without using up the waiting connection,
    // because the second accept, with the full size, has to get that same one.
    int32_t Short = sizeof Peer - 1;
    EXPECT_EQ(accept(Listener, reinterpret_cast<sockaddr*>(&Peer), &Short), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(Short, 16); // the size needed
    int32_t Length = sizeof Peer;
    EXPECT_NE(Track(accept(Listener, reinterpret_cast<sockaddr*>(&Peer), &Length)), INVALID_SOCKET);
}

TEST_F(TWinsockTest, UdpSendToReceiveFromInBothFamilies) {
    for (const auto& F : kFamilies) {
        SCOPED_TRACE(F.Name);
        if (F.Family == AF_INET6 && !Ipv6Loopback()) {
            GTEST_SKIP() << "::1 is not available";
        }
        // Each datagram below is taken out before the next one is sent, so a receive meets exactly
        // the datagram meant for it.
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
        char Small[4] = {};
        // Four of the ten bytes fit. The rest of the datagram is dropped and not kept for the next
        // receive, as datagrams are not a stream.
        EXPECT_EQ(recv(B, Small, sizeof Small, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
        EXPECT_EQ(std::string(Small, 4), "0123");
        // WSARecvEx reports the same as a partial message instead.
        EXPECT_EQ(sendto(A, "abcdefgh", 8, 0, To.Get(), To.Length), 8);
        int32_t Flags = 0;
        // The same situation reported another way: the result is the 4 bytes that fit, and
        // MSG_PARTIAL in Flags tells that the datagram was longer.
        EXPECT_EQ(WSARecvEx(B, Small, sizeof Small, &Flags), 4);
        EXPECT_EQ(Flags, MSG_PARTIAL);

        // A sender buffer too small for the family's address is refused before receiving.
        EXPECT_EQ(sendto(A, "x", 1, 0, To.Get(), To.Length), 1);
        // Too little for either family: 8 of 16, or 16 of 28. The refused call writes the needed
        // size back and leaves "x" in the queue, which the last recv confirms with its count of 1.
        int32_t ShortLength = F.Family == AF_INET ? 8 : 16;
        EXPECT_EQ(recvfrom(B, Buffer, sizeof Buffer, 0, From.Get(), &ShortLength), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
        EXPECT_EQ(ShortLength, F.Family == AF_INET ? 16 : 28);
        EXPECT_EQ(recv(B, Buffer, sizeof Buffer, 0), 1);
    }
}

TEST_F(TWinsockTest, ScatterGatherSendAndReceive) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    char Part1[] = "abc";
    char Part2[] = "defg";
    // The lengths leave out the NUL of each array, so 3 + 4 = 7 bytes go out as one run.
    WSABUF Out[2] = {{3, Part1}, {4, Part2}};
    DWORD Sent = 0;
    ASSERT_EQ(WSASend(Client, Out, 2, &Sent, 0, nullptr, nullptr), 0);
    EXPECT_EQ(Sent, 7u);
    char In1[2], In2[8] = {};
    // Split differently from the sending side: 2 bytes fill In1 and the other 5 go to In2. TCP
    // keeps no message boundaries, so just the order of the bytes counts.
    WSABUF In[2] = {{2, In1}, {8, In2}};
    DWORD Got = 0;
    DWORD Flags = 0;
    ASSERT_EQ(WSARecv(Server, In, 2, &Got, &Flags, nullptr, nullptr), 0);
    EXPECT_EQ(Got, 7u);
    EXPECT_EQ(std::string(In1, 2) + std::string(In2, 5), "abcdefg");
    // Passing an OVERLAPPED asks for overlapped sending, which is refused instead of being carried
    // out as an ordinary send.
    OVERLAPPED Overlapped{};
    EXPECT_EQ(WSASend(Client, Out, 2, &Sent, 0, &Overlapped, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
}

TEST_F(TWinsockTest, FailuresGiveWindowsSocketsCodes) {
    // Refused: a bound port nobody listens on.
    const SOCKET Closed = Bound(AF_INET, SOCK_STREAM);
    // The address of a socket that is bound but never listens, so the port is taken and a connect
    // to it is refused.
    TAddress Target = LocalOf(Closed);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(connect(Client, Target.Get(), Target.Length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    // A datagram to a port nobody has: the port-unreachable answer fails the next
    // receive with WSAECONNRESET on a datagram socket, not with a refused connection.
    const SOCKET Vacated = socket(AF_INET, SOCK_DGRAM, 0);
    TAddress A = LoopbackOf(AF_INET);
    // The bind serves to learn a free port. After the close below nothing is behind that port any
    // more.
    ASSERT_EQ(bind(Vacated, A.Get(), A.Length), 0);
    TAddress Nobody = LocalOf(Vacated);
    closesocket(Vacated);
    const SOCKET Udp = Track(socket(AF_INET, SOCK_DGRAM, 0));
    // Keeps the recv below from waiting without end should no port-unreachable answer arrive.
    const DWORD TimeoutMs = 2000;
    ASSERT_EQ(setsockopt(Udp, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&TimeoutMs),
                         sizeof TimeoutMs),
              0);
    // Connecting a datagram socket sends nothing; it fixes the peer, which lets errors about that
    // peer come back to this socket. So connect and send succeed, and the failure shows at the
    // recv after them.
    ASSERT_EQ(connect(Udp, Nobody.Get(), Nobody.Length), 0);
    ASSERT_EQ(send(Udp, "x", 1, 0), 1);
    char Byte;
    EXPECT_EQ(recv(Udp, &Byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);

    // A stream socket that never had a connection (fresh, or listening) is not connected.
    const SOCKET Fresh = Track(socket(AF_INET, SOCK_STREAM, 0));
    const SOCKET Listening = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listening, 1), 0);
    // Fresh has not even an address and Listening accepts connections, but neither has a peer, so
    // sending fails the same way for both.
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
    // The file may have been given the number that Gone had. Either way the handle names no
    // socket, so the expected code is the same.
    for (const SOCKET S : {Gone, INVALID_SOCKET - 1, static_cast<SOCKET>(File)}) {
        SCOPED_TRACE(S);
        // Reset before each of the two calls, as both must give the same code and the first could
        // otherwise stand in for the second.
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
    // 15 is one byte short of an IPv4 address, so the length alone causes the refusal.
    EXPECT_EQ(bind(U, reinterpret_cast<sockaddr*>(&Short), 15), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(socket(99, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    sockaddr_in Name{};
    int32_t NameLength = sizeof Name;
    // The refused bind above left U without an address, so there is no name to give.
    EXPECT_EQ(getsockname(U, reinterpret_cast<sockaddr*>(&Name), &NameLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL); // not bound yet
}

TEST_F(TWinsockTest, SendToClosedPeerFailsWithCodeAndNoSignal) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    closesocket(Server);
    // Server was closed by the test, so it leaves the list too; TearDown would otherwise close its
    // number a second time.
    FOpen.erase(std::find(FOpen.begin(), FOpen.end(), Server));
    std::vector<char> Block(65536, 'x');
    int32_t Result = 0;
    // The first sends may succeed, since they just fill local buffers; the error shows once the
    // peer's side has answered with a reset. At most 200 rounds of 5 ms limit the sleeping to
    // about a second.
    for (int I = 0; I < 200 && Result != SOCKET_ERROR; ++I) {
        Result = send(Client, Block.data(), static_cast<int32_t>(Block.size()), 0);
        if (Result != SOCKET_ERROR) {
            Sleep(5);
        }
    }
    ASSERT_EQ(Result, SOCKET_ERROR);
    const int32_t Code = WSAGetLastError();
    // Which of the two codes appears depends on how the end of the connection is noticed, so both
    // pass. Getting here at all shows that no signal ended the process.
    EXPECT_TRUE(Code == WSAECONNRESET || Code == WSAECONNABORTED) << Code;
}

// Carries the wanted verdict into Condition and brings back what the callback was given. Its
// address travels as the callback data, so the object must live until WSAAccept returns.
struct TConditionSeen {
    int32_t Verdict = CF_ACCEPT;
    u_short CallerPort = 0;
    u_short CalleePort = 0;
    DWORD_PTR Data = 0;
};

int32_t Condition(WSABUF* ACallerId, WSABUF*, void*, void*, WSABUF* ACalleeId, WSABUF*, GROUP*,
                  DWORD_PTR AData) {
    // The callback data is the address of the test's TConditionSeen, which is how this free
    // function reaches the state of its row.
    auto* Seen = reinterpret_cast<TConditionSeen*>(AData);
    sockaddr_in Caller, Callee;
    // The caller and callee ids each hold a socket address in raw bytes. They are copied out
    // because a char buffer need not be aligned for a sockaddr_in.
    std::memcpy(&Caller, ACallerId->buf, sizeof Caller);
    std::memcpy(&Callee, ACalleeId->buf, sizeof Callee);
    Seen->CallerPort = ntohs(Caller.sin_port);
    Seen->CalleePort = ntohs(Callee.sin_port);
    Seen->Data = AData;
    return Seen->Verdict;
}

// One listener serves three connections in turn, one for each verdict. Seen shows that the
// callback ran, that it got the data value unchanged and that the two ids were the right way
// round.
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
        // Succeeds whatever the verdict will be: the connection is complete when it enters the
        // listener's queue, and the condition function is asked later, in WSAAccept.
        ASSERT_EQ(connect(Client, Target.Get(), Target.Length), 0);
        TConditionSeen Seen;
        Seen.Verdict = C.Verdict;
        const SOCKET Server = Track(
            WSAAccept(Listener, nullptr, nullptr, &Condition, reinterpret_cast<DWORD_PTR>(&Seen)));
        EXPECT_EQ(Seen.Data, reinterpret_cast<DWORD_PTR>(&Seen));
        EXPECT_EQ(Seen.CallerPort, LocalOf(Client).Port());
        EXPECT_EQ(Seen.CalleePort, Target.Port());
        char Buffer[4];
        if (C.Code == 0) {
            ASSERT_NE(Server, INVALID_SOCKET);
            EXPECT_EQ(send(Server, "ok", 2, 0), 2);
            EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 2);
        } else {
            // Rejecting and deferring differ in the code alone: in both cases the client reads the
            // end of its connection.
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
    // 0x01020304 becomes 0x04030201, the same swap as htonl makes. The socket takes no part in the
    // result but has to be valid, as the WSANtohl call with a bad handle shows.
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

// ---- Options and controls -----------------------------------------------------------

TEST_F(TWinsockTest, OptionsUseWindowsLevelsNamesAndUnits) {
    const SOCKET T = Track(socket(AF_INET, SOCK_STREAM, 0));
    // All rows act on the one socket T, so their order matters: the last row, SO_EXCLUSIVEADDRUSE,
    // must undo the SO_REUSEADDR that the first row set.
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
        // None of the rows expects -1, so a value that was not written would show.
        int32_t Got = -1;
        int32_t Length = 4;
        ASSERT_EQ(getsockopt(T, C.Level, C.Option, reinterpret_cast<char*>(&Got), &Length), 0);
        EXPECT_EQ(Got, C.Expected);
        EXPECT_EQ(Length, 4);
    }
    // The first row left this option at 1, so a 0 here can come only from the exclusive option set
    // after it.
    int32_t Reuse = -1;
    int32_t Length = 4;
    getsockopt(T, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&Reuse), &Length);
    EXPECT_EQ(Reuse, 0);

    // The Windows record has two 16-bit fields, the switch and the seconds, hence 4 bytes for both
    // together.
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
    // Two bytes cannot hold the value. The call fails and raises Length to the 4 bytes needed.
    EXPECT_EQ(getsockopt(T, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&Type), &Length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(Length, 4);
    Length = 4;
    // An unknown option of a known level gives WSAENOPROTOOPT, while the unknown level below gives
    // WSAEINVAL.
    EXPECT_EQ(getsockopt(T, SOL_SOCKET, 0x3001, reinterpret_cast<char*>(&Type), &Length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    EXPECT_EQ(getsockopt(T, 1234, 1, reinterpret_cast<char*>(&Type), &Length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    if (Ipv6Loopback()) {
        // A fresh socket on which nothing has set the option, so the value read is the default.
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
    TcpPair(AF_INET, Client, Server);
    // The time-out is a DWORD in milliseconds and not a timeval. Nothing is sent to Server, so the
    // recv can end in no other way.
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
    // A value other than 0 turns non-blocking mode on. Pending and Listener further down are
    // switched with the same variable.
    u_long On = 1;
    ASSERT_EQ(ioctlsocket(Server, static_cast<int32_t>(FIONBIO), &On), 0);
    char Buffer[8];
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(send(Client, "abc", 3, 0), 3);
    // Waits for the bytes to arrive, because FIONREAD asked too early could count fewer than 3.
    fd_set Read{1, {Server}};
    timeval Wait{2, 0};
    ASSERT_EQ(select(0, &Read, nullptr, nullptr, &Wait), 1);
    u_long Count = 0;
    ASSERT_EQ(ioctlsocket(Server, static_cast<int32_t>(FIONREAD), &Count), 0);
    EXPECT_EQ(Count, 3u);
    DWORD Returned = 0;
    // Cleared, so that the second 3 has to come from WSAIoctl. Returned then gives the 4 bytes of
    // the count itself.
    Count = 0;
    ASSERT_EQ(
        WSAIoctl(Server, FIONREAD, nullptr, 0, &Count, sizeof Count, &Returned, nullptr, nullptr),
        0);
    EXPECT_EQ(Count, 3u);
    EXPECT_EQ(Returned, 4u);

    // A non-blocking connect reports WSAEWOULDBLOCK and completes to writable.
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    const SOCKET Pending = Track(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(ioctlsocket(Pending, static_cast<int32_t>(FIONBIO), &On), 0);
    // On loopback the connect may complete at once, so success is accepted as well. In both cases
    // the socket is writable once the connection stands.
    const int32_t R = connect(Pending, Target.Get(), Target.Length);
    if (R == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    fd_set Write{1, {Pending}};
    // select takes the time-out as const, so Wait still holds its 2 seconds after the earlier
    // call.
    EXPECT_EQ(select(0, nullptr, &Write, nullptr, &Wait), 1);
    // The accepted socket takes the listener's blocking mode.
    ASSERT_EQ(ioctlsocket(Listener, static_cast<int32_t>(FIONBIO), &On), 0);
    // The mode was set after the connection had been queued, so it must be taken over at the
    // accept. Nothing has been sent, and a blocking socket would hang in the recv that follows.
    const SOCKET Accepted = Track(accept(Listener, nullptr, nullptr));
    ASSERT_NE(Accepted, INVALID_SOCKET);
    EXPECT_EQ(recv(Accepted, Buffer, sizeof Buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(TWinsockTest, MulticastOptionsInBothFamilies) {
    for (const auto& F : kFamilies) {
        SCOPED_TRACE(F.Name);
        if (F.Family == AF_INET6 && !Ipv6Loopback()) {
            GTEST_SKIP() << "::1 is not available";
        }
        const SOCKET U = Track(socket(F.Family, SOCK_DGRAM, 0));
        // The families have a level each, and options of the same meaning have names of their own,
        // so each row below picks its constant by family.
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
        for (const auto& C : Cases) {
            SCOPED_TRACE(C.Name);
            ASSERT_EQ(setsockopt(U, Level, C.Option, reinterpret_cast<const char*>(&C.Value), 4), 0)
                << WSAGetLastError();
            // Preset to a value that no row uses, so the check cannot pass on an unwritten result.
            int32_t Got = -1;
            int32_t Length = 4;
            ASSERT_EQ(getsockopt(U, Level, C.Option, reinterpret_cast<char*>(&Got), &Length), 0);
            EXPECT_EQ(Got, C.Value);
        }
        // Joining and leaving a group on the loopback interface.
        int32_t Join = 0;
        if (F.Family == AF_INET) {
            ip_mreq Group{};
            Group.imr_multiaddr.SetS_addr(inet_addr("239.255.0.1"));
            // In IPv4 the interface is named by its address; the IPv6 branch below names it by its
            // index.
            Group.imr_interface.SetS_addr(htonl(INADDR_LOOPBACK));
            Join = setsockopt(U, Level, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&Group),
                              sizeof Group);
            // Only a group that was joined can be left. A failed join is not counted as a failure
            // here; it leads to the skip at the end of the round, after the checks that do not
            // need the group.
            if (Join == 0) {
                EXPECT_EQ(setsockopt(U, Level, IP_DROP_MEMBERSHIP,
                                     reinterpret_cast<const char*>(&Group), sizeof Group),
                          0);
            }
            // Seven bytes are one short of the two IPv4 addresses in the record, so the length
            // check must refuse them.
            EXPECT_EQ(
                setsockopt(U, Level, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&Group), 7),
                SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
            const in_addr Interface = Group.imr_interface;
            // Takes the address of the interface, not an index, and must give the same address
            // back when read.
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
            // The three bytes make ff02::33: FF marks a multicast address and 02 limits it to the
            // local link, which is why the interface has to be named as well.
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
    // The port is taken but nobody listens, so the connect is refused. As the client does not
    // block, it learns of this through select.
    const SOCKET Closed = Bound(AF_INET, SOCK_STREAM);
    TAddress Target = LocalOf(Closed);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    u_long On = 1;
    ASSERT_EQ(ioctlsocket(Client, static_cast<int32_t>(FIONBIO), &On), 0);
    // The last error is looked at only when connect failed. Any code but WSAEWOULDBLOCK means that
    // the outcome is known already and select has nothing left to show.
    if (connect(Client, Target.Get(), Target.Length) == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
        GTEST_SKIP() << "the refusal came at once";
    }
    fd_set Write{1, {Client}};
    fd_set Except{1, {Client}};
    timeval Wait{2, 0};
    // The socket is in both sets, yet the result is 1 and not 2: a failed connect counts for
    // Except and is removed from Write. Code that waits only for writing would not notice the
    // failure.
    ASSERT_EQ(select(0, nullptr, &Write, &Except, &Wait), 1);
    EXPECT_EQ(Write.fd_count, 0u);
    EXPECT_EQ(Except.fd_count, 1u);
    int32_t Error = 0;
    int32_t Length = 4;
    // The except set tells just that the connect failed; SO_ERROR gives the reason as a Windows
    // Sockets code.
    ASSERT_EQ(getsockopt(Client, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error), &Length),
              0);
    EXPECT_EQ(Error, WSAECONNREFUSED);
}

TEST_F(TWinsockTest, UrgentDataReachesTheExceptSet) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    // The flag sends the byte as TCP urgent data, which the except set announces.
    ASSERT_EQ(send(Client, "!", 1, MSG_OOB), 1);
    fd_set Except{1, {Server}};
    timeval Wait{2, 0};
    ASSERT_EQ(select(0, nullptr, nullptr, &Except, &Wait), 1);
    // Starts at 1, so the 0 expected below must have been written by the call.
    u_long AtMark = 1;
    ASSERT_EQ(ioctlsocket(Server, static_cast<int32_t>(SIOCATMARK), &AtMark), 0);
    EXPECT_EQ(AtMark, 0u); // urgent data waits
    char Byte = 0;
    // The flag is needed on this side too: the urgent byte is kept apart from the ordinary data
    // unless a socket asks for it inline.
    EXPECT_EQ(recv(Server, &Byte, 1, MSG_OOB), 1);
    EXPECT_EQ(Byte, '!');
}

// ---- select and WSAPoll --------------------------------------------------------------

TEST_F(TWinsockTest, SelectRewritesSetsToReadyHandlesInOrder) {
    const SOCKET A = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET B = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET C = Bound(AF_INET, SOCK_DGRAM);
    TAddress ToA = LocalOf(A);
    TAddress ToC = LocalOf(C);
    // One sender fills two receivers, and B, in the middle of Read, stays without data. The
    // rewritten set must close the gap and keep the order: {A, B, C} becomes {A, C}.
    ASSERT_EQ(sendto(B, "1", 1, 0, ToA.Get(), ToA.Length), 1);
    ASSERT_EQ(sendto(B, "2", 1, 0, ToC.Get(), ToC.Length), 1);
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
    // B was in the set when it was passed in, so this shows that membership is judged by the
    // rewritten contents.
    EXPECT_FALSE(__WSAFDIsSet(B, &Read));

    // A time-out empties the sets.
    fd_set Idle{1, {B}};
    // The second field is in microseconds, so this is 20 ms.
    timeval Short{0, 20000};
    EXPECT_EQ(select(0, &Idle, nullptr, nullptr, &Short), 0);
    EXPECT_EQ(Idle.fd_count, 0u);

    // A null time-out waits without limit; here a handle is ready already.
    fd_set Ready{1, {A}};
    // A's datagram has not been read since it was reported, so A is ready still and the call
    // cannot hang.
    EXPECT_EQ(select(0, &Ready, nullptr, nullptr, nullptr), 1);
}

TEST_F(TWinsockTest, SelectRejectsBadSetsAndLeavesThemAlone) {
    const SOCKET A = Bound(AF_INET, SOCK_DGRAM);
    // POSIX would treat a wait without descriptors as a pause; here an empty set is refused just
    // like no set at all.
    fd_set Empty{0, {}};
    timeval Zero{0, 0};
    EXPECT_EQ(select(0, &Empty, nullptr, nullptr, &Zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &Zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    // Just one handle is filled in, as it is the count that must be refused.
    fd_set TooMany{kFdSetCapacity + 1, {A}};
    EXPECT_EQ(select(0, &TooMany, nullptr, nullptr, &Zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    const SOCKET Gone = socket(AF_INET, SOCK_DGRAM, 0);
    closesocket(Gone);
    fd_set WithClosed{2, {A, Gone}};
    // A alone could be written to at once, but the closed handle behind it fails the call, and
    // both handles stay in the set.
    EXPECT_EQ(select(0, nullptr, &WithClosed, nullptr, &Zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(WithClosed.fd_count, 2u);
    // The sets are in order this time, so the negative time-out is the only thing wrong.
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
    // The middle entry must be passed over without an error. Each revents is preset to -1, so a 0
    // shows that it was written, and the result counts the entries with events, here 1.
    WSAPOLLFD Fds[3] = {{A, POLLRDNORM, -1}, {INVALID_SOCKET, POLLRDNORM, -1}, {B, POLLIN, -1}};
    ASSERT_EQ(WSAPoll(Fds, 3, 2000), 1);
    EXPECT_EQ(Fds[0].revents, POLLRDNORM);
    EXPECT_EQ(Fds[1].revents, 0); // skipped
    EXPECT_EQ(Fds[2].revents, 0);
    // Asking for POLLPRI is not allowed, and the call fails as a whole instead of reporting it in
    // the entry.
    WSAPOLLFD Bad{A, POLLPRI, 0};
    EXPECT_EQ(WSAPoll(&Bad, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WSAPoll(Fds, 0, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    ASSERT_EQ(shutdown(Client, SD_SEND), 0);
    WSAPOLLFD Closed{Server, POLLRDNORM, 0};
    // The client's half-close is an event without any data. It is reported as POLLHUP although
    // only reading was asked for.
    ASSERT_EQ(WSAPoll(&Closed, 1, 2000), 1);
    EXPECT_TRUE(Closed.revents & POLLHUP);
}

// ---- Extension functions ---------------------------------------------------------------

TEST_F(TWinsockTest, ExtensionFunctionsByGuid) {
    const SOCKET S = Track(socket(AF_INET, SOCK_STREAM, 0));
    // Pairs each identifier with the function that the socket must hand out, so asking by
    // identifier gives the same address as linking does.
    struct TCase {
        const char* Name;
        GUID Id;
        void* Function;
    } const Cases[] = {
        {"AcceptEx", WSAID_ACCEPTEX, reinterpret_cast<void*>(&AcceptEx)},
        {"GetAcceptExSockaddrs", WSAID_GETACCEPTEXSOCKADDRS,
         reinterpret_cast<void*>(&GetAcceptExSockaddrs)},
        {"ConnectEx", WSAID_CONNECTEX, reinterpret_cast<void*>(&ConnectEx)},
        {"DisconnectEx", WSAID_DISCONNECTEX, reinterpret_cast<void*>(&DisconnectEx)},
        {"TransmitFile", WSAID_TRANSMITFILE, reinterpret_cast<void*>(&TransmitFile)},
        {"WSARecvMsg", WSAID_WSARECVMSG, reinterpret_cast<void*>(&WSARecvMsg)},
        {"WSASendMsg", WSAID_WSASENDMSG, reinterpret_cast<void*>(&WSASendMsg)},
        {"WSAPoll", WSAID_WSAPOLL, reinterpret_cast<void*>(&WSAPoll)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A copy, because WSAIoctl takes its input through a pointer to non-const and the table is
        // const.
        GUID Id = C.Id;
        void* Function = nullptr;
        DWORD Returned = 0;
        ASSERT_EQ(WSAIoctl(S, SIO_GET_EXTENSION_FUNCTION_POINTER, &Id, sizeof Id, &Function,
                           sizeof Function, &Returned, nullptr, nullptr),
                  0);
        EXPECT_EQ(Function, C.Function);
        EXPECT_EQ(Returned, sizeof(void*));
    }
    GUID Unknown = WSAID_TRANSMITPACKETS; // not available here
    void* Function = nullptr;
    DWORD Returned = 0;
    EXPECT_EQ(WSAIoctl(S, SIO_GET_EXTENSION_FUNCTION_POINTER, &Unknown, sizeof Unknown, &Function,
                       sizeof Function, &Returned, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    GUID Known = WSAID_ACCEPTEX;
    // The identifier is known, but 4 bytes cannot hold a 64-bit pointer. That gives WSAEFAULT,
    // while an unknown identifier gives WSAEINVAL.
    EXPECT_EQ(WSAIoctl(S, SIO_GET_EXTENSION_FUNCTION_POINTER, &Known, sizeof Known, &Function, 4,
                       &Returned, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(WSAIoctl(S, 0x12345678, nullptr, 0, nullptr, 0, &Returned, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(TWinsockTest, RoutingInterfaceQueryGivesTheLocalAddress) {
    const SOCKET S = Track(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in To = Loopback4(9);
    sockaddr_in From{};
    DWORD Returned = 0;
    // Asks which local address would be used to reach To. For a loopback target that is the
    // loopback address itself.
    ASSERT_EQ(WSAIoctl(S, SIO_ROUTING_INTERFACE_QUERY, &To, sizeof To, &From, sizeof From,
                       &Returned, nullptr, nullptr),
              0)
        << WSAGetLastError();
    EXPECT_EQ(Returned, sizeof From);
    EXPECT_EQ(From.sin_family, AF_INET);
    EXPECT_EQ(From.sin_addr.S_addr(), htonl(INADDR_LOOPBACK));
    // Eight bytes are too few for the 16 of an IPv4 address. The call fails, but Returned still
    // tells the size needed.
    EXPECT_EQ(WSAIoctl(S, SIO_ROUTING_INTERFACE_QUERY, &To, sizeof To, &From, 8, &Returned, nullptr,
                       nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(Returned, sizeof From);
}

/// Walks the Windows control messages of a received message.
struct TControlSeen {
    // Set once packet information was found; without it Address and Index keep their zeros.
    bool Info = false;
    // In network order. An IPv4 address uses the first 4 bytes.
    uint8_t Address[16] = {};
    uint32_t Index = 0;
    // Stays at -1 until a hop limit is found, so a missing one cannot pass for a real count.
    int32_t Hops = -1;
};

TControlSeen WalkControl(const WSAMSG& AMsg, int32_t ALevel) {
    TControlSeen Seen;
    const auto* P = reinterpret_cast<const uint8_t*>(AMsg.Control.buf);
    size_t Offset = 0;
    while (AMsg.Control.len - Offset >= sizeof(WSACMSGHDR)) {
        WSACMSGHDR H;
        // The header is copied out of the byte buffer, so the buffer need not be aligned for it.
        std::memcpy(&H, P + Offset, sizeof H);
        EXPECT_EQ(H.cmsg_level, ALevel);
        // WsaCmsgLen(0) is the length of a message without data, which is the distance from a
        // header to its data.
        const uint8_t* Data = P + Offset + WsaCmsgLen(0);
        // The same two type constants are used for both families; ALevel is what tells them apart.
        if (H.cmsg_type == IP_PKTINFO) {
            Seen.Info = true;
            // The record starts with the address, 4 or 16 bytes, and the 4-byte interface index
            // follows, so the index is read at offset 4 or 16.
            const size_t Length = ALevel == IPPROTO_IP ? 4 : 16;
            std::memcpy(Seen.Address, Data, Length);
            std::memcpy(&Seen.Index, Data + Length, 4);
        } else if (H.cmsg_type == IP_HOPLIMIT) {
            std::memcpy(&Seen.Hops, Data, 4);
        }
        // cmsg_len counts header and data but not the padding, so it is rounded up to reach the
        // next header.
        Offset += WsaCmsgAlign(H.cmsg_len);
    }
    return Seen;
}

TEST_F(TWinsockTest, WSARecvMsgReportsDestinationInterfaceAndHopLimit) {
    for (const auto& F : kFamilies) {
        SCOPED_TRACE(F.Name);
        if (F.Family == AF_INET6 && !Ipv6Loopback()) {
            GTEST_SKIP() << "::1 is not available";
        }
        const int32_t Level = F.Family == AF_INET ? IPPROTO_IP : IPPROTO_IPV6;
        const SOCKET Receiver = Bound(F.Family, SOCK_DGRAM);
        const SOCKET Sender = Bound(F.Family, SOCK_DGRAM);
        const int32_t On = 1;
        // Both kinds of message have to be asked for before the datagram is sent, or it could
        // arrive without them.
        ASSERT_EQ(setsockopt(Receiver, Level, IP_PKTINFO, reinterpret_cast<const char*>(&On), 4),
                  0);
        ASSERT_EQ(setsockopt(Receiver, Level, IP_HOPLIMIT, reinterpret_cast<const char*>(&On), 4),
                  0);
        const int32_t Hops = 7;
        const int32_t HopOption = F.Family == AF_INET ? IP_TTL : IPV6_UNICAST_HOPS;
        // Set on the sender and looked for on the receiver. Loopback passes no router that would
        // lower it, so the 7 must arrive unchanged.
        ASSERT_EQ(setsockopt(Sender, Level, HopOption, reinterpret_cast<const char*>(&Hops), 4), 0);
        TAddress To = LocalOf(Receiver);
        ASSERT_EQ(sendto(Sender, "ping", 4, 0, To.Get(), To.Length), 4);

        // The function is called through the pointer that the socket hands out, so this also shows
        // that the pointer works.
        LPFN_WSARECVMSG RecvMsg = nullptr;
        GUID Id = WSAID_WSARECVMSG;
        DWORD Returned = 0;
        ASSERT_EQ(WSAIoctl(Receiver, SIO_GET_EXTENSION_FUNCTION_POINTER, &Id, sizeof Id, &RecvMsg,
                           sizeof RecvMsg, &Returned, nullptr, nullptr),
                  0);
        char Data[16] = {};
        WSABUF Buffer{sizeof Data, Data};
        alignas(8) char Control[128];
        TAddress From;
        // The name length and the control length go in as the room available and come back as the
        // size used. The checks below expect 16 or 28 for the name, and WalkControl reads no
        // further than the control length returned.
        WSAMSG Msg{From.Get(),
                   static_cast<INT>(sizeof From.Storage),
                   &Buffer,
                   1,
                   {sizeof Control, Control},
                   0};
        DWORD Got = 0;
        ASSERT_EQ(RecvMsg(Receiver, &Msg, &Got, nullptr, nullptr), 0) << WSAGetLastError();
        EXPECT_EQ(Got, 4u);
        EXPECT_STREQ(Data, "ping");
        EXPECT_EQ(Msg.namelen, F.Family == AF_INET ? 16 : 28);
        EXPECT_EQ(Msg.dwFlags, 0u);
        const TControlSeen Seen = WalkControl(Msg, Level);
        EXPECT_TRUE(Seen.Info);
        const TAddress Expected = LoopbackOf(F.Family);
        // Skips to the address inside the socket address: offset 4 in IPv4, after family and port,
        // and offset 8 in IPv6, where 4 bytes of flow information come in between.
        const uint8_t* ExpectedAddress =
            reinterpret_cast<const uint8_t*>(&Expected.Storage) + (F.Family == AF_INET ? 4 : 8);
        EXPECT_EQ(std::memcmp(Seen.Address, ExpectedAddress, F.Family == AF_INET ? 4 : 16), 0);
        EXPECT_EQ(Seen.Index, H::LoopbackIndex());
        EXPECT_EQ(Seen.Hops, 7);

        // A control buffer with room for one message only: the rest is cut.
        ASSERT_EQ(sendto(Sender, "ping", 4, 0, To.Get(), To.Length), 4);
        // No room for the sender's name, and control room for one message with an in6_pktinfo,
        // though the receiver asked for two. The datagram is still delivered, and MSG_CTRUNC tells
        // that control data was lost.
        WSAMSG Tight{nullptr,
                     0,
                     &Buffer,
                     1,
                     {static_cast<u_long>(WsaCmsgSpace(sizeof(in6_pktinfo))), Control},
                     0};
        ASSERT_EQ(RecvMsg(Receiver, &Tight, &Got, nullptr, nullptr), 0);
        EXPECT_TRUE(Tight.dwFlags & MSG_CTRUNC);
        EXPECT_LE(Tight.Control.len, WsaCmsgSpace(sizeof(in6_pktinfo)));
    }
}

TEST_F(TWinsockTest, WSASendMsgSendsFromTheGivenSource) {
    const SOCKET Receiver = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET Sender = Bound(AF_INET, SOCK_DGRAM);
    TAddress To = LocalOf(Receiver);
    char Payload[] = "msg";
    WSABUF Buffer{3, Payload};
    // WsaCmsgSpace counts the padding after the data and so gives the size of the buffer, whereas
    // cmsg_len in the header below is made with WsaCmsgLen, without padding.
    alignas(8) uint8_t Control[WsaCmsgSpace(sizeof(in_pktinfo))] = {};
    const WSACMSGHDR Header{WsaCmsgLen(sizeof(in_pktinfo)), IPPROTO_IP, IP_PKTINFO};
    in_pktinfo Info{};
    // Names the source address. The interface index stays 0, which leaves the interface to the
    // system.
    Info.ipi_addr.SetS_addr(htonl(INADDR_LOOPBACK));
    // The message is put together by hand: the header first, then the record at WsaCmsgLen(0),
    // where a reader expects the data.
    std::memcpy(Control, &Header, sizeof Header);
    std::memcpy(Control + WsaCmsgLen(0), &Info, sizeof Info);
    WSAMSG Msg{To.Get(), To.Length, &Buffer, 1, {sizeof Control, reinterpret_cast<char*>(Control)},
               0};
    DWORD Sent = 0;
    ASSERT_EQ(WSASendMsg(Sender, &Msg, 0, &Sent, nullptr, nullptr), 0) << WSAGetLastError();
    EXPECT_EQ(Sent, 3u);
    char Got[8] = {};
    EXPECT_EQ(recv(Receiver, Got, sizeof Got, 0), 3);
    EXPECT_STREQ(Got, "msg");
}

TEST_F(TWinsockTest, TransmitFileSendsHeadFileAndTailConcurrent) {
    std::vector<uint8_t> Content(300000);
    for (size_t I = 0; I < Content.size(); ++I) {
        // I * 7 alone repeats every 256 bytes, so a lost block of that size could go unnoticed; I
        // / 251 makes the pattern drift. At I = 251 the sum is 1757 + 1 = 1758, stored as 222.
        Content[I] = static_cast<uint8_t>(I * 7 + I / 251);
    }
    struct TCase {
        const char* Name;
        DWORD Count;   // 0: the whole file
        DWORD PerSend; // 0: any
    } const Cases[] = {{"whole file", 0, 0}, {"a part in small pieces", 123457, 4096}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SOCKET Client, Server;
        TcpPair(AF_INET, Client, Server);
        const int File = H::CreateTempFile(Content.data(), Content.size());
        ASSERT_GE(File, 0);
        char Head[] = "HEAD";
        char Tail[] = "TAIL";
        TRANSMIT_FILE_BUFFERS Buffers{Head, 4, Tail, 4};
        BOOL Result = kFalse;
        int32_t Error = 0;
        // Runs on a second thread because the data may be more than the socket buffers hold. The
        // sender then has to wait until this thread has read some of it.
        std::thread Sender([&] {
            Result = TransmitFile(Server, static_cast<HANDLE>(File), C.Count, C.PerSend, nullptr,
                                  &Buffers, TF_DISCONNECT);
            // Read on the sending thread, as the last error is kept for each thread.
            Error = WSAGetLastError();
        });
        std::string Received;
        char Chunk[8192];
        // Ends at the 0 that comes when TF_DISCONNECT has ended the connection after the tail.
        // Without that flag the loop would wait for more.
        for (int32_t N; (N = recv(Client, Chunk, sizeof Chunk, 0)) > 0;) {
            Received.append(Chunk, static_cast<size_t>(N));
        }
        Sender.join();
        H::CloseFile(File);
        EXPECT_EQ(Result, kTrue) << Error;
        // A count of 0 stands for the whole file, so the client expects 4 + 300000 + 4 bytes in
        // the first row and 4 + 123457 + 4 in the second.
        const size_t Sent = C.Count ? C.Count : Content.size();
        const std::string Expected =
            "HEAD" + std::string(Content.begin(), Content.begin() + static_cast<long>(Sent)) +
            "TAIL";
        EXPECT_EQ(Received.size(), Expected.size());
        // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of up to 300 KB.
        EXPECT_TRUE(Received == Expected);
    }
}

TEST_F(TWinsockTest, AcceptExTakesConnectionDataAndAddresses) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(connect(Client, Target.Get(), Target.Length), 0);
    // Sent before AcceptEx is called, so the first data is on its way already and the call need
    // not wait long for it.
    ASSERT_EQ(send(Client, "first", 5, 0), 5);
    const SOCKET Accepting = Track(socket(AF_INET, SOCK_STREAM, 0));
    // An address area must be 16 bytes larger than the address it takes: 16 + 16 = 32.
    constexpr DWORD kArea = sizeof(sockaddr_in) + 16;
    // Holds three parts in a row: 5 bytes of data, the area of the local address and that of the
    // remote one, 5 + 2 * 32 = 69 bytes.
    uint8_t Out[5 + 2 * kArea] = {};
    DWORD Got = 0;
    // Address areas without the 16 spare bytes are refused before any connection is taken.
    EXPECT_EQ(AcceptEx(Listener, Accepting, Out, 5, kArea - 1, kArea, &Got, nullptr), kFalse);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    ASSERT_EQ(AcceptEx(Listener, Accepting, Out, 5, kArea, kArea, &Got, nullptr), kTrue)
        << WSAGetLastError();
    EXPECT_EQ(Got, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Out), 5), "first");
    sockaddr* Local = nullptr;
    sockaddr* Remote = nullptr;
    INT LocalLength = 0;
    INT RemoteLength = 0;
    // The three sizes must be those given to AcceptEx, because the two areas in Out are found from
    // them.
    GetAcceptExSockaddrs(Out, 5, kArea, kArea, &Local, &LocalLength, &Remote, &RemoteLength);
    ASSERT_NE(Local, nullptr);
    ASSERT_NE(Remote, nullptr);
    EXPECT_EQ(LocalLength, 16);
    EXPECT_EQ(RemoteLength, 16);
    sockaddr_in L, R;
    // Copied out, as nothing here promises that the pointers are aligned for a sockaddr_in.
    std::memcpy(&L, Local, sizeof L);
    std::memcpy(&R, Remote, sizeof R);
    EXPECT_EQ(ntohs(L.sin_port), Target.Port());
    EXPECT_EQ(ntohs(R.sin_port), LocalOf(Client).Port());
    // The connection lives on the handle given.
    EXPECT_EQ(send(Accepting, "back", 4, 0), 4);
    char Buffer[8] = {};
    EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 4);
    EXPECT_STREQ(Buffer, "back");
}

TEST_F(TWinsockTest, ConnectExNeedsABoundSocketAndSendsFirstData) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    const SOCKET Unbound = Track(socket(AF_INET, SOCK_STREAM, 0));
    DWORD Sent = 0;
    char Data[] = "hi";
    // Unlike connect, ConnectEx does not bind the socket by itself, so an unbound one is refused
    // and no connection reaches the listener.
    EXPECT_EQ(ConnectEx(Unbound, Target.Get(), Target.Length, Data, 2, &Sent, nullptr), kFalse);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    const SOCKET Client = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(ConnectEx(Client, Target.Get(), Target.Length, Data, 2, &Sent, nullptr), kTrue)
        << WSAGetLastError();
    EXPECT_EQ(Sent, 2u);
    const SOCKET Server = Track(accept(Listener, nullptr, nullptr));
    char Buffer[4] = {};
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 2);
    // TF_REUSE_SOCKET keeps the handle valid but puts a new, unbound socket behind it, so Client
    // must be bound again before the next ConnectEx.
    EXPECT_TRUE(DisconnectEx(Client, nullptr, TF_REUSE_SOCKET, 0));
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 0);
    // The handle holds a fresh socket again, ready for another connection.
    const SOCKET Again = Bound(AF_INET, SOCK_STREAM);
    ASSERT_NE(Again, INVALID_SOCKET);
    // Again serves to find a free port: its address is noted, it is closed, and Client is then
    // bound in its place.
    TAddress Local = LocalOf(Again);
    closesocket(Again);
    // Closed by the test, so it must not be closed again in TearDown, when the number could belong
    // to another socket.
    FOpen.erase(std::find(FOpen.begin(), FOpen.end(), Again));
    ASSERT_EQ(bind(Client, Local.Get(), Local.Length), 0) << WSAGetLastError();
    // No data goes along this time, so Sent has to be set back to 0 from the 2 of the first
    // connection.
    ASSERT_EQ(ConnectEx(Client, Target.Get(), Target.Length, nullptr, 0, &Sent, nullptr), kTrue)
        << WSAGetLastError();
    EXPECT_EQ(Sent, 0u);
}

// ---- Events -----------------------------------------------------------------------------

TEST_F(TWinsockTest, EventObjectsAreManualReset) {
    const WSAEVENT A = WSACreateEvent();
    const WSAEVENT B = WSACreateEvent();
    ASSERT_NE(A, WSA_INVALID_EVENT);
    ASSERT_NE(B, WSA_INVALID_EVENT);
    const WSAEVENT Both[2] = {A, B};
    // Both events start unset, and a time-out of 0 just looks at them without waiting.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kFalse, 0, kFalse), WSA_WAIT_TIMEOUT);
    ASSERT_TRUE(WSASetEvent(B));
    // The result tells the position in the array: B is entry 1, so it is WSA_WAIT_EVENT_0 + 1.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kFalse, 0, kFalse), WSA_WAIT_EVENT_0 + 1);
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kFalse, 0, kFalse),
              WSA_WAIT_EVENT_0 + 1); // still set
    // Waiting for all needs A too. B alone does not end the wait, which runs into its 20 ms.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kTrue, 20, kFalse), WSA_WAIT_TIMEOUT);
    ASSERT_TRUE(WSASetEvent(A));
    ASSERT_TRUE(WSASetEvent(A)); // setting twice changes nothing
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kTrue, 0, kFalse), WSA_WAIT_EVENT_0);
    ASSERT_TRUE(WSAResetEvent(A));
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &A, kFalse, 0, kFalse), WSA_WAIT_TIMEOUT);
    ASSERT_TRUE(WSACloseEvent(A));
    // A closed event is no longer a handle.
    EXPECT_EQ(WSASetEvent(A), kFalse);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
    // A is closed but still in the array, which fails the wait although B is set and would end it
    // by itself.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kFalse, 0, kFalse), WSA_WAIT_FAILED);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
    EXPECT_EQ(WSAWaitForMultipleEvents(0, Both, kFalse, 0, kFalse), WSA_WAIT_FAILED);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_PARAMETER);
    EXPECT_TRUE(WSACloseEvent(B));
}

TEST_F(TWinsockTest, EventSetByAnotherThreadEndsTheWaitConcurrent) {
    const WSAEVENT E = WSACreateEvent();
    // The pause lets the main thread enter the wait first. Should the setter be faster, the event
    // simply stays set and the wait still ends.
    std::thread Setter([E] {
        Sleep(20);
        WSASetEvent(E);
    });
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &E, kFalse, WSA_INFINITE, kFalse), WSA_WAIT_EVENT_0);
    // Joined before the close, so WSASetEvent cannot run on a closed event.
    Setter.join();
    WSACloseEvent(E);
}

// The WSAEventSelect tests run against the monitor thread: they carry Concurrent.

/// Waits for the event and hands over the socket's recorded events.
WSANETWORKEVENTS WaitNetworkEvents(SOCKET ASocket, WSAEVENT AEvent, DWORD ATimeoutMs = 2000) {
    // A time-out returns this zeroed record, so lNetworkEvents of 0 means that nothing was
    // recorded in the time given.
    WSANETWORKEVENTS Events{};
    if (WSAWaitForMultipleEvents(1, &AEvent, kFalse, ATimeoutMs, kFalse) == WSA_WAIT_EVENT_0) {
        // Hands over the socket's record, clears it and resets AEvent in one step, so the next
        // call waits for something new.
        EXPECT_EQ(WSAEnumNetworkEvents(ASocket, AEvent, &Events), 0);
    }
    return Events;
}

TEST_F(TWinsockTest, EventSelectRecordsReadOnceUntilReceiveConcurrent) {
    const SOCKET Receiver = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET Sender = Bound(AF_INET, SOCK_DGRAM);
    TAddress To = LocalOf(Receiver);
    const WSAEVENT E = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(Receiver, E, FD_READ), 0);
    char Buffer[8];
    EXPECT_EQ(recv(Receiver, Buffer, sizeof Buffer, 0), SOCKET_ERROR); // now non-blocking
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(sendto(Sender, "a", 1, 0, To.Get(), To.Length), 1);
    WSANETWORKEVENTS Got = WaitNetworkEvents(Receiver, E);
    EXPECT_EQ(Got.lNetworkEvents, FD_READ);
    EXPECT_EQ(Got.iErrorCode[FD_READ_BIT], 0);
    // A second datagram is not recorded before a receive re-enables FD_READ.
    ASSERT_EQ(sendto(Sender, "b", 1, 0, To.Get(), To.Length), 1);
    // Here 100 ms without an event count as proof that nothing was recorded, so this check always
    // takes its full time.
    EXPECT_EQ(WaitNetworkEvents(Receiver, E, 100).lNetworkEvents, 0);
    // Takes "a" and re-enables FD_READ. As "b" is there already, the event is recorded again
    // without a new arrival.
    EXPECT_EQ(recv(Receiver, Buffer, sizeof Buffer, 0), 1);
    EXPECT_EQ(WaitNetworkEvents(Receiver, E).lNetworkEvents, FD_READ); // "b" still waits
    EXPECT_EQ(recv(Receiver, Buffer, sizeof Buffer, 0), 1);
    EXPECT_EQ(WaitNetworkEvents(Receiver, E, 100).lNetworkEvents, 0);
    // Ends the selection before the event is closed, so nothing is left that would set it.
    ASSERT_EQ(WSAEventSelect(Receiver, 0, 0), 0);
    WSACloseEvent(E);
}

TEST_F(TWinsockTest, EventSelectFollowsAConnectionConcurrent) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    const WSAEVENT ListenEvent = WSACreateEvent();
    // The listener itself reports just FD_ACCEPT. The other three are selected for the accepted
    // socket, which takes the selection over.
    ASSERT_EQ(WSAEventSelect(Listener, ListenEvent, FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE), 0);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);

    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    const WSAEVENT ClientEvent = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(Client, ClientEvent, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE), 0);
    const int32_t R = connect(Client, Target.Get(), Target.Length);
    EXPECT_TRUE(R == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
    WSANETWORKEVENTS Got{};
    // FD_CONNECT and FD_WRITE may come together or one after the other, and reading a record
    // clears it. So up to two records are gathered before the check.
    for (int I = 0; I < 2 && Got.lNetworkEvents != (FD_CONNECT | FD_WRITE); ++I) {
        const WSANETWORKEVENTS More = WaitNetworkEvents(Client, ClientEvent);
        Got.lNetworkEvents |= More.lNetworkEvents;
        Got.iErrorCode[FD_CONNECT_BIT] |= More.iErrorCode[FD_CONNECT_BIT];
    }
    EXPECT_EQ(Got.lNetworkEvents, FD_CONNECT | FD_WRITE);
    EXPECT_EQ(Got.iErrorCode[FD_CONNECT_BIT], 0);

    // The listener was selected for reading and writing too, yet a waiting connection is recorded
    // as FD_ACCEPT alone.
    EXPECT_EQ(WaitNetworkEvents(Listener, ListenEvent).lNetworkEvents, FD_ACCEPT);
    const SOCKET Server = Track(accept(Listener, nullptr, nullptr));
    ASSERT_NE(Server, INVALID_SOCKET);
    // The accepted socket has the listener's selection (and event).
    EXPECT_EQ(WaitNetworkEvents(Server, ListenEvent).lNetworkEvents, FD_WRITE);
    ASSERT_EQ(send(Client, "data", 4, 0), 4);
    // The event is shared with the listener, but the record is asked of Server and so holds that
    // socket's events.
    EXPECT_EQ(WaitNetworkEvents(Server, ListenEvent).lNetworkEvents, FD_READ);
    char Buffer[8];
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 4);
    ASSERT_EQ(shutdown(Client, SD_SEND), 0);
    const WSANETWORKEVENTS Close = WaitNetworkEvents(Server, ListenEvent);
    // Tests the one bit, since other events may be recorded along with the close.
    EXPECT_TRUE(Close.lNetworkEvents & FD_CLOSE);
    EXPECT_EQ(Close.iErrorCode[FD_CLOSE_BIT], 0);
    WSACloseEvent(ListenEvent);
    WSACloseEvent(ClientEvent);
}

TEST_F(TWinsockTest, EventSelectReportsARefusedConnectConcurrent) {
    const SOCKET Closed = Bound(AF_INET, SOCK_STREAM);
    TAddress Target = LocalOf(Closed);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    const WSAEVENT E = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(Client, E, FD_CONNECT), 0);
    // Loopback may refuse at once or a moment later. In the first case the code comes from connect
    // itself, in the second from the FD_CONNECT slot of the record.
    if (connect(Client, Target.Get(), Target.Length) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED); // refused at once: nothing to record
    } else {
        const WSANETWORKEVENTS Got = WaitNetworkEvents(Client, E);
        EXPECT_EQ(Got.lNetworkEvents, FD_CONNECT);
        EXPECT_EQ(Got.iErrorCode[FD_CONNECT_BIT], WSAECONNREFUSED);
    }
    WSACloseEvent(E);
}

// ---- Providers, text, databases ---------------------------------------------------------

TEST_F(TWinsockTest, EnumProtocolsReportsTheNeededLength) {
    DWORD Length = 0;
    // A call without a buffer and with length 0 is how a caller learns the size to allocate.
    EXPECT_EQ(WSAEnumProtocolsW(nullptr, nullptr, &Length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
    ASSERT_GT(Length, 0u);
    // 628 is the size of one record in bytes, so the needed length must be a whole number of
    // records.
    ASSERT_EQ(Length % 628, 0u);
    const DWORD Count = Length / 628;
    std::vector<WSAPROTOCOL_INFOW> Infos(Count);
    // One byte too few is refused like no room at all, and the full length is written back to
    // Short.
    DWORD Short = Length - 1;
    EXPECT_EQ(WSAEnumProtocolsW(nullptr, Infos.data(), &Short), SOCKET_ERROR);
    EXPECT_EQ(Short, Length);
    ASSERT_EQ(WSAEnumProtocolsW(nullptr, Infos.data(), &Length), static_cast<int32_t>(Count));
    bool Tcp4 = false;
    bool Udp4 = false;
    for (const auto& I : Infos) {
        Tcp4 = Tcp4 || (I.iAddressFamily == AF_INET && I.iProtocol == IPPROTO_TCP &&
                        I.iSocketType == SOCK_STREAM && I.iMaxSockAddr == 16);
        Udp4 = Udp4 || (I.iAddressFamily == AF_INET && I.iProtocol == IPPROTO_UDP &&
                        (I.dwServiceFlags1 & XP1_CONNECTIONLESS));
        EXPECT_NE(I.szProtocol[0], 0);
    }
    EXPECT_TRUE(Tcp4);
    EXPECT_TRUE(Udp4);
    // TCP and UDP for each family that is available: 2 * 2 = 4 with IPv6, 2 without.
    EXPECT_EQ(Count, Ipv6Loopback() ? 4u : 2u);

    // The list of wanted protocols ends with 0.
    int32_t UdpOnly[] = {IPPROTO_UDP, 0};
    std::vector<WSAPROTOCOL_INFOA> Narrow(Count);
    // The record with char names differs in size from the wide one, so the length is worked out
    // from its own type.
    DWORD NarrowLength = static_cast<DWORD>(Narrow.size() * sizeof(WSAPROTOCOL_INFOA));
    const int32_t N = WSAEnumProtocolsA(UdpOnly, Narrow.data(), &NarrowLength);
    ASSERT_GT(N, 0);
    for (int32_t I = 0; I < N; ++I) {
        EXPECT_EQ(Narrow[static_cast<size_t>(I)].iProtocol, IPPROTO_UDP);
    }
}

// A plain TEST, because inet_addr and inet_ntoa just convert text and must work with no start-up
// held.
TEST(Ws2_32TextTest, InetAddrParsesTheDottedForms) {
    struct TCase {
        const char* Text;
        u_long Expected; // network order as host bytes a.b.c.d
    } const Cases[] = {
        {"1.2.3.4", 0x04030201u},
        {"127.0.0.1", 0x0100007Fu},
        {"0x7f.1", 0x0100007Fu}, // two parts: the last fills 24 bits
        {"127.1", 0x0100007Fu},
        {"10.1.2", 0x0200010Au},      // three parts: the last fills 16 bits
        {"0177.0.0.01", 0x0100007Fu}, // octal
        {"16909060", 0x04030201u},    // one part: all 32 bits
        {"1.2.3.4 trailing", 0x04030201u},
        {"1.2.3.256", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE},
        {"1..3.4", INADDR_NONE},
        {"1.2.3.", INADDR_NONE},
        {"", INADDR_NONE},
        {"08", INADDR_NONE}, // not an octal digit
        {"4294967296", INADDR_NONE},
        {"abc", INADDR_NONE},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(inet_addr(C.Text), C.Expected);
    }
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
    in_addr A;
    A.SetS_addr(0x0100007Fu);
    EXPECT_STREQ(inet_ntoa(A), "127.0.0.1");
}

TEST_F(TWinsockTest, InetPtonAndNtopAreStrict) {
    struct TCase {
        int32_t Family;
        const char* Text;
        INT Result;
        // The text expected on the way back, null where the text must not parse. It may differ
        // from Text: "2001:DB8::0:1" comes back in lower case and in its shortest form.
        const char* Back;
    } const Cases[] = {
        {AF_INET, "192.0.2.1", 1, "192.0.2.1"},
        {AF_INET, "127.1", 0, nullptr}, // the short forms are inet_addr's only
        {AF_INET, "0x7f.0.0.1", 0, nullptr},
        {AF_INET, "1.2.3.4 ", 0, nullptr},
        {AF_INET6, "2001:DB8::0:1", 1, "2001:db8::1"},
        {AF_INET6, "::ffff:192.0.2.1", 1, "::ffff:192.0.2.1"},
        {AF_INET6, "fe80::1%1", 0, nullptr}, // no scope
        {AF_INET6, "1::2::3", 0, nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // Zeroed like WideBytes below, so all 16 bytes can be compared even where IPv4 fills 4 of
        // them or a refused text fills none.
        uint8_t Bytes[16] = {};
        EXPECT_EQ(inet_pton(C.Family, C.Text, Bytes), C.Result);
        const std::string Narrow = C.Text;
        // The texts are plain ASCII, so widening them one char at a time gives valid UTF-16.
        const std::u16string Wide(Narrow.begin(), Narrow.end());
        uint8_t WideBytes[16] = {};
        EXPECT_EQ(InetPtonW(C.Family, Wide.c_str(), WideBytes), C.Result);
        EXPECT_EQ(std::memcmp(Bytes, WideBytes, 16), 0);
        if (!C.Back) {
            continue;
        }
        char Text[64];
        ASSERT_EQ(inet_ntop(C.Family, Bytes, Text, sizeof Text), Text);
        EXPECT_STREQ(Text, C.Back);
        WCHAR WideText[64];
        ASSERT_EQ(InetNtopW(C.Family, Bytes, WideText, 64), WideText);
        EXPECT_EQ(std::u16string(WideText), std::u16string(C.Back, C.Back + std::strlen(C.Back)));
        // One character short: refused, nothing written.
        char Short[64] = "untouched";
        EXPECT_EQ(inet_ntop(C.Family, Bytes, Short, std::strlen(C.Back)), nullptr);
        EXPECT_EQ(WSAGetLastError(), static_cast<int32_t>(ERROR_INVALID_PARAMETER));
        EXPECT_STREQ(Short, "untouched");
    }
    uint8_t Bytes[16];
    EXPECT_EQ(inet_pton(99, "1.2.3.4", Bytes), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    // The buffer is null with size 0 as well, but the unknown family is what must be reported.
    EXPECT_EQ(inet_ntop(99, Bytes, nullptr, 0), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(TWinsockTest, AddressTextBothWays) {
    struct TCase {
        const char* Text;
        int32_t Family;
        const char* Back; // null: the text is not an address
    } const Cases[] = {
        {"192.168.1.2", AF_INET, "192.168.1.2"},
        {"192.168.1.2:8080", AF_INET, "192.168.1.2:8080"},
        {"10.1:1", AF_INET, "10.0.0.1:1"},
        {"::1", AF_INET6, "::1"},
        {"[::1]:443", AF_INET6, "[::1]:443"},
        {"fe80::1%5", AF_INET6, "fe80::1%5"},
        {"[fe80::1%5]:80", AF_INET6, "[fe80::1%5]:80"},
        {"2001:db8:0:0:0:0:0:1", AF_INET6, "2001:db8::1"},
        {"::ffff:1.2.3.4", AF_INET6, "::ffff:1.2.3.4"},
        {"1.2.3.4:65536", AF_INET, nullptr},
        {"1.2.3.4:", AF_INET, nullptr},
        {"[::1", AF_INET6, nullptr},
        {"[::1]x", AF_INET6, nullptr},
        {"::1%", AF_INET6, nullptr},
        {"1.2.3.4", AF_INET6, nullptr},
        {"::1", AF_INET, nullptr},
        {"1.2.3.4", 99, nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        sockaddr_storage A{};
        int32_t Length = sizeof A;
        // A copy, because the function takes its text through a pointer to non-const.
        std::string Text = C.Text;
        const int32_t R = WSAStringToAddressA(Text.data(), C.Family, nullptr,
                                              reinterpret_cast<sockaddr*>(&A), &Length);
        if (!C.Back) {
            EXPECT_EQ(R, SOCKET_ERROR);
            // The bad rows, from a port above 65535 to a family that does not fit the text, must
            // all give this one code.
            EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
            continue;
        }
        ASSERT_EQ(R, 0);
        EXPECT_EQ(Length, C.Family == AF_INET ? 16 : 28);
        char Out[64];
        // Goes in as the room and comes back as the characters written with the NUL, so "::1"
        // gives 4.
        DWORD OutLength = sizeof Out;
        ASSERT_EQ(WSAAddressToStringA(reinterpret_cast<sockaddr*>(&A), static_cast<DWORD>(Length),
                                      nullptr, Out, &OutLength),
                  0);
        EXPECT_STREQ(Out, C.Back);
        EXPECT_EQ(OutLength, std::strlen(C.Back) + 1);
        // The UTF-16 forms agree.
        std::u16string Wide(Text.begin(), Text.end());
        sockaddr_storage W{};
        int32_t WLength = sizeof W;
        ASSERT_EQ(WSAStringToAddressW(Wide.data(), C.Family, nullptr,
                                      reinterpret_cast<sockaddr*>(&W), &WLength),
                  0);
        // Compares the whole address record, so port and scope must agree between the two forms as
        // well.
        EXPECT_EQ(std::memcmp(&A, &W, static_cast<size_t>(Length)), 0);
        WCHAR WOut[64];
        DWORD WOutLength = 64;
        ASSERT_EQ(WSAAddressToStringW(reinterpret_cast<sockaddr*>(&W), static_cast<DWORD>(WLength),
                                      nullptr, WOut, &WOutLength),
                  0);
        EXPECT_EQ(std::u16string(WOut), std::u16string(C.Back, C.Back + std::strlen(C.Back)));
    }
    // Short buffers report the size needed.
    sockaddr_in6 A6{};
    // One byte less than the 28 of an IPv6 address.
    int32_t Short = 27;
    char Text[] = "::1";
    EXPECT_EQ(
        WSAStringToAddressA(Text, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&A6), &Short),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(Short, 28);
    sockaddr_in A4 = Loopback4(80);
    char Out[4];
    DWORD OutLength = sizeof Out;
    EXPECT_EQ(
        WSAAddressToStringA(reinterpret_cast<sockaddr*>(&A4), sizeof A4, nullptr, Out, &OutLength),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // sizeof of the literal counts the NUL: 12 characters and 1 more make 13.
    EXPECT_EQ(OutLength, sizeof "127.0.0.1:80");
}

// The name is in no hosts file: the lookup asks the test's own resolver on
// loopback, where nothing answers.
TEST_F(TWinsockTest, UnknownHostNameFailsWithAResolverCode) {
    REQUIRE_ISOLATED_RESOLVER();
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    const int32_t Code = WSAGetLastError();
    // All three codes are accepted, as which one comes depends on how the lookup ends without an
    // answer.
    EXPECT_TRUE(Code == WSAHOST_NOT_FOUND || Code == WSATRY_AGAIN || Code == WSANO_DATA) << Code;
}

TEST_F(TWinsockTest, DatabaseRecordsInWindowsLayout) {
    // The text is an address already, so no hosts file or resolver has to know it.
    const hostent* Host = gethostbyname("127.0.0.1");
    ASSERT_NE(Host, nullptr) << WSAGetLastError();
    EXPECT_EQ(Host->h_addrtype, AF_INET);
    EXPECT_EQ(Host->h_length, 4);
    ASSERT_NE(Host->h_addr_list[0], nullptr);
    // The address contains zero bytes, so it is compared by length and not as a string.
    EXPECT_EQ(std::memcmp(Host->h_addr_list[0], "\x7f\0\0\x01", 4), 0);
    EXPECT_EQ(Host->h_addr_list[1], nullptr);

    const servent* Service = getservbyname("http", "tcp");
    // A machine may have no services database, so the record is checked only where there is one.
    if (Service) {
        EXPECT_EQ(ntohs(static_cast<u_short>(Service->s_port)), 80);
        EXPECT_STREQ(Service->s_proto, "tcp");
        // Fills the thread's record anew, so Service must not be read after this call.
        const servent* ByPort = getservbyport(htons(80), "tcp");
        ASSERT_NE(ByPort, nullptr);
        EXPECT_STREQ(ByPort->s_name, "http");
    }
    EXPECT_EQ(getservbyname("no-such-service", "tcp"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANO_DATA);
    const protoent* Protocol = getprotobynumber(IPPROTO_UDP);
    if (Protocol) {
        EXPECT_STREQ(Protocol->p_name, "udp");
        EXPECT_EQ(getprotobyname("udp")->p_proto, IPPROTO_UDP);
    }

    char Name[256];
    ASSERT_EQ(gethostname(Name, sizeof Name), 0);
    // The room needed counts the NUL. One less is refused, and exactly this much must be enough.
    const int32_t Needed = static_cast<int32_t>(std::strlen(Name)) + 1;
    EXPECT_EQ(gethostname(Name, Needed - 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(gethostname(Name, Needed), 0);
}

// A lookup may be given the text of the thread's previous record, which the
// same storage is about to hold again.
TEST_F(TWinsockTest, DatabaseLookupsTakeTheTextOfThePreviousRecord) {
    const hostent* Host = gethostbyname("127.0.0.1");
    ASSERT_NE(Host, nullptr) << WSAGetLastError();
    // h_name points into the record that this call is about to fill. The text has to be taken out
    // before the storage is reused, or the lookup would search for a damaged name.
    Host = gethostbyname(Host->h_name);
    ASSERT_NE(Host, nullptr) << WSAGetLastError();
    EXPECT_STREQ(Host->h_name, "127.0.0.1");
    ASSERT_NE(Host->h_addr_list[0], nullptr);
    EXPECT_EQ(std::memcmp(Host->h_addr_list[0], "\x7f\0\0\x01", 4), 0);
    if (gethostbyaddr("\x7f\0\0\x01", 4, AF_INET)) { // a machine that names 127.0.0.1
        // The same with the address bytes, which lie in the previous record too.
        Host = gethostbyaddr(Host->h_addr_list[0], 4, AF_INET);
        ASSERT_NE(Host, nullptr) << WSAGetLastError();
        ASSERT_NE(Host->h_addr_list[0], nullptr);
        EXPECT_EQ(std::memcmp(Host->h_addr_list[0], "\x7f\0\0\x01", 4), 0);
    }

    const servent* Service = getservbyname("http", "tcp");
    if (!Service) {
        GTEST_SKIP() << "no services database on this machine";
    }
    Service = getservbyname(Service->s_name, Service->s_proto);
    ASSERT_NE(Service, nullptr) << WSAGetLastError();
    EXPECT_EQ(ntohs(static_cast<u_short>(Service->s_port)), 80);
    // s_port is passed by value, but s_proto still points into the record being replaced.
    Service = getservbyport(Service->s_port, Service->s_proto);
    ASSERT_NE(Service, nullptr) << WSAGetLastError();
    EXPECT_STREQ(Service->s_name, "http");

    const protoent* Protocol = getprotobyname("udp");
    if (Protocol) {
        Protocol = getprotobyname(Protocol->p_name);
        ASSERT_NE(Protocol, nullptr) << WSAGetLastError();
        EXPECT_EQ(Protocol->p_proto, IPPROTO_UDP);
    }
}

TEST_F(TWinsockTest, GetAddrInfoWBuildsWindowsRecords) {
    ADDRINFOW Hints{};
    // The node must be a numeric address, so nothing is looked up and the result does not depend
    // on the machine.
    Hints.ai_flags = AI_NUMERICHOST;
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* List = nullptr;
    ASSERT_EQ(GetAddrInfoW(u"127.0.0.1", u"80", &Hints, &List), 0);
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->ai_family, AF_INET);
    EXPECT_EQ(List->ai_socktype, SOCK_STREAM);
    EXPECT_EQ(List->ai_addrlen, 16u);
    sockaddr_in A;
    std::memcpy(&A, List->ai_addr, sizeof A);
    EXPECT_EQ(A.sin_family, AF_INET);
    EXPECT_EQ(ntohs(A.sin_port), 80);
    EXPECT_EQ(A.sin_addr.S_addr(), htonl(INADDR_LOOPBACK));
    // Family and socket type are both fixed by the hints, which leaves a single record.
    EXPECT_EQ(List->ai_next, nullptr);
    FreeAddrInfoW(List);
    // Freeing a null list is allowed and does nothing.
    FreeAddrInfoW(nullptr);

    // Takes back the numeric flag, the family and the socket type. localhost may then give several
    // records of either family, which the loop below checks one by one.
    Hints = {};
    Hints.ai_flags = AI_CANONNAME;
    List = nullptr;
    ASSERT_EQ(GetAddrInfoW(u"localhost", nullptr, &Hints, &List), 0);
    ASSERT_NE(List, nullptr);
    ASSERT_NE(List->ai_canonname, nullptr);
    EXPECT_FALSE(std::u16string(List->ai_canonname).empty());
    for (ADDRINFOW* I = List; I; I = I->ai_next) {
        EXPECT_TRUE(I->ai_family == AF_INET || I->ai_family == AF_INET6);
        EXPECT_EQ(I->ai_addrlen, I->ai_family == AF_INET ? 16u : 28u);
        EXPECT_EQ(I->ai_addr->sa_family, I->ai_family);
    }
    FreeAddrInfoW(List);

    ADDRINFOA NarrowHints{};
    NarrowHints.ai_flags = AI_NUMERICHOST;
    ADDRINFOA* Narrow = nullptr;
    // The hints name no family, so the text alone decides that the result is IPv6.
    ASSERT_EQ(getaddrinfo("::1", "443", &NarrowHints, &Narrow), 0);
    ASSERT_NE(Narrow, nullptr);
    EXPECT_EQ(Narrow->ai_family, AF_INET6);
    EXPECT_EQ(Narrow->ai_addrlen, 28u);
    freeaddrinfo(Narrow);
}

TEST_F(TWinsockTest, GetAddrInfoWFailsWithWindowsCodes) {
    struct TCase {
        const char* Name;
        const char16_t* Node;
        const char16_t* Service;
        int32_t Flags;
        int32_t Family;
        // Goes into a field of the hints that must be 0. The last row sets it to 1 to have the
        // hints refused.
        SIZE_T AddrLen;
        int32_t Code;
    } const Cases[] = {
        {"not numeric", u"not-an-address", nullptr, AI_NUMERICHOST, AF_UNSPEC, 0,
         WSAHOST_NOT_FOUND},
        {"unknown service", u"127.0.0.1", u"no-such-service", AI_NUMERICHOST, AF_INET, 0,
         WSATYPE_NOT_FOUND},
        {"unknown family", u"127.0.0.1", nullptr, 0, 99, 0, WSAEAFNOSUPPORT},
        {"unknown flag", u"127.0.0.1", nullptr, 0x40000000, AF_INET, 0, WSAEINVAL},
        {"neither node nor service", nullptr, nullptr, 0, AF_INET, 0, WSAHOST_NOT_FOUND},
        {"hints not zeroed", u"127.0.0.1", nullptr, 0, AF_INET, 1, WSANO_RECOVERY},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ADDRINFOW Hints{};
        Hints.ai_flags = C.Flags;
        Hints.ai_family = C.Family;
        Hints.ai_addrlen = C.AddrLen;
        // A mark that is never followed as a pointer; it shows whether a failing call writes to
        // List.
        ADDRINFOW* List = reinterpret_cast<ADDRINFOW*>(1);
        EXPECT_EQ(GetAddrInfoW(C.Node, C.Service, &Hints, &List), C.Code);
        // The code comes back as the result and is left as the last error too, and both must
        // agree.
        EXPECT_EQ(WSAGetLastError(), C.Code);
        EXPECT_EQ(List, reinterpret_cast<ADDRINFOW*>(1)); // untouched on failure
    }
}

TEST_F(TWinsockTest, GetNameInfoWGivesNumericTextAndChecksRoom) {
    const sockaddr_in A = Loopback4(80);
    WCHAR Host[NI_MAXHOST];
    WCHAR Service[NI_MAXSERV];
    ASSERT_EQ(GetNameInfoW(reinterpret_cast<const sockaddr*>(&A), sizeof A, Host, NI_MAXHOST,
                           Service, NI_MAXSERV, NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_EQ(std::u16string(Host), u"127.0.0.1");
    EXPECT_EQ(std::u16string(Service), u"80");
    EXPECT_EQ(GetNameInfoW(reinterpret_cast<const sockaddr*>(&A), sizeof A, Host, 9, nullptr, 0,
                           NI_NUMERICHOST),
              WSAEFAULT); // 9 characters cannot hold "127.0.0.1" and its NUL
    // This time the address is short, 8 of its 16 bytes, while the text buffer is large enough.
    EXPECT_EQ(GetNameInfoW(reinterpret_cast<const sockaddr*>(&A), 8, Host, NI_MAXHOST, nullptr, 0,
                           NI_NUMERICHOST),
              WSAEFAULT);
    // A buffer of length 0 asks for nothing: the other part is still given.
    Host[0] = u'x';
    ASSERT_EQ(GetNameInfoW(reinterpret_cast<const sockaddr*>(&A), sizeof A, Host, 0, Service,
                           NI_MAXSERV, NI_NUMERICSERV),
              0);
    EXPECT_EQ(std::u16string(Service), u"80");
    EXPECT_EQ(Host[0], u'x');
    char Narrow[NI_MAXHOST];
    char NarrowPort[NI_MAXSERV] = "x";
    // The narrow function keeps the same rule: the service buffer has length 0, so its "x" must
    // survive while the host is given.
    ASSERT_EQ(getnameinfo(reinterpret_cast<const sockaddr*>(&A), sizeof A, Narrow, sizeof Narrow,
                          NarrowPort, 0, NI_NUMERICHOST),
              0);
    EXPECT_STREQ(Narrow, "127.0.0.1");
    EXPECT_STREQ(NarrowPort, "x");
    const sockaddr_in6 A6 = Loopback6(8080);
    char NarrowHost[64];
    char NarrowService[8];
    ASSERT_EQ(getnameinfo(reinterpret_cast<const sockaddr*>(&A6), sizeof A6, NarrowHost,
                          sizeof NarrowHost, NarrowService, sizeof NarrowService,
                          NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_STREQ(NarrowHost, "::1");
    EXPECT_STREQ(NarrowService, "8080");
    // A scoped address keeps its scope number.
    sockaddr_in6 Scoped{};
    Scoped.sin6_family = AF_INET6;
    // The bytes FE 80 make a link-local address, which means something only together with an
    // interface. The index of that interface follows the % in the text.
    Scoped.sin6_addr.Byte[0] = 0xFE;
    Scoped.sin6_addr.Byte[1] = 0x80;
    Scoped.sin6_addr.Byte[15] = 1;
    Scoped.sin6_scope_id = H::LoopbackIndex();
    ASSERT_EQ(getnameinfo(reinterpret_cast<const sockaddr*>(&Scoped), sizeof Scoped, NarrowHost,
                          sizeof NarrowHost, nullptr, 0, NI_NUMERICHOST),
              0);
    EXPECT_EQ(std::string(NarrowHost), "fe80::1%" + std::to_string(H::LoopbackIndex()));
}

TEST(Ws2_32ThreadTest, StartupsErrorsAndBuffersArePerThreadConcurrent) {
    WSADATA Data;
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0); // keeps the library started throughout
    constexpr int kThreads = 8;
    std::vector<std::thread> Threads;
    // Each thread counts its failures in an element of its own, and the main thread reads them
    // after the joins.
    std::vector<int> Failures(kThreads, 0);
    for (int T = 0; T < kThreads; ++T) {
        Threads.emplace_back([T, &Failures] {
            for (int I = 0; I < 200; ++I) {
                WSADATA Own;
                if (WSAStartup(0x0202, &Own) != 0) {
                    ++Failures[T];
                }
                // Each thread sees its own last error...
                const int32_t Mine = 20000 + T;
                // The threads use 20000 to 20007, so a value set by another thread would not
                // match.
                WSASetLastError(Mine);
                if (WSAGetLastError() != Mine) {
                    ++Failures[T];
                }
                // The handle names no socket. The failing send must replace Mine with its own
                // code, on this thread.
                if (send(INVALID_SOCKET - 1, "x", 1, 0) != SOCKET_ERROR ||
                    WSAGetLastError() != WSAENOTSOCK) {
                    ++Failures[T];
                }
                // ...and its own inet_ntoa buffer.
                in_addr A;
                A.SetS_addr(htonl(0x0A000000u | static_cast<u_long>(T)));
                const std::string Expected = "10.0.0." + std::to_string(T);
                if (Expected != inet_ntoa(A)) {
                    ++Failures[T];
                }
                // With the start-up held outside, the count moves between 1 and 9 and does not
                // reach 0 while threads run.
                if (WSACleanup() != 0) {
                    ++Failures[T];
                }
            }
        });
    }
    for (auto& Thread : Threads) {
        Thread.join();
    }
    for (int T = 0; T < kThreads; ++T) {
        EXPECT_EQ(Failures[T], 0) << "thread " << T;
    }
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR); // every start-up was matched
}

TEST(Ws2_32ByteOrderTest, SwapsToNetworkOrder) {
    // The swapped constants suppose a little-endian machine; the two round trips below hold on
    // any.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(htonl(0x12345678u), 0x78563412u);
    EXPECT_EQ(ntohs(htons(0xBEEF)), 0xBEEF);
    EXPECT_EQ(ntohl(htonl(0xDEADBEEFu)), 0xDEADBEEFu);
}

// ---- Signals, handles that are not sockets, clean-up, the descriptor limit ------------

int64_t MsSince(std::chrono::steady_clock::time_point AStart) {
    // The steady clock is not moved by changes of the system time. The cast drops the fraction, so
    // 299.9 ms gives 299.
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
        int32_t ExpectedError;
    } const Cases[] = {{"receive", SO_RCVTIMEO, WSAETIMEDOUT},
                       {"send to a peer that reads nothing", SO_SNDTIMEO, WSAETIMEDOUT},
                       {"accept", SO_RCVTIMEO, WSAEWOULDBLOCK}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SOCKET Client, Server, Listener;
        TcpPair(AF_INET, Client, Server, &Listener);
        // The accept row is told by its error, the one WSAEWOULDBLOCK in the table. It waits on
        // Listener, whose queue is empty since TcpPair took the only connection.
        const SOCKET Subject = C.ExpectedError == WSAEWOULDBLOCK ? Listener : Server;
        const DWORD Ms = 300;
        ASSERT_EQ(setsockopt(Subject, SOL_SOCKET, C.Option, reinterpret_cast<const char*>(&Ms), 4),
                  0);
        const int32_t Small = 4096; // both ends: the 4 MiB cannot fit in the buffers
        setsockopt(Subject, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&Small), 4);
        setsockopt(Client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&Small), 4);
        std::vector<char> Buffer(1 << 22, 'x');
        H::StartSignals(20, 1500);
        const auto Start = std::chrono::steady_clock::now();
        int32_t Result = 0;
        if (C.Option == SO_SNDTIMEO) {
            Result = send(Subject, Buffer.data(), static_cast<int32_t>(Buffer.size()), 0);
        } else if (Subject == Listener) {
            // Brings the handle into the form of the other two results, so the checks below serve
            // all three calls.
            Result = accept(Listener, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0;
        } else {
            Result = recv(Subject, Buffer.data(), 16, 0);
        }
        // Kept before StopSignals and the checks, which could change it.
        const int32_t Error = WSAGetLastError();
        const int64_t Took = MsSince(Start);
        H::StopSignals();
        // 250 leaves some room below the 300 ms. The upper bound shows that the time-out was not
        // started anew: signals go on for 1500 ms, so a call that restarted after each would last
        // longer than that.
        EXPECT_GE(Took, 250);
        EXPECT_LT(Took, 1000);
        // A send that moved a part before its time was up gives the number of bytes, less than the
        // 4194304 asked for. One that moved nothing fails with the time-out code.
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
    // 65536 bytes in pieces of 4096 are 16 sends with 8 ms before each, so the data takes at least
    // 128 ms. With a signal every 5 ms the receive is interrupted again and again.
    constexpr int32_t kTotal = 65536;
    constexpr int32_t kPiece = 4096;
    std::vector<char> Out(kTotal);
    for (int32_t I = 0; I < kTotal; ++I) {
        // I / 256 shifts the pattern from one block of 256 bytes to the next, so a piece lost or
        // out of order changes the comparison.
        Out[static_cast<size_t>(I)] = static_cast<char>(I * 13 + I / 256);
    }
    std::thread Sender([&] {
        for (int32_t Done = 0; Done < kTotal; Done += kPiece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            send(Client, Out.data() + Done, kPiece, 0);
        }
    });
    std::vector<char> In(kTotal);
    H::StartSignals(5, 2000);
    WSASetLastError(0);
    // The flag asks for all the bytes in one call, so a signal halfway must not make it return
    // what has come so far.
    const int32_t Got = recv(Server, In.data(), kTotal, MSG_WAITALL);
    H::StopSignals();
    Sender.join();
    EXPECT_EQ(Got, kTotal) << WSAGetLastError();
    EXPECT_TRUE(In == Out);
    // The end of the data still ends a MSG_WAITALL receive early.
    ASSERT_EQ(send(Client, "tail", 4, 0), 4);
    ASSERT_EQ(shutdown(Client, SD_SEND), 0);
    EXPECT_EQ(recv(Server, In.data(), kTotal, MSG_WAITALL), 4);
}

TEST_F(TWinsockTest, HandlesThatAreNotSocketsAreRefusedUntouched) {
    int WriteEnd = -1;
    const int ReadEnd = H::MakePipe(WriteEnd);
    ASSERT_GE(ReadEnd, 0);
    // The tests take socket handles and descriptors as the same numbers, so the pipe's reading end
    // can be passed off as a socket.
    const SOCKET Pipe = static_cast<SOCKET>(ReadEnd);
    u_long On = 1;
    u_long Count = 0;
    DWORD Returned = 0;
    char Byte = 0;
    int32_t Value = 0;
    int32_t Length = sizeof Value;
    // Every row must give SOCKET_ERROR and WSAENOTSOCK, so a row is no more than a name and a
    // call.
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
    // With data waiting in the pipe, a recv that went through to the descriptor would succeed and
    // take it; the two bytes are read back at the end.
    ASSERT_EQ(H::WriteDescriptor(WriteEnd, "ab", 2), 2);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WSASetLastError(0);
        EXPECT_EQ(C.Call(), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    }
    // closesocket was among the refused calls, so the pipe must be open still. The next check
    // shows that the FIONBIO rows did not change its mode either.
    EXPECT_TRUE(H::IsOpenDescriptor(ReadEnd));
    EXPECT_FALSE(H::IsNonBlockingDescriptor(ReadEnd));
    WSAPOLLFD Entry{Pipe, POLLRDNORM, 0};
    // WSAPoll does not fail on such a handle: it marks the entry POLLNVAL and counts it.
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
    FOpen.clear(); // left open on purpose
    // A clean-up that is not the last one leaves them alone.
    WSADATA Data;
    // The count goes from 1 to 2 and back to 1, so the clean-up that follows is not the last.
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    ASSERT_EQ(WSACleanup(), 0);
    EXPECT_TRUE(H::IsOpenDescriptor(static_cast<int>(Left)));
    ASSERT_EQ(WSACleanup(), 0);
    // After the last clean-up no socket can be made. If one can, a start-up is held elsewhere and
    // the sockets had to stay open, so the checks below would mean nothing.
    if (socket(AF_INET, SOCK_DGRAM, 0) != INVALID_SOCKET) {
        GTEST_SKIP() << "another start-up of the module is still held in this process";
    }
    for (const SOCKET S : {Left, Client, Server}) {
        EXPECT_FALSE(H::IsOpenDescriptor(static_cast<int>(S))) << S;
    }
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0); // for the fixture's clean-up
    char Byte = 0;
    // A new start-up must not bring the old handle back to life.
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
    // Nothing was sent to the sockets, so no event may be recorded while the limit is still the
    // normal one.
    ASSERT_EQ(WSAWaitForMultipleEvents(1, &E, kFalse, 200, kFalse), WSA_WAIT_TIMEOUT);
    // Lowered to 20 with 40 sockets selected. The sockets exist already and stay open; it is the
    // length of the array for poll that is now too large.
    if (!H::LowerDescriptorLimit(kSockets / 2)) {
        GTEST_SKIP() << "the descriptor limit cannot be lowered";
    }
    char Byte = 0;
    recv(Selected[0], &Byte, 1, 0); // wakes the monitor
    // This result and the next ones are kept in variables and checked after the limit has been
    // restored.
    const DWORD Waited = WSAWaitForMultipleEvents(1, &E, kFalse, 2000, kFalse);
    WSANETWORKEVENTS Got{};
    const int32_t Enumerated = WSAEnumNetworkEvents(Selected[0], E, &Got);
    // The failure keeps coming back while callers re-enable their events; the
    // monitor must wait between passes instead of spinning.
    const int64_t CpuBefore = H::ProcessCpuMs();
    const auto Start = std::chrono::steady_clock::now();
    // Pauses of 50 ms make about 8 rounds, each of which re-enables FD_READ on all 40 sockets.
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
    // No datagram ever came, so FD_READ with an error is how the monitor passes its failure on.
    // The test does not fix which code it is.
    EXPECT_NE(Got.iErrorCode[FD_READ_BIT], 0);
    // A monitor that spun would use nearly all of the 400 ms or so; 150 ms leaves room for the
    // receives of this loop.
    EXPECT_LT(CpuUsed, 150);
    for (const SOCKET S : Selected) {
        WSAEventSelect(S, 0, 0);
    }
    WSACloseEvent(E);
}

TEST_F(TWinsockTest, AcceptExNeedsNoSpareDescriptor) {
    SOCKET Client = INVALID_SOCKET;
    const SOCKET Listener = ListenerWithPendingConnection(Client);
    // Made before the descriptor table is filled, since no socket can be made after that.
    const SOCKET Accepting = Track(socket(AF_INET, SOCK_STREAM, 0));
    constexpr DWORD kArea = sizeof(sockaddr_in) + 16;
    // The data length passed below is 0, so just the two address areas are needed, 2 * 32 = 64
    // bytes.
    uint8_t Out[2 * kArea] = {};
    DWORD Got = 0;
    // Descriptors may have been taken before the attempt gave up, so they are given back ahead of
    // the skip.
    if (!H::ExhaustDescriptors()) {
        H::RestoreDescriptors();
        GTEST_SKIP() << "the descriptor table cannot be filled";
    }
    // The connection has to get onto Accepting although no further descriptor can be had at this
    // moment.
    const BOOL Accepted = AcceptEx(Listener, Accepting, Out, 0, kArea, kArea, &Got, nullptr);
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
        // Ends the connection and asks for a fresh socket behind the same handle.
        std::function<BOOL(SOCKET)> Renew;
    } const Cases[] = {
        {"DisconnectEx", [](SOCKET S) { return DisconnectEx(S, nullptr, TF_REUSE_SOCKET, 0); }},
        {"TransmitFile",
         [](SOCKET S) {
             // No file and no buffers: nothing is sent, which leaves the disconnect and the
             // renewal.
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
        const BOOL Renewed = C.Renew(Client);
        const int32_t Error = WSAGetLastError();
        H::RestoreDescriptors();
        EXPECT_EQ(Renewed, kFalse);
        // A fresh socket needs a descriptor and none is free. It has to be had before anything is
        // shut down, because a shutdown cannot be undone.
        EXPECT_EQ(Error, WSAEMFILE);
        // Nothing was shut down: the connection carries data both ways.
        ASSERT_EQ(send(Client, "ping", 4, 0), 4);
        char Buffer[8] = {};
        EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 4);
        ASSERT_EQ(send(Server, "pong", 4, 0), 4);
        EXPECT_EQ(recv(Client, Buffer, sizeof Buffer, 0), 4);
        // With a spare descriptor the renewal works and gives a fresh socket.
        EXPECT_EQ(C.Renew(Client), kTrue) << WSAGetLastError();
        // The server reads the orderly end: this time the old connection really was ended.
        EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 0);
        TAddress Peer;
        Peer.Length = sizeof Peer.Storage;
        // The fresh socket behind the handle has no peer, so the old connection is gone from it.
        EXPECT_EQ(getpeername(Client, Peer.Get(), &Peer.Length), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    }
}

} // namespace
} // namespace Orvo::Win

// ---- Helpers for the POSIX-side tests -----------------------------------------------------

namespace Orvo::Tests::Winsock {

using namespace Orvo::Win;

// Makes a connected pair without the fixture. Nothing is tracked, so the caller owns both handles
// and closes them with CloseSocket. The steps are chained through Ok: after the first failure the
// later ones are left out, AServer becomes INVALID_SOCKET and the result is false. The library
// must have been started.
bool MakeTcpPair(uintptr_t& AClient, uintptr_t& AServer) {
    const SOCKET Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.SetS_addr(htonl(INADDR_LOOPBACK));
    // getsockname writes into the same A that was bound, so port 0 is replaced by the real port
    // before connect uses it.
    int32_t Length = sizeof A;
    bool Ok = bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 &&
              listen(Listener, 1) == 0 &&
              getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Length) == 0;
    AClient = socket(AF_INET, SOCK_STREAM, 0);
    Ok = Ok && connect(AClient, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
    AServer = Ok ? accept(Listener, nullptr, nullptr) : INVALID_SOCKET;
    // The listener is needed up to the accept; closing it does not touch the pair.
    closesocket(Listener);
    return Ok && AServer != INVALID_SOCKET;
}

void CloseSocket(uintptr_t ASocket) {
    closesocket(ASocket);
}

// Returns the number of bytes taken, or SOCKET_ERROR with the code in LastError().
int32_t SendBytes(uintptr_t ASocket, const char* AData, int32_t ALength) {
    return send(ASocket, AData, ALength, 0);
}

// Waits until one of the handles can be read and copies the ready ones to AReady in the order
// select leaves them. At most kFdSetCapacity handles are looked at, and AReady needs room for as
// many as were passed. Returns select's result: the number ready, 0 after a time-out, or
// SOCKET_ERROR, which an ACount of 0 gives too because select refuses an empty set.
int32_t SelectRead(const uintptr_t* AHandles, uint32_t ACount, int32_t ATimeoutMs,
                   uintptr_t* AReady, uint32_t* AReadyCount) {
    fd_set Set{};
    for (uint32_t I = 0; I < ACount && I < kFdSetCapacity; ++I) {
        Set.fd_array[Set.fd_count++] = AHandles[I];
    }
    // Whole seconds first, then the rest in microseconds: 1500 ms becomes {1, 500000}.
    const timeval Wait{ATimeoutMs / 1000, (ATimeoutMs % 1000) * 1000};
    const int32_t R = select(0, &Set, nullptr, nullptr, &Wait);
    *AReadyCount = R >= 0 ? Set.fd_count : 0;
    // The count is 0 after a failure. select leaves the set as it was in that case, and its
    // handles would otherwise pass for ready ones.
    for (uint32_t I = 0; I < *AReadyCount; ++I) {
        AReady[I] = Set.fd_array[I];
    }
    return R;
}

// Sets the switch and both times in one call. The times are in milliseconds, whereas the option
// TCP_KEEPALIVE takes seconds. Returns 0, or SOCKET_ERROR with the code in LastError().
int32_t SetKeepAliveValues(uintptr_t ASocket, uint32_t AOn, uint32_t ATimeMs,
                           uint32_t AIntervalMs) {
    tcp_keepalive Values{AOn, ATimeMs, AIntervalMs};
    // Nothing comes back from this control, but a call without an OVERLAPPED needs a place for the
    // byte count.
    DWORD Returned = 0;
    return WSAIoctl(ASocket, SIO_KEEPALIVE_VALS, &Values, sizeof Values, nullptr, 0, &Returned,
                    nullptr, nullptr);
}

// The code is kept for each thread, so ask on the thread whose call failed and before another call
// replaces it.
int32_t LastError() {
    return WSAGetLastError();
}

// Adds one to the start-up count of the process, so each call needs a Stop of its own. The result
// is not passed on.
void Start() {
    WSADATA Data;
    WSAStartup(0x0202, &Data);
}

// Takes one start-up back. If it was the last, the sockets still open are closed with it, pairs
// from MakeTcpPair included.
void Stop() {
    WSACleanup();
}

} // namespace Orvo::Tests::Winsock
