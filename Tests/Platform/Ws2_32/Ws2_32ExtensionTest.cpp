//===- Tests/Platform/Ws2_32/Ws2_32ExtensionTest.cpp - Extension functions
//----------------------===//
#include "Ws2_32Fixture.h"

namespace Orvo::Win {
namespace {

// Covers the Winsock extension functions: finding them by GUID through WSAIoctl, then messages
// with control data, file transmission, and AcceptEx and ConnectEx. Some tests fetch the function
// pointer as a Windows program would, others call the function directly; the first test shows that
// both give the same address. Buffers and lengths are laid out by hand, so many checks concern
// sizes: what is refused, what is reported as needed and what is cut. WalkControl turns received
// control messages into a TControlSeen for the message tests.
TEST_F(TWinsockTest, ExtensionFunctionsByGuid) {
    const SOCKET S = Track(socket(AF_INET, SOCK_STREAM, 0));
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
        GUID Id = C.Id;
        // Starts at null on each pass, so a pointer from the previous case cannot pass the check.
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
    // Four bytes of output cannot hold a pointer of eight, so a known GUID fails too, with a
    // different code from an unknown one.
    EXPECT_EQ(WSAIoctl(S, SIO_GET_EXTENSION_FUNCTION_POINTER, &Known, sizeof Known, &Function, 4,
                       &Returned, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(WSAIoctl(S, 0x12345678, nullptr, 0, nullptr, 0, &Returned, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

// Asks which local address would be used to reach a loopback destination; the answer must be
// loopback as well. Nothing is sent.
TEST_F(TWinsockTest, RoutingInterfaceQueryGivesTheLocalAddress) {
    const SOCKET S = Track(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in To = Loopback4(9);
    sockaddr_in From{};
    DWORD Returned = 0;
    ASSERT_EQ(WSAIoctl(S, SIO_ROUTING_INTERFACE_QUERY, &To, sizeof To, &From, sizeof From,
                       &Returned, nullptr, nullptr),
              0)
        << WSAGetLastError();
    EXPECT_EQ(Returned, sizeof From);
    EXPECT_EQ(From.sin_family, AF_INET);
    EXPECT_EQ(From.sin_addr.S_addr(), htonl(INADDR_LOOPBACK));
    // Eight bytes are too few for the 16 of a sockaddr_in. The call fails but still reports the
    // size needed in Returned.
    EXPECT_EQ(WSAIoctl(S, SIO_ROUTING_INTERFACE_QUERY, &To, sizeof To, &From, 8, &Returned, nullptr,
                       nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(Returned, sizeof From);
}

/// Walks the Windows control messages of a received message.
struct TControlSeen {
    // Records that a packet-info message was present, which the zeroed Address and Index could not
    // show by themselves.
    bool Info = false;
    // Has room for an IPv6 address; an IPv4 one fills only the first four bytes.
    uint8_t Address[16] = {};
    uint32_t Index = 0;
    // -1 marks a missing hop-limit message, since no real hop count is negative.
    int32_t Hops = -1;
};

// Goes from header to header by offset and copies the values out with memcpy, so the buffer needs
// no particular alignment. It expects the messages to be of ALevel, which also decides how long
// the address is.
TControlSeen WalkControl(const WSAMSG& AMsg, int32_t ALevel) {
    TControlSeen Seen;
    const auto* P = reinterpret_cast<const uint8_t*>(AMsg.Control.buf);
    size_t Offset = 0;
    while (AMsg.Control.len - Offset >= sizeof(WSACMSGHDR)) {
        WSACMSGHDR H;
        std::memcpy(&H, P + Offset, sizeof H);
        EXPECT_EQ(H.cmsg_level, ALevel);
        const uint8_t* Data = P + Offset + WsaCmsgLen(0);
        // The IPv4 names serve both levels, because the Windows headers give the IPv6 options the
        // same numbers.
        if (H.cmsg_type == IP_PKTINFO) {
            Seen.Info = true;
            // Both packet-info structures hold the address first and the interface index right
            // after it, at byte 4 for IPv4 and at byte 16 for IPv6.
            const size_t Length = ALevel == IPPROTO_IP ? 4 : 16;
            std::memcpy(Seen.Address, Data, Length);
            std::memcpy(&Seen.Index, Data + Length, 4);
        } else if (H.cmsg_type == IP_HOPLIMIT) {
            std::memcpy(&Seen.Hops, Data, 4);
        }
        // cmsg_len covers the header and data but not the padding behind them, so it is rounded up
        // to reach the next header.
        Offset += WsaCmsgAlign(H.cmsg_len);
    }
    return Seen;
}

// The function is for datagram sockets. The refusal must come before any byte is taken, which the
// plain recv afterwards proves by still finding all six.
TEST_F(TWinsockTest, WSARecvMsgRefusesAStreamSocketBeforeReading) {
    SOCKET Client, Server;
    TcpPair(AF_INET, Client, Server);
    ASSERT_EQ(send(Client, "stream", 6, 0), 6);
    char Data[16] = {};
    WSABUF Buffer{sizeof Data, Data};
    TAddress From;
    WSAMSG Msg{From.Get(), static_cast<INT>(sizeof From.Storage), &Buffer, 1, {0, nullptr}, 0};
    DWORD Got = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the bytes are in
    EXPECT_EQ(WSARecvMsg(Server, &Msg, &Got, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
    EXPECT_EQ(recv(Server, Data, sizeof Data, 0), 6); // nothing was read
    EXPECT_EQ(std::string(Data, 6), "stream");
}

// Sends a datagram with a chosen hop limit and reads destination address, interface and hop count
// back from the control messages. A second receive with a smaller control buffer shows how
// truncation is reported.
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
        // Neither control message is delivered unless asked for, so both options are switched on
        // before anything is sent.
        ASSERT_EQ(setsockopt(Receiver, Level, IP_PKTINFO, reinterpret_cast<const char*>(&On), 4),
                  0);
        ASSERT_EQ(setsockopt(Receiver, Level, IP_HOPLIMIT, reinterpret_cast<const char*>(&On), 4),
                  0);
        // An unusual value, so finding 7 on arrival shows that it came from the packet and not
        // from a default.
        const int32_t Hops = 7;
        const int32_t HopOption = F.Family == AF_INET ? IP_TTL : IPV6_UNICAST_HOPS;
        ASSERT_EQ(setsockopt(Sender, Level, HopOption, reinterpret_cast<const char*>(&Hops), 4), 0);
        TAddress To = LocalOf(Receiver);
        ASSERT_EQ(sendto(Sender, "ping", 4, 0, To.Get(), To.Length), 4);

        LPFN_WSARECVMSG RecvMsg = nullptr;
        GUID Id = WSAID_WSARECVMSG;
        DWORD Returned = 0;
        ASSERT_EQ(WSAIoctl(Receiver, SIO_GET_EXTENSION_FUNCTION_POINTER, &Id, sizeof Id, &RecvMsg,
                           sizeof RecvMsg, &Returned, nullptr, nullptr),
                  0);
        char Data[16] = {};
        WSABUF Buffer{sizeof Data, Data};
        // Large enough for both control messages, and aligned for the headers written into it.
        alignas(8) char Control[128];
        TAddress From;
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
        // The address lies behind family and port in a sockaddr_in, at byte 4. A sockaddr_in6 has
        // the flow information in between, so there it starts at byte 8.
        const uint8_t* ExpectedAddress =
            reinterpret_cast<const uint8_t*>(&Expected.Storage) + (F.Family == AF_INET ? 4 : 8);
        EXPECT_EQ(std::memcmp(Seen.Address, ExpectedAddress, F.Family == AF_INET ? 4 : 16), 0);
        EXPECT_EQ(Seen.Index, H::LoopbackIndex());
        EXPECT_EQ(Seen.Hops, 7);

        // A control buffer with room for one message only: the rest is cut.
        ASSERT_EQ(sendto(Sender, "ping", 4, 0, To.Get(), To.Length), 4);
        // Sized for one in6_pktinfo. With a 16-byte header and 8-byte alignment that is 40 bytes,
        // while even the two IPv4 messages need 24 each, 48 together. The receive still succeeds
        // and sets MSG_CTRUNC.
        WSAMSG Tight{nullptr,
                     0,
                     &Buffer,
                     1,
                     {static_cast<u_long>(WsaCmsgSpace(sizeof(in6_pktinfo))), Control},
                     0};
        ASSERT_EQ(RecvMsg(Receiver, &Tight, &Got, nullptr, nullptr), 0);
        EXPECT_TRUE(Tight.dwFlags & MSG_CTRUNC);
        // On return the length tells how much control data was written, so it must not exceed the
        // room given.
        EXPECT_LE(Tight.Control.len, WsaCmsgSpace(sizeof(in6_pktinfo)));
    }
}

// Builds one packet-info control message by hand to name the source address, then checks that the
// datagram arrives.
TEST_F(TWinsockTest, WSASendMsgSendsFromTheGivenSource) {
    const SOCKET Receiver = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET Sender = Bound(AF_INET, SOCK_DGRAM);
    TAddress To = LocalOf(Receiver);
    char Payload[] = "msg";
    WSABUF Buffer{3, Payload};
    alignas(8) uint8_t Control[WsaCmsgSpace(sizeof(in_pktinfo))] = {};
    // The header states the length without trailing padding, while the array is sized with
    // WsaCmsgSpace, which includes it.
    const WSACMSGHDR Header{WsaCmsgLen(sizeof(in_pktinfo)), IPPROTO_IP, IP_PKTINFO};
    in_pktinfo Info{};
    // Only the address is set. The interface index stays 0, which leaves the choice of interface
    // to the system.
    Info.ipi_addr.SetS_addr(htonl(INADDR_LOOPBACK));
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

// The file is sent from a second thread while this one reads. With 300000 bytes the socket buffers
// could fill up, and a sender on the same thread would then wait for a reader that never gets its
// turn.
TEST_F(TWinsockTest, TransmitFileSendsHeadFileAndTailConcurrent) {
    std::vector<uint8_t> Content(300000);
    for (size_t I = 0; I < Content.size(); ++I) {
        // The product alone repeats every 256 bytes; the added quotient shifts the pattern, so
        // swapped or repeated pieces show up. Byte 0 is 0, while byte 4096 is 0 + 16 = 16.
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
        // Result and Error are written by the sending thread and read only after join, so they
        // need no lock.
        BOOL Result = kFalse;
        int32_t Error = 0;
        std::thread Sender([&] {
            Result = TransmitFile(Server, static_cast<HANDLE>(File), C.Count, C.PerSend, nullptr,
                                  &Buffers, TF_DISCONNECT);
            // The last error is kept per thread, so it has to be fetched here and not after the
            // join.
            Error = WSAGetLastError();
        });
        std::string Received;
        char Chunk[8192];
        // Reads until the end of the stream, which TF_DISCONNECT brings about. Without that flag
        // the loop would keep waiting for more.
        for (int32_t N; (N = recv(Client, Chunk, sizeof Chunk, 0)) > 0;) {
            Received.append(Chunk, static_cast<size_t>(N));
        }
        Sender.join();
        H::CloseFile(File);
        EXPECT_EQ(Result, kTrue) << Error;
        // Follows the table, where 0 means the whole file. With head and tail the totals are
        // 300008 and 123465 bytes.
        const size_t Sent = C.Count ? C.Count : Content.size();
        const std::string Expected =
            "HEAD" + std::string(Content.begin(), Content.begin() + static_cast<long>(Sent)) +
            "TAIL";
        EXPECT_EQ(Received.size(), Expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print both long strings.
        EXPECT_TRUE(Received == Expected);
    }
}

// The client connects and sends before AcceptEx is called, so connection and first data are both
// waiting. The one call takes them together with the two addresses.
TEST_F(TWinsockTest, AcceptExTakesConnectionDataAndAddresses) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(connect(Client, Target.Get(), Target.Length), 0);
    ASSERT_EQ(send(Client, "first", 5, 0), 5);
    const SOCKET Accepting = Track(socket(AF_INET, SOCK_STREAM, 0));
    // Each address area needs 16 bytes beyond the address itself, so 32 here. Out then holds 5
    // data bytes and two areas, 69 in all.
    constexpr DWORD kArea = sizeof(sockaddr_in) + 16;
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
    // The sizes must be those given to AcceptEx, because they are what locates the two addresses
    // inside Out.
    GetAcceptExSockaddrs(Out, 5, kArea, kArea, &Local, &LocalLength, &Remote, &RemoteLength);
    ASSERT_NE(Local, nullptr);
    ASSERT_NE(Remote, nullptr);
    EXPECT_EQ(LocalLength, 16);
    EXPECT_EQ(RemoteLength, 16);
    // Copied out because the areas follow five data bytes, so the pointers may not be aligned for
    // a sockaddr_in.
    sockaddr_in L, R;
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

// Follows one handle through its whole cycle: refused while unbound, connected with first data,
// disconnected for reuse, then bound and connected again.
TEST_F(TWinsockTest, ConnectExNeedsABoundSocketAndSendsFirstData) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);
    const SOCKET Unbound = Track(socket(AF_INET, SOCK_STREAM, 0));
    DWORD Sent = 0;
    char Data[] = "hi";
    EXPECT_EQ(ConnectEx(Unbound, Target.Get(), Target.Length, Data, 2, &Sent, nullptr), kFalse);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    const SOCKET Client = Bound(AF_INET, SOCK_STREAM);
    ASSERT_EQ(ConnectEx(Client, Target.Get(), Target.Length, Data, 2, &Sent, nullptr), kTrue)
        << WSAGetLastError();
    EXPECT_EQ(Sent, 2u);
    const SOCKET Server = Track(accept(Listener, nullptr, nullptr));
    char Buffer[4] = {};
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 2);
    // TF_REUSE_SOCKET ends the connection but keeps the handle usable. The server sees the end of
    // the stream as 0.
    EXPECT_TRUE(DisconnectEx(Client, nullptr, TF_REUSE_SOCKET, 0));
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 0);
    // The handle holds a fresh socket again, ready for another connection.
    const SOCKET Again = Bound(AF_INET, SOCK_STREAM);
    // This socket serves only to find a free port. It has to be closed before Client can bind to
    // the same address.
    ASSERT_NE(Again, INVALID_SOCKET);
    TAddress Local = LocalOf(Again);
    closesocket(Again);
    FOpen.erase(std::find(FOpen.begin(), FOpen.end(), Again));
    ASSERT_EQ(bind(Client, Local.Get(), Local.Length), 0) << WSAGetLastError();
    // No accept follows, because the listener's backlog completes the connection by itself. Sent
    // was 2 from the first call, so reading 0 afterwards shows that the count is written even when
    // there is no data.
    ASSERT_EQ(ConnectEx(Client, Target.Get(), Target.Length, nullptr, 0, &Sent, nullptr), kTrue)
        << WSAGetLastError();
    EXPECT_EQ(Sent, 0u);
}

} // namespace
} // namespace Orvo::Win
