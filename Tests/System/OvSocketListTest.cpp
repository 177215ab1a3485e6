//===- Tests/System/OvSocketListTest.cpp - Socket sets and waits on them --===//
#include "Orvo/System/OvStackWindows.h"

#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlException.h"
#include "Support/TestStackSockets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace Orvo {
namespace {

using Testing::ConnectedPair;
using Testing::TSockets;
using Testing::TStackReference;
using Testing::TTcpPair;

std::vector<TOvStackSocketHandle> Handles(TOvSocketList& AList) {
    std::vector<TOvStackSocketHandle> Result;
    for (int32_t I = 0; I < AList.Count(); ++I) {
        Result.push_back(AList.Items(I));
    }
    return Result;
}

void ExpectSetSizeExceeded(const std::function<void()>& AAction) {
    try {
        AAction();
        ADD_FAILURE() << "no exception";
    } catch (const EOvStackSetSizeExceeded& E) {
        EXPECT_EQ(E.Message(), u"Set Size Exceeded.");
    }
}

TOvBytes OneByte() {
    return TOvBytes{0x5A};
}

// A list of a class other than the platform's.
class TForeignList : public TOvSocketList {
public:
    static const char16_t* StaticClassName() { return u"TForeignList"; }
    int32_t Count() override { return 0; }
};

TEST(OvSocketList, RegisteredClassAndAbstractBase) {
    EXPECT_EQ(string(GSocketListClass.ClassName), u"TOvSocketListWindows");
    const std::unique_ptr<TOvSocketList> List = TOvSocketList::CreateSocketList();
    EXPECT_NE(dynamic_cast<TOvSocketListWindows*>(List.get()), nullptr);
    EXPECT_EQ(List->Count(), 0);

    TOvSocketList Base;
    EXPECT_THROW(Base.Add(1), EAbstractError);
    EXPECT_THROW(Base.Count(), EAbstractError);
    EXPECT_THROW(Base.SelectRead(0), EAbstractError);
    EXPECT_FALSE(TOvSocketList::Select(&Base, nullptr, nullptr, 0));
}

TEST(OvSocketList, SixtyFourHandlesAndNoMore) {
    TOvSocketListWindows List;
    for (TOvStackSocketHandle H = 1; H <= 64; ++H) {
        List.Add(H);
    }
    ExpectSetSizeExceeded([&] { List.Add(65); });
    EXPECT_EQ(List.Count(), 64);
    EXPECT_EQ(List.Items(63), 64u);
}

TEST(OvSocketList, RemoveMovesTheLastIntoTheGap) {
    struct TCase {
        std::vector<TOvStackSocketHandle> Start;
        TOvStackSocketHandle Removed;
        std::vector<TOvStackSocketHandle> Left;
    };
    const TCase Cases[] = {
        {{10, 20, 30}, 10, {30, 20}},
        {{10, 20, 30}, 30, {10, 20}},
        {{10, 20, 30}, 40, {10, 20, 30}}, // not present: nothing changes
        {{10, 10}, 10, {10}},             // one occurrence per call
        {{10}, 10, {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(::testing::PrintToString(C.Start) + " less " + std::to_string(C.Removed));
        TOvSocketListWindows List;
        for (const TOvStackSocketHandle H : C.Start) {
            List.Add(H);
        }
        List.Remove(C.Removed);
        EXPECT_EQ(Handles(List), C.Left);
        // The vacated slot is cleared.
        TFDSet Set;
        List.GetFDSet(Set);
        EXPECT_EQ(Set.fd_array[C.Left.size()], 0u);
    }
}

TEST(OvSocketList, ItemsOutsideTheListRaise) {
    TOvSocketListWindows List;
    List.Add(7);
    ExpectSetSizeExceeded([&] { List.Items(1); });
    ExpectSetSizeExceeded([&] { List.Items(-1); });
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    ExpectSetSizeExceeded([&] { List.Items(0); });
}

TEST(OvSocketList, CloneAndSetsAreCopies) {
    TOvSocketListWindows List;
    List.Add(3);
    List.Add(5);
    const std::unique_ptr<TOvSocketList> Copy = List.Clone();
    ASSERT_NE(dynamic_cast<TOvSocketListWindows*>(Copy.get()), nullptr);
    List.Add(9);
    EXPECT_EQ(Handles(*Copy), (std::vector<TOvStackSocketHandle>{3, 5}));

    TFDSet Set;
    List.GetFDSet(Set);
    EXPECT_EQ(Set.fd_count, 3u);
    Set.fd_array[0] = 11;
    EXPECT_EQ(List.Items(0), 3u); // the copy out is the caller's
    static_cast<TOvSocketListWindows&>(*Copy).SetFDSet(Set);
    EXPECT_EQ(Handles(*Copy), (std::vector<TOvStackSocketHandle>{11, 5, 9}));
}

class OvSocketListWait : public ::testing::Test {
protected:
    TStackReference FReference;
    TSockets FSockets;
};

TEST_F(OvSocketListWait, SelectReadPollsAndWaits) {
    const TTcpPair A = ConnectedPair(FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(FSockets, Ov_IPv4);
    TOvSocketListWindows List;
    List.Add(A.Server);
    List.Add(B.Server);
    EXPECT_TRUE(List.ContainsSocket(B.Server));
    EXPECT_FALSE(List.ContainsSocket(A.Client));

    EXPECT_FALSE(List.SelectRead(0));
    EXPECT_EQ(List.Count(), 2);

    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(List.SelectRead(120));
    const auto Waited = std::chrono::steady_clock::now() - Start;
    EXPECT_GE(Waited, std::chrono::milliseconds(100));
    EXPECT_LT(Waited, std::chrono::seconds(2));

    // No limit (-2): the wait ends when data arrives.
    std::thread Writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        GStack->Send(B.Client, OneByte(), 0, -1);
    });
    EXPECT_TRUE(List.SelectRead(-2));
    Writer.join();
    EXPECT_EQ(Handles(List), (std::vector<TOvStackSocketHandle>{A.Server, B.Server}));
}

TEST_F(OvSocketListWait, SelectReadListReportsOnlyTheReadable) {
    const TTcpPair A = ConnectedPair(FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(FSockets, Ov_IPv4);
    const TTcpPair C = ConnectedPair(FSockets, Ov_IPv4);
    TOvSocketListWindows List;
    for (const TOvStackSocketHandle H : {A.Server, B.Server, C.Server}) {
        List.Add(H);
    }
    TOvSocketList* Ready = nullptr;
    EXPECT_FALSE(List.SelectReadList(Ready, 0));
    EXPECT_EQ(Ready, nullptr);

    GStack->Send(C.Client, OneByte(), 0, -1);
    GStack->Send(A.Client, OneByte(), 0, -1);
    ASSERT_TRUE(List.SelectReadList(Ready, 1000));
    const std::unique_ptr<TOvSocketList> Owned(Ready);
    ASSERT_NE(Ready, nullptr);
    // Both bytes are on loopback already once one is seen; wait for both.
    for (int32_t Try = 0; Try < 50 && Ready->Count() < 2; ++Try) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(List.SelectReadList(Ready, 1000));
    }
    EXPECT_EQ(Ready->Count(), 2);
    EXPECT_TRUE(Ready->ContainsSocket(A.Server));
    EXPECT_TRUE(Ready->ContainsSocket(C.Server));
    EXPECT_FALSE(Ready->ContainsSocket(B.Server));
    EXPECT_EQ(List.Count(), 3); // the waited list itself is not changed

    // An existing result list is overwritten, not replaced.
    TOvSocketList* Same = Ready;
    ASSERT_TRUE(List.SelectReadList(Same, 0));
    EXPECT_EQ(Same, Ready);
}

TEST_F(OvSocketListWait, SelectReadListRefusesAListOfAnotherClass) {
    const TTcpPair A = ConnectedPair(FSockets, Ov_IPv4);
    GStack->Send(A.Client, OneByte(), 0, -1);
    TOvSocketListWindows List;
    List.Add(A.Server);
    TForeignList Foreign;
    TOvSocketList* Target = &Foreign;
    try {
        List.SelectReadList(Target, 1000);
        ADD_FAILURE() << "no exception";
    } catch (const EOvStackError& E) {
        EXPECT_EQ(E.Message(), u"A socket list of class TOvSocketListWindows is required.");
    }
    EXPECT_EQ(Target, &Foreign);
    EXPECT_THROW(TOvSocketListWindows::Select(&Foreign, nullptr, nullptr, 0), EOvStackError);
}

TEST_F(OvSocketListWait, SelectStoresTheReadyHandlesIntoEachList) {
    const TTcpPair A = ConnectedPair(FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(FSockets, Ov_IPv4);
    TOvSocketListWindows Read;
    Read.Add(A.Server);
    Read.Add(B.Server);
    TOvSocketListWindows Write;
    Write.Add(A.Listener); // a listening socket never becomes writable

    EXPECT_FALSE(TOvSocketListWindows::Select(&Read, &Write, nullptr, 50));
    EXPECT_EQ(Read.Count(), 0);
    EXPECT_EQ(Write.Count(), 0);

    // B.Client is connected, so writable at once; the byte makes B.Server
    // readable (on loopback as soon as Send returns; retried to be sure).
    GStack->Send(B.Client, OneByte(), 0, -1);
    for (int32_t Try = 0; Try < 100 && !Read.ContainsSocket(B.Server); ++Try) {
        Read.Clear();
        Read.Add(A.Server);
        Read.Add(B.Server);
        Write.Clear();
        Write.Add(A.Listener);
        Write.Add(B.Client);
        ASSERT_TRUE(TOvSocketListWindows::Select(&Read, &Write, nullptr, 1000));
    }
    EXPECT_EQ(Handles(Read), (std::vector<TOvStackSocketHandle>{B.Server}));
    EXPECT_EQ(Handles(Write), (std::vector<TOvStackSocketHandle>{B.Client}));
}

// Through the abstract type: sets made by CreateSocketList and the class
// reference's Select wait with the registered class's own Select.
TEST_F(OvSocketListWait, SelectThroughTheRegisteredClassWaits) {
    uint16_t Port = 0;
    const TOvStackSocketHandle Datagram = Testing::BoundDatagramSocket(FSockets, Ov_IPv4, Port);
    const TOvStackSocketHandle Idle = Testing::BoundDatagramSocket(FSockets, Ov_IPv4, Port);
    const std::unique_ptr<TOvSocketList> Read = TOvSocketList::CreateSocketList();
    const auto Fill = [&] {
        Read->Clear();
        Read->Add(Idle);
        Read->Add(Datagram);
    };
    Fill();
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GSocketListClass.Select(Read.get(), nullptr, nullptr, 100));
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(90));
    EXPECT_EQ(Read->Count(), 0);

    string IP;
    uint16_t DatagramPort = 0;
    GStack->GetSocketName(Datagram, IP, DatagramPort);
    GStack->SendTo(Idle, OneByte(), 0, u"127.0.0.1", DatagramPort, Ov_IPv4);
    Fill();
    ASSERT_TRUE(GSocketListClass.Select(Read.get(), nullptr, nullptr, 1000));
    EXPECT_EQ(Handles(*Read), (std::vector<TOvStackSocketHandle>{Datagram}));
    // The base class's own Select stays the one that does nothing.
    Fill();
    EXPECT_FALSE(TOvSocketList::Select(Read.get(), nullptr, nullptr, 0));
    EXPECT_EQ(Read->Count(), 2);
    EXPECT_THROW(TOvSocketListClass{}.Select(Read.get(), nullptr, nullptr, 0), EOvStackError);
}

// A failed wait is reported without a stack object: no usage reference is
// held, so GStack is empty, and the empty set makes select fail (10022).
TEST(OvSocketListFailure, FailedWaitNeedsNoStack) {
    {
        TStackReference Reference; // starts Windows Sockets, which stays loaded
    }
    ASSERT_EQ(GStack, nullptr);
    const struct {
        const char* Name;
        std::function<bool(TOvSocketListWindows&)> Wait;
    } Cases[] = {
        {"SelectRead", [](TOvSocketListWindows& L) { return L.SelectRead(0); }},
        {"SelectReadList",
         [](TOvSocketListWindows& L) {
             TOvSocketList* Target = nullptr;
             return L.SelectReadList(Target, 0);
         }},
        {"Select",
         [](TOvSocketListWindows& L) { return TOvSocketListWindows::Select(&L, &L, nullptr, 0); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOvSocketListWindows Empty;
        try {
            C.Wait(Empty);
            ADD_FAILURE() << "no exception";
        } catch (const EOvSocketError& E) {
            EXPECT_EQ(E.LastError(), 10022);
            EXPECT_EQ(E.Message(), u"Socket Error # 10022\r\nInvalid argument.");
        }
    }
}

// A wait without a limit on a set whose handle another thread closes through
// GStack ends within 100 ms with 10038.
TEST_F(OvSocketListWait, WaitEndsWhenAHandleIsClosedConcurrent) {
    const TTcpPair A = ConnectedPair(FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(FSockets, Ov_IPv4);
    TOvSocketListWindows List;
    List.Add(A.Server);
    List.Add(B.Server);
    int32_t Code = 0;
    std::chrono::steady_clock::time_point Returned;
    std::thread Waiter([&] {
        try {
            List.SelectRead(-2);
        } catch (const EOvSocketError& E) {
            Code = E.LastError();
        }
        Returned = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto Closed = std::chrono::steady_clock::now();
    FSockets.Forget(B.Server);
    GStack->Disconnect(B.Server);
    Waiter.join();
    EXPECT_EQ(Code, 10038);
    EXPECT_LT(Returned - Closed, std::chrono::milliseconds(100));
}

// Descriptor numbers far beyond the 1024 of a POSIX fd_set.
TEST_F(OvSocketListWait, HandlesAbove1024) {
    const TTcpPair A = ConnectedPair(FSockets, Ov_IPv4);
    const int High = Testing::RoomForDescriptor(1500)
                         ? fcntl(static_cast<int>(A.Server), F_DUPFD_CLOEXEC, 1500)
                         : -1;
    if (High < 0) {
        GTEST_SKIP() << "no descriptor above 1500 (open-file limit too low)";
    }
    const TOvStackSocketHandle Handle = FSockets.Keep(static_cast<TOvStackSocketHandle>(High));
    ASSERT_GE(Handle, 1500u);
    TOvSocketListWindows List;
    List.Add(Handle);
    EXPECT_TRUE(List.ContainsSocket(Handle));
    EXPECT_FALSE(List.SelectRead(0));
    GStack->Send(A.Client, OneByte(), 0, -1);
    TOvSocketList* Ready = nullptr;
    ASSERT_TRUE(List.SelectReadList(Ready, 1000));
    const std::unique_ptr<TOvSocketList> Owned(Ready);
    EXPECT_EQ(Handles(*Ready), (std::vector<TOvStackSocketHandle>{Handle}));
    List.Remove(Handle);
    EXPECT_EQ(List.Count(), 0);
}

// One list shared by threads that add, remove, count, clone and wait while
// others talk through GStack.
TEST_F(OvSocketListWait, OneListAndGStackConcurrent) {
    std::vector<TTcpPair> Pairs;
    for (int32_t I = 0; I < 8; ++I) {
        Pairs.push_back(ConnectedPair(FSockets, Ov_IPv4));
    }
    TOvSocketListWindows Shared;
    std::vector<std::thread> Threads;
    for (int32_t T = 0; T < 4; ++T) {
        Threads.emplace_back([&, T] {
            const TOvStackSocketHandle Mine = Pairs[T].Server;
            for (int32_t I = 0; I < 300; ++I) {
                Shared.Add(Mine);
                EXPECT_TRUE(Shared.ContainsSocket(Mine));
                Shared.SelectRead(0);
                std::unique_ptr<TOvSocketList> Copy = Shared.Clone();
                EXPECT_LE(Copy->Count(), 4);
                Shared.Remove(Mine);
            }
        });
    }
    for (int32_t T = 4; T < 8; ++T) {
        Threads.emplace_back([&, T] {
            const TTcpPair& P = Pairs[T];
            TOvBytes Buffer(1);
            for (int32_t I = 0; I < 200; ++I) {
                GStack->Send(P.Client, OneByte(), 0, -1);
                EXPECT_EQ(GStack->Receive(P.Server, Buffer), 1);
                string IP;
                uint16_t Port = 0;
                GStack->GetPeerName(P.Server, IP, Port);
                EXPECT_EQ(IP, u"127.0.0.1");
            }
        });
    }
    for (std::thread& T : Threads) {
        T.join();
    }
    EXPECT_EQ(Shared.Count(), 0);
}

} // namespace
} // namespace Orvo
