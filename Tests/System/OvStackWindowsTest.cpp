//===- Tests/System/OvStackWindowsTest.cpp - GStack over loopback sockets -===//
//
// The Windows stack as a caller meets it: through GStack, on 127.0.0.1 and
// ::1, with names from a hosts file of the test's own mount namespace.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvStackWindows.h"

#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/Rtl/RtlSysUtils.h"
#include "Orvo/System/OvGlobalBytes.h"
#include "Orvo/System/OvWinsock2.h"
#include "Orvo/System/OvWship6.h"
#include "Support/TestFiles.h"
#include "Support/TestNetns.h"
#include "Support/TestStackSockets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace Orvo {
namespace {

using Testing::BoundDatagramSocket;
using Testing::ConnectedPair;
using Testing::LoopbackAvailable;
using Testing::LoopbackText;
using Testing::ReceiveExactly;
using Testing::SendAll;
using Testing::TSockets;
using Testing::TStackReference;
using Testing::TTcpPair;

// Drives the socket stack through the global GStack and checks results, error codes and messages
// against real kernel behaviour on loopback. Tests built on the fixture hold one stack reference
// and open sockets through a shared collection; most of them loop over the families the machine
// offers and compare received bytes with a generated pattern. The two life tests and the thread
// test manage references themselves, because they watch the stack appear, vanish and count its
// users. Some tests unload Windows Sockets, hide a module or hide an export, and must restore the
// normal binding before the next test runs. Where privileges, namespaces, IPv6 or descriptor
// numbers are lacking, the tests concerned skip instead of failing.
constexpr TOvIPVersion kFamilies[] = {Ov_IPv4, Ov_IPv6};
// These are Winsock's numbers, not the Linux ones: SOL_SOCKET is 0xFFFF here where Linux uses 1.
// They are handed to the stack's own calls, so the values of the system headers must not replace
// them.
constexpr int32_t kIPPROTO_IP = 0;
constexpr int32_t kIPPROTO_IPV6 = 41;
constexpr int32_t kIPPROTO_TCP = 6;
// The packet-information and hop-limit options carry the same number at the IPv4 and the IPv6
// level, so a test picks the level by family and keeps the option number.
constexpr int32_t kPktInfo = 19;
constexpr int32_t kHopLimit = 21;
constexpr int32_t kUnicastHops = 4; // IP_TTL and IPV6_UNICAST_HOPS
constexpr int32_t kSOL_SOCKET = 0xFFFF;
constexpr int32_t kSO_KEEPALIVE = 8;
constexpr uint32_t kFIONREAD = 0x4004667Fu;

/// The interface index of the loopback interface.
uint32_t LoopbackIndex() {
    // The index stays 0 when the file cannot be opened, and a comparison with a real interface
    // index then fails.
    uint32_t Index = 0;
    std::ifstream("/sys/class/net/lo/ifindex") >> Index;
    return Index;
}

TOvStackWindows& Stack() {
    // Needs a live stack, so a reference must be held by the caller. The cast is to a reference
    // and therefore throws std::bad_cast if GStack is of another class, rather than yielding null.
    return dynamic_cast<TOvStackWindows&>(*GStack);
}

const char* FamilyName(TOvIPVersion AIPVersion) {
    return AIPVersion == Ov_IPv4 ? "IPv4" : "IPv6";
}

/// The text the stack reports for the family's loopback address.
string ReportedLoopback(TOvIPVersion AIPVersion) {
    // The IPv6 text is the long form without zero compression, so it differs from the "::1" that
    // callers pass in.
    return AIPVersion == Ov_IPv4 ? u"127.0.0.1" : u"0:0:0:0:0:0:0:1";
}

// Makes repeatable test data in which misplaced bytes show. I * 7 alone repeats every 256 bytes,
// so the term I >> 8 shifts each block by one: with seed 1, byte 0 is 1, byte 1 is 8 and byte 256
// is 2 instead of 1. The whole pattern repeats after 65536 bytes.
TOvBytes Pattern(size_t ALength, uint8_t ASeed) {
    TOvBytes Result(ALength);
    for (size_t I = 0; I < ALength; ++I) {
        Result[I] = static_cast<uint8_t>(ASeed + I * 7 + (I >> 8));
    }
    return Result;
}

/// Runs AAction and returns the socket error it raises (0 when none).
int32_t SocketErrorOf(const std::function<void()>& AAction) {
    // Other exception types pass through to the caller, so a test using this fails on them instead
    // of reading a misleading 0.
    try {
        AAction();
    } catch (const EOvSocketError& E) {
        return E.LastError();
    }
    return 0;
}

class OvStackWindows : public ::testing::Test {
protected:
    // The order of these two fields matters: members are destroyed in reverse, so the socket
    // collection goes first, while the reference still keeps the stack alive.
    TStackReference FReference;
    TSockets FSockets;

    /// The families the machine can bind on loopback; a family it cannot is
    /// reported once and left out.
    std::vector<TOvIPVersion> Families() {
        // The result may hold one family or none. Loops over it then run fewer rounds, so a
        // machine without IPv6 still passes on IPv4.
        std::vector<TOvIPVersion> Result;
        for (const TOvIPVersion V : kFamilies) {
            if (LoopbackAvailable(V)) {
                Result.push_back(V);
            } else {
                std::printf("  %s loopback unavailable: left out\n", FamilyName(V));
            }
        }
        return Result;
    }
};

// ---- Life of the stack ------------------------------------------------------------

TEST(OvStackWindowsLife, RegisteredAtStartUpAndStartedOnce) {
    // These three are checked before any reference is taken: the stack class, the socket list
    // class and the file-serving procedure must be in place without a stack having been created.
    EXPECT_EQ(string(GRegisteredStackClass.ClassName), u"TOvStackWindows");
    EXPECT_EQ(string(GSocketListClass.ClassName), u"TOvSocketListWindows");
    EXPECT_EQ(GServeFileProc, &ServeFileWindows);
    {
        // The inner scope ends the reference, which is the last one, so that GStack can be seen to
        // become null right after it.
        TStackReference Reference;
        ASSERT_NE(dynamic_cast<TOvStackWindows*>(GStack), nullptr);
        // Both globals must be the same object as GStack, not separate stacks.
        EXPECT_EQ(GWindowsStack, GStack);
        EXPECT_EQ(GBSDStack, GStack);
        EXPECT_TRUE(GWinsockStarted.load());
        EXPECT_TRUE(Winsock2Loaded());
    }
    EXPECT_EQ(GStack, nullptr);
    // Unloaded behind the stack's back, Windows Sockets stays unloaded when
    // the stack is created again: its constructor starts nothing twice.
    UninitializeWinSock();
    {
        TStackReference Reference;
        // The started flag is still set from the first reference, so creating the stack again does
        // not load the library; the module's load count of 0 confirms it.
        EXPECT_FALSE(Winsock2Loaded());
        EXPECT_EQ(Win::ModuleLoadCount("WS2_32.DLL"), 0u);
    }
    // Loads the library again, because the flag would keep later stacks from doing so and their
    // socket calls need it.
    InitializeWinSock();
}

TEST(OvStackWindowsLife, FailedStartIsWrappedAndRetried) {
    // The test needs to see the creation itself fail, so no stack may exist at this point; with
    // one alive, IncUsage would have nothing to start.
    ASSERT_EQ(GStack, nullptr);
    // The flag must be cleared and the library unloaded before the module is hidden. With the flag
    // set, start-up would be skipped and no failure would occur.
    GWinsockStarted.store(false);
    UninitializeWinSock();
    Win::HideModule("WS2_32.DLL");
    try {
        TOvStack::IncUsage();
        ADD_FAILURE() << "no exception";
    } catch (const EOvStackInitializationFailed& E) {
        EXPECT_NE(E.Message().find(u"WS2_32.DLL"), string::npos);
        try {
            // The inner exception is held as an exception pointer, so rethrowing it is the way to
            // examine its type. It must carry the same message as the outer one, and 126, the
            // Win32 code for a module that was not found.
            std::rethrow_exception(E.InnerException());
        } catch (const EOvWinsockStubError& Inner) {
            EXPECT_EQ(Inner.Message(), E.Message());
            EXPECT_EQ(Inner.Win32Error(), 126u);
        }
    }
    // A failed start leaves nothing behind: no stack, no counted user and no started flag. That is
    // why the IncUsage above needs no matching DecUsage.
    EXPECT_EQ(GStack, nullptr);
    EXPECT_EQ(GStackUsageCount, 0u);
    EXPECT_FALSE(GWinsockStarted.load());
    // The module must be visible again before the next reference is taken, or the retry would fail
    // in the same way.
    Win::ResetModuleHooks();
    TStackReference Reference; // every start-up step is tried again
    EXPECT_TRUE(GWinsockStarted.load());
    EXPECT_TRUE(Winsock2Loaded());
}

// ---- Streams ------------------------------------------------------------------------

TEST_F(OvStackWindows, StreamsInBothFamilies) {
    // Runs the whole life of a connection for each family: names of both ends, accept, partial
    // sends, short receives, a large transfer and the orderly close.
    for (const TOvIPVersion V : Families()) {
        SCOPED_TRACE(FamilyName(V));
        const TTcpPair P = ConnectedPair(FSockets, V);
        string IP;
        uint16_t Port = 0;
        TOvIPVersion Version = Ov_IPv4;
        GStack->GetSocketName(P.Listener, IP, Port, Version);
        EXPECT_EQ(IP, ReportedLoopback(V));
        EXPECT_EQ(Port, P.Port);
        EXPECT_EQ(Version, V);

        string ClientIP;
        uint16_t ClientPort = 0;
        GStack->GetSocketName(P.Client, ClientIP, ClientPort);
        // The server's peer must be the address and port the client reports as its own, so the two
        // ends are checked against each other and not against fixed numbers.
        GStack->GetPeerName(P.Server, IP, Port, Version);
        EXPECT_EQ(IP, ClientIP);
        EXPECT_EQ(Port, ClientPort);
        EXPECT_EQ(Version, V);

        // A second connection shows what Accept reports.
        const TOvStackSocketHandle Second = FSockets.Open(Win::SOCK_STREAM, 6, V);
        // Connect returns before Accept is called, since the system completes the handshake for a
        // listening socket. One thread is therefore enough here.
        GStack->Connect(Second, LoopbackText(V), P.Port, V);
        GStack->GetSocketName(Second, ClientIP, ClientPort);
        // IP still holds the first client's address, which is the same loopback text. Clearing it
        // makes sure that the comparison below sees what Accept wrote.
        IP.clear();
        const TOvStackSocketHandle Accepted =
            FSockets.Keep(GStack->Accept(P.Listener, IP, Port, Version));
        EXPECT_EQ(IP, ClientIP);
        EXPECT_EQ(Port, ClientPort);
        EXPECT_EQ(Version, V);
        EXPECT_NE(Accepted, Ov_INVALID_SOCKET);

        // Offset and size pick the bytes; an offset at the end sends nothing.
        const TOvBytes Digits{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
        // A size of -1 means up to the end, and a size past the end is cut. The sends give "234"
        // (offset 2, size 3), "89" (offset 8), nothing (offset 10) and "456789" (offset 4, size
        // 100 cut to 6), so 3 + 2 + 0 + 6 = 11 bytes arrive as "23489456789".
        EXPECT_EQ(GStack->Send(P.Client, Digits, 2, 3), 3);
        EXPECT_EQ(GStack->Send(P.Client, Digits, 8, -1), 2);
        EXPECT_EQ(GStack->Send(P.Client, Digits, 10, -1), 0);
        EXPECT_EQ(GStack->Send(P.Client, Digits, 4, 100), 6);
        EXPECT_THROW(GStack->Send(P.Client, Digits, -1, 2), EAssertionFailed);
        const TOvBytes Got = ReceiveExactly(P.Server, 11);
        EXPECT_EQ(string(Got.begin(), Got.end()), u"23489456789");

        // Receive reads at most the buffer's length and never resizes it.
        SendAll(P.Server, Pattern(100, 1));
        TOvBytes Small(4);
        // A stream may hand over fewer bytes than were asked for, so the test accepts 1 to 4
        // rather than exactly 4.
        const int32_t N = GStack->Receive(P.Client, Small);
        EXPECT_GT(N, 0);
        EXPECT_LE(N, 4);
        EXPECT_EQ(Small.size(), 4u);
        // Takes the rest of the 100 bytes off the stream. Left there, they would come in front of
        // the large transfer and spoil its comparison.
        ReceiveExactly(P.Client, 100 - N);

        // A large transfer arrives whole and in order.
        const TOvBytes Large = Pattern(3 << 20, 9);
        // The 3 MiB need not fit in the socket buffers, so a blocking send may wait until the
        // other end reads. Sending and receiving on one thread could wait for ever.
        std::thread Sender([&] { SendAll(P.Server, Large); });
        EXPECT_EQ(ReceiveExactly(P.Client, Large.size()), Large);
        Sender.join();

        // Disconnect closes this handle, so it is taken out of the collection first; closing it a
        // second time could hit a socket that has been given the same number since.
        FSockets.Forget(P.Client);
        GStack->Disconnect(P.Client);
        TOvBytes Buffer(8);
        // An orderly close by the peer reads as 0 bytes and not as an error.
        EXPECT_EQ(GStack->Receive(P.Server, Buffer), 0);
    }
}

TEST_F(OvStackWindows, EmptyAddressBindsTheWildcard) {
    for (const TOvIPVersion V : Families()) {
        SCOPED_TRACE(FamilyName(V));
        const TOvStackSocketHandle S = FSockets.Open(Win::SOCK_STREAM, 6, V);
        // Port 0 lets the system choose a port, so the test can ask only that the reported one is
        // not 0.
        GStack->Bind(S, u"", 0, V);
        string IP;
        uint16_t Port = 0;
        TOvIPVersion Version = Ov_IPv6;
        GStack->GetSocketName(S, IP, Port, Version);
        EXPECT_EQ(IP, V == Ov_IPv4 ? u"0.0.0.0" : u"0:0:0:0:0:0:0:0");
        EXPECT_NE(Port, 0);
        EXPECT_EQ(Version, V);
        // Connect and SendTo convert the text, so an empty one fails there.
        EXPECT_ANY_THROW(GStack->Connect(S, u"", Port, V));
    }
}

// ---- Datagrams ----------------------------------------------------------------------

TEST_F(OvStackWindows, DatagramsInBothFamilies) {
    for (const TOvIPVersion V : Families()) {
        SCOPED_TRACE(FamilyName(V));
        uint16_t ReceiverPort = 0;
        uint16_t SenderPort = 0;
        const TOvStackSocketHandle Receiver = BoundDatagramSocket(FSockets, V, ReceiverPort);
        const TOvStackSocketHandle Sender = BoundDatagramSocket(FSockets, V, SenderPort);
        const TOvBytes Data = Pattern(300, 3);
        // The number is an offset into the data: 300 bytes from offset 100 make a datagram of 200.
        EXPECT_EQ(GStack->SendTo(Sender, Data, 100, LoopbackText(V), ReceiverPort, V), 200);
        TOvBytes Buffer(1000);
        string IP;
        uint16_t Port = 0;
        // Starts as the other family, so a receive that left the value alone would fail the check
        // below.
        TOvIPVersion Version = V == Ov_IPv4 ? Ov_IPv6 : Ov_IPv4;
        ASSERT_EQ(GStack->ReceiveFrom(Receiver, Buffer, IP, Port, Version), 200);
        EXPECT_EQ(TOvBytes(Buffer.begin(), Buffer.begin() + 200),
                  TOvBytes(Data.begin() + 100, Data.end()));
        EXPECT_EQ(IP, ReportedLoopback(V));
        EXPECT_EQ(Port, SenderPort);
        EXPECT_EQ(Version, V);
        // The return value alone tells the datagram's length; the buffer keeps its 1000 bytes and
        // is not cut to 200.
        EXPECT_EQ(Buffer.size(), 1000u);
    }
}

// Datagram sends read plain dotted texts on a fast path; every text must
// come out as the general conversion reads it, raising where it raises.
TEST_F(OvStackWindows, SendToReadsAddressTextsAsTheGeneralConversion) {
    uint16_t Port = 0;
    const TOvStackSocketHandle Receiver = BoundDatagramSocket(FSockets, Ov_IPv4, Port);
    // The sender is left unbound; the system gives it a port at its first send.
    const TOvStackSocketHandle Sender = FSockets.Open(Win::SOCK_DGRAM, 17, Ov_IPv4);
    // These are plain addresses and near misses: leading zeros, numbers above 255, blanks, a
    // missing, empty or extra part, a sign and a trailing letter. 383 and 257 are telling values,
    // because cut to one byte they become 127 and 1, which would turn those texts into 127.0.0.1.
    const char16_t* Texts[] = {u"127.0.0.1",  u"127.000.000.001", u"383.0.0.1",   u"127.0.0.257",
                               u" 127.0.0.1", u"127.0.0.1 ",      u"127.0.0.1.5", u"127.0.0",
                               u"127..0.1",   u"1270.0.0.1",      u"127.0.0.-1",  u"127.0.0.1x"};
    for (const char16_t* Text : Texts) {
        SCOPED_TRACE(StringToUtf8(Text));
        uint8_t Expected[4] = {};
        bool Converts = true;
        try {
            // The expected result comes from the general conversion itself, not from a table, so
            // the test holds whichever way that conversion treats a text. The check is that both
            // ways agree.
            Stack().TranslateStringToTInAddr(Text, Expected, Ov_IPv4);
        } catch (const Exception&) {
            Converts = false;
        }
        if (!Converts) {
            EXPECT_THROW(GStack->SendTo(Sender, TOvBytes{1}, 0, Text, Port, Ov_IPv4), Exception);
            continue;
        }
        const bool ToLoopback =
            Expected[0] == 127 && Expected[1] == 0 && Expected[2] == 0 && Expected[3] == 1;
        if (!ToLoopback) {
            continue; // sent elsewhere: not a test of this machine's
        }
        EXPECT_EQ(GStack->SendTo(Sender, TOvBytes{7}, 0, Text, Port, Ov_IPv4), 1);
        TOvSocketListWindows Waiting;
        Waiting.Add(Receiver);
        // Waiting up to a second first makes a lost datagram fail the test, where a bare
        // ReceiveFrom would block without end.
        ASSERT_TRUE(Waiting.SelectRead(1000));
        TOvBytes Buffer(4);
        string IP;
        uint16_t From = 0;
        TOvIPVersion Version = Ov_IPv6;
        EXPECT_EQ(GStack->ReceiveFrom(Receiver, Buffer, IP, From, Version), 1);
    }
}

// ReceiveMsg reports the destination, interface and hop limit whatever the
// size of the data buffer, also for one byte into a buffer of one.
TEST_F(OvStackWindows, ReceiveMsgReportsDestinationInterfaceAndHopLimit) {
    const uint32_t Loopback = LoopbackIndex();
    for (const TOvIPVersion V : Families()) {
        for (const size_t Size : {size_t{1}, size_t{64}, size_t{2000}}) {
            SCOPED_TRACE(std::string(FamilyName(V)) + ", " + std::to_string(Size) + " bytes");
            uint16_t ReceiverPort = 0;
            uint16_t SenderPort = 0;
            // New sockets are made for each size, so no datagram or option from an earlier round
            // can affect this one.
            const TOvStackSocketHandle Receiver = BoundDatagramSocket(FSockets, V, ReceiverPort);
            const TOvStackSocketHandle Sender = BoundDatagramSocket(FSockets, V, SenderPort);
            const int32_t Level = V == Ov_IPv4 ? kIPPROTO_IP : kIPPROTO_IPV6;
            // Both receiver options are set before the datagram is sent, so that they are in force
            // when it arrives.
            GStack->SetSocketOption(Receiver, Level, kPktInfo, 1);
            GStack->SetSocketOption(Receiver, Level, kHopLimit, 1);
            // 33 is not a usual default hop limit such as 64 or 128, so finding it in Info.TTL
            // shows that the value came from this datagram.
            GStack->SetSocketOption(Sender, Level, kUnicastHops, 33);
            const TOvBytes Data = Pattern(Size, 5);
            GStack->SendTo(Sender, Data, 0, LoopbackText(V), ReceiverPort, V);

            TOvBytes Buffer(Size);
            TOvPacketInfo Info;
            Info.DestPort = 9; // Reset clears what the receive does not fill
            ASSERT_EQ(GStack->ReceiveMsg(Receiver, Buffer, Info), Size);
            EXPECT_EQ(Buffer, Data);
            EXPECT_EQ(Info.SourceIP, ReportedLoopback(V));
            EXPECT_EQ(Info.SourcePort, SenderPort);
            EXPECT_EQ(Info.SourceIPVersion, V);
            EXPECT_EQ(Info.DestIP, ReportedLoopback(V));
            EXPECT_EQ(Info.DestIPVersion, V);
            // The destination interface is compared with the index the system lists for loopback,
            // as that number is not fixed by any rule the test could rely on.
            EXPECT_EQ(Info.DestIF, Loopback);
            EXPECT_EQ(Info.TTL, 33);
            EXPECT_EQ(Info.DestPort, 0);
            EXPECT_EQ(Info.SourceIF, 0u);
        }
    }
}

// ReceiveMsg is for datagrams: a stream socket is refused with 10045 before
// anything is read, so the data stays for Receive, and a reset still reads
// as 10054 there.
TEST_F(OvStackWindows, ReceiveMsgRefusesAStreamSocketBeforeReading) {
    constexpr int32_t kWSAEOPNOTSUPP = 10045;
    constexpr int32_t kWSAECONNRESET = 10054;
    constexpr int32_t kSO_LINGER = 0x0080;
    // The option is a structure of two 16-bit fields, passed here as one 32-bit integer. In
    // little-endian order the value 1 puts 1 in the first field and 0 in the second.
    constexpr int32_t kLingerOnZero = 1; // l_onoff 1, l_linger 0: close with a reset
    const TTcpPair P = ConnectedPair(FSockets, Ov_IPv4);
    const TOvBytes Data = Pattern(100, 3);
    SendAll(P.Client, Data);
    TOvBytes Buffer(200);
    TOvPacketInfo Info;
    EXPECT_EQ(SocketErrorOf([&] { GStack->ReceiveMsg(P.Server, Buffer, Info); }), kWSAEOPNOTSUPP);
    // Receiving all 100 bytes after the refusal proves that the refused call took none of them.
    EXPECT_EQ(ReceiveExactly(P.Server, Data.size()), Data);

    GStack->SetSocketOption(P.Client, kSOL_SOCKET, kSO_LINGER, kLingerOnZero);
    FSockets.Forget(P.Client);
    EXPECT_EQ(Stack().WSCloseSocket(P.Client), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reset arrives
    // The refusal must come before the socket's pending error is looked at: had ReceiveMsg
    // consumed the reset, the Receive on the next line could no longer report it.
    EXPECT_EQ(SocketErrorOf([&] { GStack->ReceiveMsg(P.Server, Buffer, Info); }), kWSAEOPNOTSUPP);
    EXPECT_EQ(SocketErrorOf([&] { GStack->Receive(P.Server, Buffer); }), kWSAECONNRESET);
}

TEST_F(OvStackWindows, DatagramTooLargeForThePlatform) {
    uint16_t Port = 0;
    const TOvStackSocketHandle S = BoundDatagramSocket(FSockets, Ov_IPv4, Port);
    // An IPv4 datagram carries at most 65535 - 20 - 8 = 65507 bytes of data, so 65536 is too large
    // whatever the buffer sizes are.
    const TOvBytes Huge(65536);
    try {
        GStack->SendTo(S, Huge, 0, u"127.0.0.1", Port, Ov_IPv4);
        ADD_FAILURE() << "no exception";
    } catch (const EOvPackageSizeTooBig& E) {
        EXPECT_EQ(E.Message(), u"Package Size Too Big.");
    }
}

// ---- Names and services -----------------------------------------------------------

// Runs AChecks in a child process that has its own mount namespace, with a
// hosts file and a name-service configuration of the test's making bound
// over the system's. The child's result: 0, the number of the failed check,
// or kNamespaceRefused when the machine refuses the namespace.
int InOwnHostsFile(const Testing::TTempDir& ADir,
                   const std::vector<std::function<bool()>>& AChecks) {
    // The checks return a bool instead of using gtest macros, because failures recorded in the
    // child process would not reach the parent's test result.
    const std::string Hosts = (ADir / "hosts").string();
    const std::string Nss = (ADir / "nsswitch.conf").string();
    std::ofstream(Hosts) << "127.0.0.1 localhost\n"
                            "127.0.0.1 orvo-stack-test.example\n"
                            "::1 orvo-stack-test6.example\n";
    // With "files" as the single source, names are not looked up by DNS. A missing name therefore
    // fails without a network, and the same way on each machine.
    std::ofstream(Nss) << "hosts: files\nservices: files\n";
    return Testing::RunWithFilesBoundOver(
        {{Hosts, "/etc/hosts"}, {Nss, "/etc/nsswitch.conf"}}, [&AChecks] {
            // Stops at the first check that fails and returns its position counted from 1, because
            // 0 stands for success.
            for (size_t I = 0; I < AChecks.size(); ++I) {
                bool Passed = false;
                try {
                    Passed = AChecks[I]();
                } catch (const std::exception& E) {
                    // An exception leaving a check counts as a failure of that check; its text
                    // goes to stderr, since the number returned cannot carry it.
                    std::fprintf(stderr, "check %zu raised: %s\n", I + 1, E.what());
                }
                if (!Passed) {
                    return static_cast<int>(I + 1);
                }
            }
            return 0;
        });
}

// Demands both the code and the exact message. It gives false when nothing is raised or when
// another socket error comes, so an error of the wrong kind does not pass; exceptions of other
// types go through to the caller.
bool RaisesHostNotFound(const std::function<void()>& AAction) {
    try {
        AAction();
    } catch (const EOvSocketError& E) {
        return E.LastError() == 11001 && E.Message() == u"Socket Error # 11001\r\nHost not found.";
    }
    return false;
}

TEST_F(OvStackWindows, NamesFromTheHostsFile) {
    Testing::TTempDir Dir;
    // A check's place in this list is the number the child returns on failure: a result of 3 means
    // the reverse lookup of 127.0.0.1. Adding a check in the middle renumbers those after it.
    const std::vector<std::function<bool()>> Checks = {
        [] { return GStack->ResolveHost(u"orvo-stack-test.example", Ov_IPv4) == u"127.0.0.1"; },
        [] {
            // A name found in the hosts file yields the long form of the address, although the
            // file says "::1".
            return GStack->ResolveHost(u"orvo-stack-test6.example", Ov_IPv6) == u"0:0:0:0:0:0:0:1";
        },
        [] { return GStack->HostByAddress(u"127.0.0.1", Ov_IPv4) == u"localhost"; },
        [] { return GStack->HostByAddress(u"::1", Ov_IPv6) == u"orvo-stack-test6.example"; },
        [] { return RaisesHostNotFound([] { GStack->ResolveHost(u"missing.example", Ov_IPv4); }); },
        // An address without a name is an error, never its numeric text.
        [] { return SocketErrorOf([] { GStack->HostByAddress(u"127.0.0.2", Ov_IPv4); }) != 0; },
        // Only numeric text is an address here.
        [] { return SocketErrorOf([] { GStack->HostByAddress(u"localhost", Ov_IPv4); }) != 0; },
    };
    const int Result = InOwnHostsFile(Dir, Checks);
    // This result means that the machine forbids the namespace and no check ran, so it must be
    // tested for before the result is read as a check number.
    if (Result == Testing::kNamespaceRefused) {
        GTEST_SKIP() << "no mount namespace for a hosts file of the test's own";
    }
    EXPECT_EQ(Result, 0) << "check " << Result << " failed";
}

/// HostByName of the Windows stack, which is protected, reached by a member
/// pointer: the plain form, and the form with a time limit.
struct THostByNameAccess : TOvStackWindows {
    // The language lets a derived class name a protected member through itself but not call it on
    // an object of the base type. Hence the pointer is formed as &THostByNameAccess::HostByName
    // and applied to AStack; the cast chooses among the overloads. No object of this struct is
    // made.
    static string Call(TOvStackWindows& AStack, const string& AName, TOvIPVersion AIPVersion) {
        using TPlain = string (TOvStackWindows::*)(const string&, TOvIPVersion);
        return (AStack.*static_cast<TPlain>(&THostByNameAccess::HostByName))(AName, AIPVersion);
    }
    static string Call(TOvStackWindows& AStack, const string& AName, TOvIPVersion AIPVersion,
                       int32_t ATimeoutMS) {
        using TLimited = string (TOvStackWindows::*)(const string&, TOvIPVersion, int32_t);
        return (AStack.*static_cast<TLimited>(&THostByNameAccess::HostByName))(AName, AIPVersion,
                                                                               ATimeoutMS);
    }
};

TEST_F(OvStackWindows, TextHoldingANulIsNotFoundOnEitherBinding) {
    // The platform reads text up to a NUL: "127.0.0.1\0evil.example" must not
    // answer 127.0.0.1, on the system's functions nor on the fallback.
    const string Evil(u"127.0.0.1\0evil.example", 22);
    struct TCase {
        const char* Why;
        std::function<void()> Call;
    } const kCases[] = {
        {"ResolveHost, IPv4", [&] { GStack->ResolveHost(Evil, Ov_IPv4); }},
        {"ResolveHost, IPv6", [] { GStack->ResolveHost(string(u"::1\0.evil", 9), Ov_IPv6); }},
        {"ResolveHost of localhost",
         [] { GStack->ResolveHost(string(u"localhost\0.evil", 15), Ov_IPv4); }},
        {"HostByName", [&] { THostByNameAccess::Call(Stack(), Evil, Ov_IPv4); }},
        {"HostByAddress", [&] { GStack->HostByAddress(Evil, Ov_IPv4); }},
        {"ResolveHost with a limit", [&] { GStack->ResolveHost(Evil, Ov_IPv4, 5000); }},
        {"HostByName with a limit", [&] { THostByNameAccess::Call(Stack(), Evil, Ov_IPv4, 5000); }},
        {"HostByAddress with a limit", [&] { GStack->HostByAddress(Evil, Ov_IPv4, 5000); }},
    };
    for (const bool Fallback : {false, true}) {
        SCOPED_TRACE(Fallback ? "fallback" : "system functions");
        if (Fallback) {
            // The export must be hidden between closing and initialising the library, since the
            // functions are bound again at initialisation. The assertion then proves that the
            // fallback is in use; without it the second round could silently repeat the first.
            CloseLibrary();
            Win::HideExport("WS2_32.DLL", "GetAddrInfoW");
            InitLibrary();
            ASSERT_EQ(getaddrinfo.Load(), &FallbackGetAddrInfo);
        }
        for (const TCase& C : kCases) {
            SCOPED_TRACE(C.Why);
            EXPECT_TRUE(RaisesHostNotFound(C.Call));
        }
    }
    // Undoes the hiding in the same order, so that the tests that follow run on the system's
    // functions again.
    CloseLibrary();
    Win::ResetModuleHooks();
    InitLibrary();
    // Service names follow the same rule: cut at the NUL, this text would be "smtp" and answer 25.
    EXPECT_THROW(Stack().WSGetServByName(string(u"smtp\0evil", 9)), EOvInvalidServiceName);
}

TEST_F(OvStackWindows, HostNameAndShortcuts) {
    char Name[256] = {};
    // The array is zeroed and one byte is held back, so the name ends in a NUL even if it was cut
    // to fit.
    ASSERT_EQ(gethostname(Name, sizeof Name - 1), 0);
    EXPECT_EQ(GStack->HostName(), string(Name, Name + std::strlen(Name)));
    // The odd capitals show that the name is matched without regard to case. The numeric text on
    // the next line must come back as it is.
    EXPECT_EQ(GStack->ResolveHost(u"LocalHost", Ov_IPv4), u"127.0.0.1");
    EXPECT_EQ(GStack->ResolveHost(u"10.1.2.3", Ov_IPv4), u"10.1.2.3");
    EXPECT_THROW(GStack->HostByAddress(u"127.0.0.1", static_cast<TOvIPVersion>(7)),
                 EOvIPVersionUnsupported);
}

TEST_F(OvStackWindows, ServicesByNameAndPort) {
    EXPECT_EQ(Stack().WSGetServByName(u"smtp"), 25);
    EXPECT_EQ(Stack().WSGetServByName(u"8080"), 8080); // no service of that name: the number
    // The first two are numbers outside the port range of 0 to 65535, and the third is neither a
    // number nor a listed name. The same exception covers all three and repeats the text as given.
    for (const char16_t* Bad : {u"70000", u"-1", u"no-such-service"}) {
        SCOPED_TRACE(StringToUtf8(Bad));
        try {
            Stack().WSGetServByName(Bad);
            ADD_FAILURE() << "no exception";
        } catch (const EOvInvalidServiceName& E) {
            EXPECT_EQ(E.Message(), string(Bad) + u" is not a valid service.");
        }
    }
    const std::unique_ptr<TStrings> Names = Stack().WSGetServByPort(25);
    // An assertion and not an expectation, because the next line reads entry 0 and must not run on
    // an empty list.
    ASSERT_GE(Names->Count(), 1);
    EXPECT_EQ(Names->Strings(0), u"smtp");
    TStringList Existing;
    Existing.Add(u"first");
    // The names are added behind what the list already holds, so "first" must keep its place.
    Stack().AddServByPortToList(80, Existing);
    EXPECT_EQ(Existing.Strings(0), u"first");
    EXPECT_EQ(Existing.Strings(1), u"http");
    EXPECT_NE(SocketErrorOf([] { Stack().WSGetServByPort(65000); }), 0); // none on 65000
}

// ---- Options ------------------------------------------------------------------------

TEST_F(OvStackWindows, KeepAliveTimesReachTheKernelInWholeSeconds) {
    const TTcpPair P = ConnectedPair(FSockets, Ov_IPv4);
    struct TCase {
        int32_t TimeMS, IntervalMS, IdleSeconds, IntervalSeconds;
    };
    // Times are rounded up to whole seconds: 1500 ms becomes 2, 2001 becomes 3, 7000 stays 7, and
    // 1 and 999 become 1. Rounding down would turn times below a second into 0, which the kernel
    // does not accept.
    const TCase Cases[] = {{1500, 2001, 2, 3}, {7000, 1000, 7, 1}, {1, 999, 1, 1}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::to_string(C.TimeMS) + " ms, " + std::to_string(C.IntervalMS) + " ms");
        GStack->SetKeepAliveValues(P.Client, true, C.TimeMS, C.IntervalMS);
        int32_t Value = 0;
        GStack->GetSocketOption(P.Client, kSOL_SOCKET, kSO_KEEPALIVE, Value);
        EXPECT_EQ(Value, 1);
        GStack->GetSocketOption(P.Client, kIPPROTO_TCP, Win::TCP_KEEPALIVE, Value);
        EXPECT_EQ(Value, C.IdleSeconds);
        GStack->GetSocketOption(P.Client, kIPPROTO_TCP, Win::TCP_KEEPINTVL, Value);
        EXPECT_EQ(Value, C.IntervalSeconds);
    }
    GStack->SetKeepAliveValues(P.Client, false, 1000, 1000);
    // Starts at 1, so the 0 expected below must have been read from the socket.
    int32_t Value = 1;
    GStack->GetSocketOption(P.Client, kSOL_SOCKET, kSO_KEEPALIVE, Value);
    EXPECT_EQ(Value, 0);
    // Times the kernel refuses (a datagram socket has none) are not reported.
    uint16_t Port = 0;
    EXPECT_NO_THROW(
        GStack->SetKeepAliveValues(BoundDatagramSocket(FSockets, Ov_IPv4, Port), true, 10, 10));
}

TEST_F(OvStackWindows, BlockingModeAndWouldBlock) {
    const TTcpPair P = ConnectedPair(FSockets, Ov_IPv4);
    // Nothing has been sent, so a blocking receive would hang here. In non-blocking mode it
    // returns -1 at once, and the last error must be read before another socket call can replace
    // it.
    Stack().SetBlocking(P.Server, false);
    TOvBytes Buffer(16);
    EXPECT_EQ(Stack().WSRecv(P.Server, Buffer.data(), 16, 0), -1);
    EXPECT_TRUE(Stack().WouldBlock(GStack->WSGetLastError()));
    // 10036 means that an operation is in progress, which is a different condition and must not
    // count as would-block.
    EXPECT_FALSE(Stack().WouldBlock(10036));
    Stack().SetBlocking(P.Server, true);
    // Starts at 7, so that the expected 0 shows the call really wrote the number of waiting bytes.
    uint32_t Pending = 7;
    EXPECT_EQ(GStack->IOControl(P.Server, kFIONREAD, Pending), 0);
    EXPECT_EQ(Pending, 0u);
    EXPECT_TRUE(GStack->SupportsIPv4());
    // Whether IPv6 works depends on the machine, so the test asks only that the two ways of asking
    // agree; IPv4 is required outright.
    EXPECT_EQ(GStack->SupportsIPv6(), Stack().CheckIPVersionSupport(Ov_IPv6));
    EXPECT_TRUE(Stack().CheckIPVersionSupport(Ov_IPv4));
}

// ---- Checksums ----------------------------------------------------------------------

/// An echo request: type, code 0, checksum 0, identifier, sequence, payload.
TOvBytes EchoRequest(uint8_t AType, uint16_t AIdent) {
    // The identifier is stored high byte first, so 0x4F31 puts 0x4F in byte 4 and 0x31 in byte 5,
    // where the tests look for it. With the 21 characters of payload the packet has 29 bytes; the
    // odd length makes the checksum deal with a last byte that has no partner.
    TOvBytes Packet = {
        AType, 0, 0, 0, static_cast<uint8_t>(AIdent >> 8), static_cast<uint8_t>(AIdent), 0, 1};
    for (const char C : std::string("checksum of the stack")) {
        Packet.push_back(static_cast<uint8_t>(C));
    }
    return Packet;
}

/// Opens a raw ICMP socket of the family, or explains why not.
bool OpenRaw(TSockets& ASockets, TOvIPVersion AIPVersion, TOvStackSocketHandle& VSocket) {
    try {
        // 3 is the raw socket type; 1 and 58 are the protocol numbers of ICMP and ICMPv6. On a
        // refusal, VSocket keeps the value it had.
        VSocket = ASockets.Open(3, AIPVersion == Ov_IPv4 ? 1 : 58, AIPVersion);
        return true;
    } catch (const EOvSocketError& E) {
        std::printf("  raw socket refused: %s\n", E.what());
        return false;
    }
}

/// The ICMP messages that arrive within a short time (IPv4 raw sockets
/// deliver the IP header first).
std::vector<TOvBytes> ArrivingMessages(TOvStackSocketHandle ASocket, TOvIPVersion AIPVersion) {
    std::vector<TOvBytes> Result;
    TOvSocketListWindows List;
    List.Add(ASocket);
    // Collecting ends when 300 ms pass with nothing to read or when 8 messages are held, so other
    // ICMP traffic cannot keep the loop running. Callers must pick out their own messages.
    while (List.SelectRead(300) && Result.size() < 8) {
        TOvBytes Buffer(2000);
        const int32_t N = GStack->Receive(ASocket, Buffer);
        // The low four bits of the first IPv4 byte give the header length in 32-bit words: 0x45
        // gives 5 * 4 = 20 bytes to skip. Raw IPv6 sockets deliver no IP header, so nothing is
        // skipped there.
        const size_t Skip = AIPVersion == Ov_IPv4 ? (Buffer[0] & 0x0F) * 4u : 0u;
        Result.emplace_back(Buffer.begin() + Skip, Buffer.begin() + N);
    }
    return Result;
}

// IPv4 checksums are the kernel's test: a wrong one gets no echo reply.
TEST_F(OvStackWindows, ChecksumOfAnICMPEchoRequest) {
    TOvStackSocketHandle S = Ov_INVALID_SOCKET;
    if (!OpenRaw(FSockets, Ov_IPv4, S)) {
        GTEST_SKIP() << "raw IPv4 sockets are not permitted here";
    }
    TOvBytes Packet = EchoRequest(8, 0x4F31);
    // The field at offset 2 must still be zero at this point, as EchoRequest leaves it, because it
    // is part of the bytes that are summed.
    GStack->WriteChecksum(S, Packet, 2, u"127.0.0.1", 0, Ov_IPv4);
    EXPECT_EQ(GStack->CalcCheckSum(Packet), 0); // summed with its checksum: all ones
    GStack->SendTo(S, Packet, 0, u"127.0.0.1", 0, Ov_IPv4);
    bool Replied = false;
    for (const TOvBytes& M : ArrivingMessages(S, Ov_IPv4)) {
        // The request itself can arrive too, as it goes to this same machine. Type 0 picks the
        // reply, and the identifier tells it from answers to other programs.
        Replied |= M.size() >= 8 && M[0] == 0 && M[4] == 0x4F && M[5] == 0x31;
    }
    EXPECT_TRUE(Replied);
}

// The kernel fills in ICMPv6 checksums itself, so the one written must equal
// the one in the request as it arrives, and the request must be answered.
TEST_F(OvStackWindows, ChecksumOfAnICMPv6EchoRequest) {
    TOvStackSocketHandle S = Ov_INVALID_SOCKET;
    if (!LoopbackAvailable(Ov_IPv6) || !OpenRaw(FSockets, Ov_IPv6, S)) {
        GTEST_SKIP() << "raw IPv6 sockets or ::1 are not available here";
    }
    TOvBytes Packet = EchoRequest(128, 0x6A52);
    // The copy shows that writing the checksum changes something in the first four bytes and
    // nothing from byte 4 on.
    const TOvBytes Before = Packet;
    GStack->WriteChecksum(S, Packet, 2, u"::1", 0, Ov_IPv6);
    EXPECT_NE(Packet, Before);
    EXPECT_EQ(TOvBytes(Packet.begin() + 4, Packet.end()),
              TOvBytes(Before.begin() + 4, Before.end()));
    GStack->SendTo(S, Packet, 0, u"::1", 0, Ov_IPv6);
    bool SawRequest = false;
    bool Replied = false;
    for (const TOvBytes& M : ArrivingMessages(S, Ov_IPv6)) {
        if (M.size() >= 8 && M[4] == 0x6A && M[5] == 0x52) {
            if (M[0] == 128) {
                SawRequest = true;
                EXPECT_EQ(M, Packet); // checksum bytes included
            }
            // 129 is the type of the ICMPv6 echo reply. The result is gathered with |= because
            // request and reply come as separate messages, in an order the test does not fix.
            Replied |= M[0] == 129;
        }
    }
    EXPECT_TRUE(SawRequest);
    EXPECT_TRUE(Replied);
}

// The IPv6 checksum against the rule written out: the one's-complement sum of
// 16-bit big-endian words over source, destination, length, zeros and next
// header 58, then the packet with a zero checksum field. The route from ::1
// to ::1 leaves from ::1, so no raw socket is needed.
TEST_F(OvStackWindows, IPv6ChecksumFollowsThePseudoHeaderRule) {
    if (!LoopbackAvailable(Ov_IPv6)) {
        GTEST_SKIP() << "no ::1 here";
    }
    uint16_t Port = 0;
    const TOvStackSocketHandle S = BoundDatagramSocket(FSockets, Ov_IPv6, Port);
    // The lengths cover a packet that is just a header, an odd length and a longer run of words.
    for (const size_t Length : {size_t{8}, size_t{29}, size_t{1000}}) {
        SCOPED_TRACE(Length);
        TOvBytes Packet = Pattern(Length, 77);
        // The rule sums the packet with a zero checksum field, so the pattern's bytes there are
        // cleared before the copy is taken.
        Packet[2] = Packet[3] = 0;
        const TOvBytes Before = Packet;
        GStack->WriteChecksum(S, Packet, 2, u"::1", 0, Ov_IPv6);
        uint64_t Sum = 1 + 1; // the last words of source ::1 and destination ::1
        // The length counts as two 16-bit words; for 29 bytes this adds 0 + 29 + 58.
        Sum += (Length >> 16) + (Length & 0xFFFF) + 58;
        for (size_t I = 0; I < Length; I += 2) {
            // A last byte without a partner is the high half of a word whose low half is zero: of
            // 29 bytes, the byte at index 28 is added shifted left by 8.
            Sum += (uint32_t{Before[I]} << 8) | (I + 1 < Length ? Before[I + 1] : 0u);
        }
        // Adds the carries back in until 16 bits are left, for example 0x2A3F0 gives 0xA3F0 + 2 =
        // 0xA3F2. The checksum is the complement of that.
        while (Sum >> 16) {
            Sum = (Sum & 0xFFFF) + (Sum >> 16);
        }
        const auto Expected = static_cast<uint16_t>(~Sum);
        EXPECT_EQ(Packet[2], Expected >> 8);
        EXPECT_EQ(Packet[3], Expected & 0xFF);
        // With the field cleared again the packet must equal the copy, so no byte outside the
        // field was touched.
        Packet[2] = Packet[3] = 0;
        EXPECT_EQ(Packet, Before);
    }
}

// ---- File serving -------------------------------------------------------------------

TEST_F(OvStackWindows, ServesAFileOfSeveralMiB) {
    Testing::TTempDir Dir;
    // The extra 3 bytes make 5242883, which is no multiple of a usual block size, so the last
    // piece of the file is a short one.
    const TOvBytes Content = Pattern((5 << 20) + 3, 11);
    std::ofstream(Dir / "served.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(Content.data()), Content.size());
    const TTcpPair P = ConnectedPair(FSockets, Ov_IPv4);
    int64_t Served = 0;
    // Serving runs on its own thread because the file may exceed what the sockets can buffer.
    // Served is read after the join, which makes the thread's write visible here.
    std::thread Server([&] { Served = GServeFileProc(P.Server, Dir.Name("served.bin")); });
    EXPECT_EQ(ReceiveExactly(P.Client, Content.size()), Content);
    Server.join();
    EXPECT_EQ(Served, static_cast<int64_t>(Content.size()));
    // A missing file gives 0 and no exception.
    EXPECT_EQ(GServeFileProc(P.Server, Dir.Name("missing.bin")), 0);
    EXPECT_EQ(GServeFileProc(P.Listener, Dir.Name("served.bin")), 0); // not connected
}

// ---- Failures -----------------------------------------------------------------------

TEST_F(OvStackWindows, FailuresLoopbackCanProduce) {
    // The probe listens on a port and is destroyed at the end of the block. That leaves a port
    // number on which nobody listens, for the refused connection below.
    uint16_t FreePort = 0;
    {
        TSockets Probe;
        Testing::ListenOnLoopback(Probe, Ov_IPv4, FreePort);
    }
    const TTcpPair P = ConnectedPair(FSockets, Ov_IPv4);
    // A handle number far above those in use, so that no socket opened
    // meanwhile takes it.
    const int ClosedFd = Testing::RoomForDescriptor(900)
                             ? fcntl(static_cast<int>(P.Client), F_DUPFD_CLOEXEC, 900)
                             : -1;
    ASSERT_GE(ClosedFd, 900);
    // The descriptor was a real duplicate of a socket and is now closed, so its number is valid in
    // form but refers to nothing. Calls on it must fail with 10038.
    close(ClosedFd);
    const auto Closed = static_cast<TOvStackSocketHandle>(ClosedFd);
    const TOvStackSocketHandle Fresh = FSockets.Open(1, 6, Ov_IPv4);
    {
        // WSARecvMsg binds itself on the socket of its first call; bind it
        // on a good one, so that the closed handle below reaches the call.
        uint16_t Port = 0;
        const TOvStackSocketHandle D = BoundDatagramSocket(FSockets, Ov_IPv4, Port);
        // The socket sends to its own port, so the ReceiveMsg below has a datagram to return and
        // does not block.
        GStack->SendTo(D, TOvBytes{1}, 0, u"127.0.0.1", Port, Ov_IPv4);
        TOvBytes B(4);
        TOvPacketInfo Info;
        GStack->ReceiveMsg(D, B, Info);
    }
    struct TCase {
        const char* Name;
        std::function<void()> Action;
        int32_t Error;
        const char16_t* Text;
    };
    // Each row gives the call, the Winsock code and the message line expected. The loop puts the
    // code in front, so the full text of the first row is "Socket Error # 10061", a line break and
    // "Connection refused."
    const TCase Cases[] = {
        {"connect to a closed port",
         [&] { GStack->Connect(Fresh, u"127.0.0.1", FreePort, Ov_IPv4); }, 10061,
         u"Connection refused."},
        {"bind to a port in use",
         [&] { GStack->Bind(FSockets.Open(1, 6, Ov_IPv4), u"127.0.0.1", P.Port, Ov_IPv4); }, 10048,
         u"Address already in use."},
        {"peer of an unconnected socket",
         [&] {
             string IP;
             uint16_t Port = 0;
             GStack->GetPeerName(FSockets.Open(1, 6, Ov_IPv4), IP, Port);
         },
         10057, u"Socket is not connected."},
        {"a closed handle", [&] { GStack->Listen(Closed, 1); }, 10038,
         u"Socket operation on non-socket."},
        {"send on a closed handle", [&] { GStack->Send(Closed, TOvBytes{1}, 0, -1); }, 10038,
         u"Socket operation on non-socket."},
        {"option of a closed handle",
         [&] { GStack->SetSocketOption(Closed, kSOL_SOCKET, kSO_KEEPALIVE, 1); }, 10038,
         u"Socket operation on non-socket."},
        {"receive a datagram on a closed handle",
         [&] {
             TOvBytes B(4);
             TOvPacketInfo Info;
             GStack->ReceiveMsg(Closed, B, Info);
         },
         10038, u"Socket operation on non-socket."},
        {"name of a closed handle",
         [&] {
             string IP;
             uint16_t Port = 0;
             GStack->GetSocketName(Closed, IP, Port);
         },
         10038, u"Socket operation on non-socket."},
        {"blocking mode of a closed handle", [&] { Stack().SetBlocking(Closed, true); }, 10038,
         u"Socket operation on non-socket."},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            C.Action();
            ADD_FAILURE() << "no exception";
        } catch (const EOvSocketError& E) {
            EXPECT_EQ(E.LastError(), C.Error);
            EXPECT_EQ(E.Message(), u"Socket Error # " + IntToStr(C.Error) + u"\r\n" + C.Text);
            // The special exception class must appear for 10038 and for no other code in the
            // table.
            EXPECT_EQ(dynamic_cast<const EOvNotASocket*>(&E) != nullptr, C.Error == 10038);
        }
    }
    // These report the platform's result instead of raising.
    string IP = u"kept";
    uint16_t Port = 5;
    TOvIPVersion Version = Ov_IPv6;
    // A connected socket cannot accept. The result is the invalid handle, and IP and Port must
    // keep what the caller put in them.
    EXPECT_EQ(GStack->Accept(P.Client, IP, Port), Ov_INVALID_SOCKET);
    EXPECT_EQ(IP, u"kept");
    EXPECT_EQ(Port, 5);
    TOvBytes Buffer(4);
    EXPECT_EQ(Stack().WSRecv(Closed, Buffer.data(), 4, 0), -1);
    EXPECT_EQ(Stack().RecvFrom(Closed, Buffer.data(), 4, 0, IP, Port, Version), -1);
    EXPECT_EQ(IP, u"kept");
    EXPECT_EQ(Stack().WSShutdown(Closed, 1), -1);
    EXPECT_EQ(Stack().WSCloseSocket(Closed), -1);
    uint32_t Arg = 0;
    EXPECT_EQ(GStack->IOControl(Closed, kFIONREAD, Arg), -1);
    // 99 is not an address family the platform offers. Both values of the last argument must lead
    // to the invalid handle.
    EXPECT_EQ(Stack().WSSocket(99, 1, 0, false), Ov_INVALID_SOCKET);
    EXPECT_EQ(Stack().WSSocket(99, 1, 0, true), Ov_INVALID_SOCKET);
    // Disconnect does not raise on a handle that is already closed, unlike the calls in the table
    // above.
    EXPECT_NO_THROW(GStack->Disconnect(Closed));

    // IP versions other than the two.
    const auto Bad = static_cast<TOvIPVersion>(2);
    EXPECT_THROW(GStack->Bind(Fresh, u"", 0, Bad), EOvIPVersionUnsupported);
    EXPECT_THROW(GStack->Connect(Fresh, u"127.0.0.1", 1, Bad), EOvIPVersionUnsupported);
    TOvBytes Packet(8);
    EXPECT_THROW(GStack->WriteChecksum(Fresh, Packet, 2, u"127.0.0.1", 0, Bad),
                 EOvIPVersionUnsupported);
    bool Supported = true;
    // This query answers false for an unknown version where the other calls raise. Supported
    // starts as true, so the answer must come from the call.
    EXPECT_NO_THROW(Supported = Stack().CheckIPVersionSupport(Bad));
    EXPECT_FALSE(Supported);
    // A checksum field outside the packet is refused before anything is written.
    for (const TOvIPVersion V : Families()) {
        SCOPED_TRACE(FamilyName(V));
        uint16_t Port = 0;
        const TOvStackSocketHandle S = BoundDatagramSocket(FSockets, V, Port);
        TOvBytes Short(8, 0xEE);
        // The checksum takes two bytes, so offset 7 in a packet of 8 would need bytes 7 and 8; the
        // highest offset that fits is 6. The fill of 0xEE shows that nothing was written.
        EXPECT_THROW(GStack->WriteChecksum(S, Short, 7, LoopbackText(V), 0, V), EAssertionFailed);
        EXPECT_EQ(Short, TOvBytes(8, 0xEE));
    }
}

TEST_F(OvStackWindows, ErrorCodesAndByteOrder) {
    EXPECT_EQ(GStack->WSTranslateSocketErrorMsg(11001), u"Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(GStack->WSTranslateSocketErrorMsg(10061),
              u"Socket Error # 10061\r\nConnection refused.");
    // A code without a text of its own still yields the heading and the line break, with nothing
    // after them.
    EXPECT_EQ(GStack->WSTranslateSocketErrorMsg(11002), u"Socket Error # 11002\r\n");
    // A status code of this form is turned into its Winsock equivalent, 10065, whereas an ordinary
    // Winsock code such as 10054 comes back unchanged.
    GStack->WSSetLastError(static_cast<int32_t>(0xC000023Du));
    EXPECT_EQ(GStack->WSGetLastError(), 10065);
    GStack->WSSetLastError(10054);
    EXPECT_EQ(GStack->WSGetLastError(), 10054);
    // The bytes are reversed, as the expected values are those of a little-endian machine. The
    // 16-, 32- and 64-bit overloads are chosen by the argument's type, hence the explicit types.
    EXPECT_EQ(GStack->HostToNetwork(uint64_t{0x0102030405060708}), uint64_t{0x0807060504030201});
    EXPECT_EQ(GStack->NetworkToHost(uint64_t{0x0807060504030201}), uint64_t{0x0102030405060708});
    EXPECT_EQ(GStack->HostToNetwork(uint16_t{0x1234}), 0x3412);
    EXPECT_EQ(GStack->NetworkToHost(uint32_t{0x12345678}), 0x78563412u);
}

// Every operation on handles whose descriptor numbers lie above 1024.
TEST_F(OvStackWindows, HandlesAbove1024) {
    // Duplicates a handle onto the lowest free descriptor from 2000 up, closes the original and
    // puts the duplicate into the collection. The socket stays open throughout, and what was
    // already set on it, such as a bound address, is kept.
    const auto High = [&](TOvStackSocketHandle AHandle) {
        const int Fd = fcntl(static_cast<int>(AHandle), F_DUPFD_CLOEXEC, 2000);
        FSockets.Close(AHandle);
        return Fd < 0 ? Ov_INVALID_SOCKET : FSockets.Keep(static_cast<TOvStackSocketHandle>(Fd));
    };
    if (!Testing::RoomForDescriptor(2100)) {
        GTEST_SKIP() << "the open-file limit does not reach descriptor 2100";
    }
    const TOvStackSocketHandle Listener = High(FSockets.Open(1, 6, Ov_IPv4));
    if (Listener == Ov_INVALID_SOCKET) {
        GTEST_SKIP() << "no descriptor above 2000 (open-file limit too low)";
    }
    GStack->Bind(Listener, u"127.0.0.1", 0, Ov_IPv4);
    GStack->Listen(Listener, 4);
    string IP;
    uint16_t Port = 0;
    GStack->GetSocketName(Listener, IP, Port);
    const TOvStackSocketHandle Client = High(FSockets.Open(1, 6, Ov_IPv4));
    GStack->SetKeepAliveValues(Client, true, 3000, 1000);
    GStack->Connect(Client, u"127.0.0.1", Port, Ov_IPv4);
    TOvSocketListWindows Waiting;
    Waiting.Add(Listener);
    // Waiting on the listener first checks the socket list with a high descriptor and keeps Accept
    // from blocking if no connection came.
    ASSERT_TRUE(Waiting.SelectRead(1000));
    const TOvStackSocketHandle Server = High(GStack->Accept(Listener, IP, Port));
    ASSERT_GE(Server, 2000u);
    ASSERT_GE(Client, 2000u);
    int32_t Value = 0;
    GStack->GetSocketOption(Client, kIPPROTO_TCP, Win::TCP_KEEPALIVE, Value);
    EXPECT_EQ(Value, 3);
    const TOvBytes Data = Pattern(70000, 2);
    std::thread Sender([&] { SendAll(Client, Data); });
    // The list still holds the listener, so it is emptied first; the wait below must be answered
    // by the server socket alone.
    Waiting.Clear();
    Waiting.Add(Server);
    EXPECT_TRUE(Waiting.SelectRead(1000));
    EXPECT_EQ(ReceiveExactly(Server, Data.size()), Data);
    Sender.join();
    GStack->GetPeerName(Server, IP, Port);
    EXPECT_EQ(IP, u"127.0.0.1");

    uint16_t DatagramPort = 0;
    const TOvStackSocketHandle Datagram =
        High(BoundDatagramSocket(FSockets, Ov_IPv4, DatagramPort));
    GStack->GetSocketName(Datagram, IP, DatagramPort);
    GStack->SetSocketOption(Datagram, kIPPROTO_IP, kPktInfo, 1);
    // Two datagrams of 100 bytes go to the socket's own port: ReceiveMsg takes one and ReceiveFrom
    // the other. As the socket sends to itself, the source port must be its own.
    GStack->SendTo(Datagram, Data, 0, 100, u"127.0.0.1", DatagramPort, Ov_IPv4);
    GStack->SendTo(Datagram, Data, 0, 100, u"127.0.0.1", DatagramPort, Ov_IPv4);
    TOvBytes Buffer(100);
    TOvPacketInfo Info;
    EXPECT_EQ(GStack->ReceiveMsg(Datagram, Buffer, Info), 100u);
    EXPECT_EQ(Info.DestIP, u"127.0.0.1");
    TOvIPVersion Version = Ov_IPv6;
    EXPECT_EQ(GStack->ReceiveFrom(Datagram, Buffer, IP, Port, Version), 100);
    EXPECT_EQ(Port, DatagramPort);
    FSockets.Forget(Client);
    GStack->Disconnect(Client);
}

// A close from another thread, through Disconnect or WSCloseSocket, ends an
// Accept or a Receive blocked on the socket within 100 ms with 10004, and the
// handle is closed (10038) afterwards.
TEST_F(OvStackWindows, CloseWakesABlockedAcceptOrReceiveConcurrent) {
    constexpr int32_t kWSAEINTR = 10004;
    constexpr int32_t kWSAENOTSOCK = 10038;
    using TClock = std::chrono::steady_clock;
    enum class TBlocked { Accept, Receive };
    struct TCase {
        const char* Name;
        TBlocked Call;
        bool ByDisconnect;
    } const Cases[] = {
        {"Accept, Disconnect", TBlocked::Accept, true},
        {"Accept, WSCloseSocket", TBlocked::Accept, false},
        {"Receive, Disconnect", TBlocked::Receive, true},
        {"Receive, WSCloseSocket", TBlocked::Receive, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TTcpPair P = ConnectedPair(FSockets, Ov_IPv4);
        // Accept is tried on the listener and Receive on the server's end, where nothing is
        // pending, so both calls block until the close.
        const TOvStackSocketHandle Target = C.Call == TBlocked::Accept ? P.Listener : P.Server;
        int32_t Code = 0;
        TClock::time_point Returned;
        std::thread Blocked([&] {
            if (C.Call == TBlocked::Accept) {
                string IP;
                uint16_t Port = 0;
                TOvIPVersion Version = Ov_IPv4;
                if (GStack->Accept(Target, IP, Port, Version) == Ov_INVALID_SOCKET) {
                    // Accept reports failure through its result, so the code must be fetched on
                    // this thread right after the call. Receive raises instead, and its code comes
                    // from the exception.
                    Code = GStack->WSGetLastError();
                }
            } else {
                TOvBytes Buffer(16);
                Code = SocketErrorOf([&] { GStack->Receive(Target, Buffer); });
            }
            Returned = TClock::now();
        });
        // Gives the thread time to enter the blocking call. A close before that would meet a call
        // that is not yet waiting and test something else.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The time is taken before the close, so the limit of 100 ms also covers the closing call
        // itself.
        const TClock::time_point Closed = TClock::now();
        FSockets.Forget(Target);
        if (C.ByDisconnect) {
            GStack->Disconnect(Target);
        } else {
            EXPECT_EQ(Stack().WSCloseSocket(Target), 0);
        }
        // Code and Returned are written by the other thread and may be read only after this join.
        Blocked.join();
        EXPECT_EQ(Code, kWSAEINTR);
        EXPECT_LT(Returned - Closed, std::chrono::milliseconds(100));
        TOvBytes Buffer(1);
        EXPECT_EQ(SocketErrorOf([&] { GStack->Receive(Target, Buffer); }), kWSAENOTSOCK);
    }
}

// GStack from many threads at once: references taken and dropped, streams
// and datagrams in both directions.
TEST(OvStackWindowsThreads, GStackFromManyThreadsConcurrent) {
    // This reference outlives the threads, so the stack is not destroyed when their own references
    // and the IncUsage and DecUsage pairs come and go.
    TStackReference Reference;
    const bool WithIPv6 = LoopbackAvailable(Ov_IPv6);
    std::vector<std::thread> Threads;
    for (int32_t T = 0; T < 6; ++T) {
        Threads.emplace_back([T, WithIPv6] {
            // Declared before the sockets, so that it is released after them and they are closed
            // while this thread still counts as a user.
            TStackReference Mine;
            TSockets Sockets;
            // Threads 1, 3 and 5 use IPv6 where it is available, so both families are in use at
            // the same time.
            const TOvIPVersion V = (T % 2 == 1 && WithIPv6) ? Ov_IPv6 : Ov_IPv4;
            const TTcpPair P = ConnectedPair(Sockets, V);
            uint16_t PortA = 0;
            uint16_t PortB = 0;
            const TOvStackSocketHandle A = BoundDatagramSocket(Sockets, V, PortA);
            const TOvStackSocketHandle B = BoundDatagramSocket(Sockets, V, PortB);
            for (int32_t I = 0; I < 100; ++I) {
                // Sizes grow from 1 to 1 + 99 * 37 = 3664 bytes, small enough to send and then
                // receive on the same thread. The thread's number is the seed, so data that
                // strayed between threads would not match.
                const TOvBytes Data = Pattern(1 + I * 37, static_cast<uint8_t>(T));
                SendAll(P.Client, Data);
                EXPECT_EQ(ReceiveExactly(P.Server, Data.size()), Data);
                GStack->SendTo(A, Data, 0, LoopbackText(V), PortB, V);
                TOvBytes Buffer(Data.size());
                TOvPacketInfo Info;
                EXPECT_EQ(GStack->ReceiveMsg(B, Buffer, Info), Data.size());
                EXPECT_EQ(Info.SourcePort, PortA);
                // For "localhost" the IPv6 answer is the short "::1", unlike the long form given
                // for a name from the hosts file.
                EXPECT_EQ(GStack->ResolveHost(u"localhost", V),
                          V == Ov_IPv4 ? u"127.0.0.1" : u"::1");
                TOvStack::IncUsage();
                TOvStack::DecUsage();
            }
        });
    }
    for (std::thread& T : Threads) {
        T.join();
    }
    // With all threads joined, the outer reference must be the one left; a lost or doubled count
    // under concurrency would show here.
    EXPECT_EQ(GStackUsageCount, 1u);
}

} // namespace
} // namespace Orvo
