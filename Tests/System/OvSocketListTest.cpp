//===- Tests/System/OvSocketListTest.cpp - Socket sets and waits on them --===//
#include "Orvo/System/OvStackWindows.h"
#include "Orvo/System/OvStackWindowsEpoll.h"

#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlException.h"
#include "Support/TestStackSockets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Orvo {
namespace {

using Testing::ConnectedPair;
using Testing::TSockets;
using Testing::TStackReference;
using Testing::TTcpPair;

// Reads through Count and Items, so it works for a list of whatever class implements them and
// keeps the order; comparisons with the result therefore check positions too.
std::vector<TOvStackSocketHandle> Handles(TOvSocketList& AList) {
    std::vector<TOvStackSocketHandle> Result;
    for (int32_t I = 0; I < AList.Count(); ++I) {
        Result.push_back(AList.Items(I));
    }
    return Result;
}

// The failure is recorded only when the action returns normally. An exception of an unrelated type
// is not caught here and fails the test by leaving it.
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

    // The base class can be instantiated: its list methods raise when called instead of being pure
    // virtual. The static Select differs, returning false for a base list.
    TOvSocketList Base;
    EXPECT_THROW(Base.Add(1), EAbstractError);
    EXPECT_THROW(Base.Count(), EAbstractError);
    EXPECT_THROW(Base.SelectRead(0), EAbstractError);
    EXPECT_FALSE(TOvSocketList::Select(&Base, nullptr, nullptr, 0));
}

TEST(OvSocketList, SixtyFourHandlesAndNoMore) {
    TOvSocketListWindows List;
    // The handles are plain numbers that never reach a socket call, so no stack or open socket is
    // needed to fill the list.
    for (TOvStackSocketHandle H = 1; H <= 64; ++H) {
        List.Add(H);
    }
    ExpectSetSizeExceeded([&] { List.Add(65); });
    // The refused 65th handle must leave the list as it was: still 64 entries, with 64 in the last
    // slot, index 63.
    EXPECT_EQ(List.Count(), 64);
    EXPECT_EQ(List.Items(63), 64u);
}

// ---- The contract of both classes -------------------------------------------------
// Every case below runs against the Windows set and the set without a limit.

template <class TList> std::u16string RequiredClassMessage() {
    return u"A socket list of class " + std::u16string(TList::StaticClassName()) + u" is required.";
}

// ContainsSocket of the Windows class needs Windows Sockets loaded.
template <class TList> class OvSocketListContract : public ::testing::Test {
protected:
    TStackReference FReference;
};
using TListClasses = ::testing::Types<TOvSocketListWindows, TOvSocketListEpoll>;
class TListClassNames {
public:
    template <class T> static std::string GetName(int) {
        return std::is_same_v<T, TOvSocketListWindows> ? "Windows" : "Epoll";
    }
};
TYPED_TEST_SUITE(OvSocketListContract, TListClasses, TListClassNames);

TYPED_TEST(OvSocketListContract, RemoveMovesTheLastIntoTheGap) {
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
        {{10, 20, 10, 30}, 10, {30, 20, 10}}, // the first of two
        {{20, 10, 30, 10}, 30, {20, 10, 10}}, // a duplicate moves into the gap
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(::testing::PrintToString(C.Start) + " less " + std::to_string(C.Removed));
        TypeParam List;
        for (const TOvStackSocketHandle H : C.Start) {
            List.Add(H);
        }
        List.Remove(C.Removed);
        EXPECT_EQ(Handles(List), C.Left);
        EXPECT_EQ(List.ContainsSocket(C.Removed),
                  std::find(C.Left.begin(), C.Left.end(), C.Removed) != C.Left.end());
        if constexpr (std::is_same_v<TypeParam, TOvSocketListWindows>) {
            // The vacated slot is cleared.
            TFDSet Set;
            List.GetFDSet(Set);
            EXPECT_EQ(Set.fd_array[C.Left.size()], 0u);
        }
        // Removing the rest one by one from the front empties the list.
        while (List.Count() > 0) {
            const TOvStackSocketHandle First = List.Items(0);
            List.Remove(First);
        }
        EXPECT_FALSE(List.ContainsSocket(C.Removed));
    }
}

TYPED_TEST(OvSocketListContract, ItemsOutsideTheListRaise) {
    TypeParam List;
    List.Add(7);
    ExpectSetSizeExceeded([&] { List.Items(1); });
    ExpectSetSizeExceeded([&] { List.Items(-1); });
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_FALSE(List.ContainsSocket(7));
    ExpectSetSizeExceeded([&] { List.Items(0); });
}

TYPED_TEST(OvSocketListContract, CloneIsACopyOfTheSameClass) {
    TypeParam List;
    List.Add(3);
    List.Add(5);
    List.Add(3);
    const std::unique_ptr<TOvSocketList> Copy = List.Clone();
    ASSERT_NE(dynamic_cast<TypeParam*>(Copy.get()), nullptr);
    List.Add(9);
    List.Remove(3);
    EXPECT_EQ(Handles(*Copy), (std::vector<TOvStackSocketHandle>{3, 5, 3}));
    EXPECT_EQ(Handles(List), (std::vector<TOvStackSocketHandle>{9, 5, 3}));
}

TEST(OvSocketList, WindowsSetsAreCopies) {
    TOvSocketListWindows List;
    List.Add(3);
    List.Add(5);
    List.Add(9);
    TFDSet Set;
    List.GetFDSet(Set);
    EXPECT_EQ(Set.fd_count, 3u);
    Set.fd_array[0] = 11;
    EXPECT_EQ(List.Items(0), 3u); // the copy out is the caller's
    TOvSocketListWindows Other;
    Other.SetFDSet(Set);
    EXPECT_EQ(Handles(Other), (std::vector<TOvStackSocketHandle>{11, 5, 9}));
}

template <class TList> class OvSocketListWait : public ::testing::Test {
protected:
    TStackReference FReference;
    TSockets FSockets;
};
TYPED_TEST_SUITE(OvSocketListWait, TListClasses, TListClassNames);

TYPED_TEST(OvSocketListWait, SelectReadPollsAndWaits) {
    const TTcpPair A = ConnectedPair(this->FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(this->FSockets, Ov_IPv4);
    TypeParam List;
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

TYPED_TEST(OvSocketListWait, SelectReadListReportsOnlyTheReadable) {
    const TTcpPair A = ConnectedPair(this->FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(this->FSockets, Ov_IPv4);
    const TTcpPair C = ConnectedPair(this->FSockets, Ov_IPv4);
    TypeParam List;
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
    ASSERT_NE(dynamic_cast<TypeParam*>(Ready), nullptr);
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

TYPED_TEST(OvSocketListWait, SelectReadListRefusesAListOfAnotherClass) {
    const TTcpPair A = ConnectedPair(this->FSockets, Ov_IPv4);
    GStack->Send(A.Client, OneByte(), 0, -1);
    TypeParam List;
    List.Add(A.Server);
    TForeignList Foreign;
    TOvSocketListWindows Windows;
    TOvSocketListEpoll Epoll;
    TOvSocketList* const Others[] = {&Foreign, std::is_same_v<TypeParam, TOvSocketListWindows>
                                                   ? static_cast<TOvSocketList*>(&Epoll)
                                                   : static_cast<TOvSocketList*>(&Windows)};
    for (TOvSocketList* Other : Others) {
        SCOPED_TRACE(Other == &Foreign ? "foreign" : "the other platform class");
        TOvSocketList* Target = Other;
        try {
            List.SelectReadList(Target, 1000);
            ADD_FAILURE() << "no exception";
        } catch (const EOvStackError& E) {
            EXPECT_EQ(E.Message(), RequiredClassMessage<TypeParam>());
        }
        EXPECT_EQ(Target, Other);
        // Mixing classes in one wait is refused the same way, nothing touched.
        try {
            TypeParam::Select(&List, Other, nullptr, 0);
            ADD_FAILURE() << "no exception";
        } catch (const EOvStackError& E) {
            EXPECT_EQ(E.Message(), RequiredClassMessage<TypeParam>());
        }
        EXPECT_EQ(List.Count(), 1);
    }
}

TYPED_TEST(OvSocketListWait, SelectStoresTheReadyHandlesIntoEachList) {
    const TTcpPair A = ConnectedPair(this->FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(this->FSockets, Ov_IPv4);
    TypeParam Read;
    Read.Add(A.Server);
    Read.Add(B.Server);
    TypeParam Write;
    Write.Add(A.Listener); // a listening socket never becomes writable

    EXPECT_FALSE(TypeParam::Select(&Read, &Write, nullptr, 50));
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
        ASSERT_TRUE(TypeParam::Select(&Read, &Write, nullptr, 1000));
    }
    EXPECT_EQ(Handles(Read), (std::vector<TOvStackSocketHandle>{B.Server}));
    EXPECT_EQ(Handles(Write), (std::vector<TOvStackSocketHandle>{B.Client}));

    // The same lists waited on in the other part each: B.Client is not
    // readable, B.Server is writable.
    ASSERT_TRUE(TypeParam::Select(&Write, &Read, nullptr, 1000));
    EXPECT_EQ(Write.Count(), 0);
    EXPECT_EQ(Handles(Read), (std::vector<TOvStackSocketHandle>{B.Server}));
}

TYPED_TEST(OvSocketListWait, AClosedHandleFailsTheWaitWith10038) {
    const TTcpPair A = ConnectedPair(this->FSockets, Ov_IPv4);
    const TOvStackSocketHandle Closed =
        this->FSockets.Open(Win::SOCK_STREAM, Win::IPPROTO_TCP, Ov_IPv4);
    this->FSockets.Close(Closed);
    TypeParam List;
    List.Add(A.Server);
    List.Add(Closed);
    TypeParam Other;
    Other.Add(Closed);
    const struct {
        const char* Name;
        std::function<bool()> Wait;
    } Cases[] = {
        {"SelectRead", [&] { return List.SelectRead(0); }},
        {"SelectReadList",
         [&] {
             TOvSocketList* Target = nullptr;
             return List.SelectReadList(Target, 0);
         }},
        {"Select", [&] { return TypeParam::Select(nullptr, &Other, nullptr, 0); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (int32_t Again = 0; Again < 2; ++Again) { // and again while it is in the list
            try {
                C.Wait();
                ADD_FAILURE() << "no exception";
            } catch (const EOvNotASocket& E) {
                EXPECT_EQ(E.LastError(), 10038);
            }
        }
    }
    EXPECT_EQ(Other.Count(), 1); // a failed wait leaves the lists
    List.Remove(Closed);
    GStack->Send(A.Client, OneByte(), 0, -1);
    EXPECT_TRUE(List.SelectRead(1000));
}

// Through the abstract type: sets made by CreateSocketList and the class
// reference's Select wait with the registered class's own Select.
/// Waits of the default class that need only a stack and sockets.
class OvSocketListWindowsWait : public ::testing::Test {
protected:
    TStackReference FReference;
    TSockets FSockets;
};

TEST_F(OvSocketListWindowsWait, SelectThroughTheRegisteredClassWaits) {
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
// held, so GStack is empty, and the empty set makes the wait fail (10022).
template <class TList> class OvSocketListFailure : public ::testing::Test {};
TYPED_TEST_SUITE(OvSocketListFailure, TListClasses, TListClassNames);

TYPED_TEST(OvSocketListFailure, FailedWaitNeedsNoStack) {
    {
        TStackReference Reference; // starts Windows Sockets, which stays loaded
    }
    ASSERT_EQ(GStack, nullptr);
    const struct {
        const char* Name;
        std::function<bool(TypeParam&)> Wait;
    } Cases[] = {
        {"SelectRead", [](TypeParam& L) { return L.SelectRead(0); }},
        {"SelectReadList",
         [](TypeParam& L) {
             TOvSocketList* Target = nullptr;
             return L.SelectReadList(Target, 0);
         }},
        {"Select",
         [](TypeParam& L) {
             // The Windows class takes a list twice; the other takes it once.
             constexpr bool kTwice = std::is_same_v<TypeParam, TOvSocketListWindows>;
             return TypeParam::Select(&L, kTwice ? &L : nullptr, nullptr, 0);
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TypeParam Empty;
        try {
            C.Wait(Empty);
            ADD_FAILURE() << "no exception";
        } catch (const EOvSocketError& E) {
            EXPECT_EQ(E.LastError(), 10022);
            EXPECT_EQ(E.Message(), u"Socket Error # 10022\r\nInvalid argument.");
        }
    }
}

/// The ways a program closes a socket handle.
struct TCloseRoute {
    const char* Name;
    std::function<void(TOvStackSocketHandle)> Close;
};
const TCloseRoute kCloseRoutes[] = {
    {"GStack->Disconnect", [](TOvStackSocketHandle H) { GStack->Disconnect(H); }},
    {"closesocket", [](TOvStackSocketHandle H) { Win::closesocket(H); }},
    {"WSCloseSocket",
     [](TOvStackSocketHandle H) { static_cast<TOvStackWindows*>(GStack)->WSCloseSocket(H); }},
};

/// The code of the EOvSocketError a wait raises (0 for none).
int32_t WaitError(const std::function<void()>& AWait) {
    try {
        AWait();
    } catch (const EOvSocketError& E) {
        return E.LastError();
    }
    return 0;
}

// A wait without a limit on a set whose handle another thread closes ends
// within 100 ms with 10038, whichever way the handle is closed.
TYPED_TEST(OvSocketListWait, WaitEndsWhenAHandleIsClosedConcurrent) {
    for (const TCloseRoute& Route : kCloseRoutes) {
        SCOPED_TRACE(Route.Name);
        const TTcpPair A = ConnectedPair(this->FSockets, Ov_IPv4);
        const TTcpPair B = ConnectedPair(this->FSockets, Ov_IPv4);
        TypeParam List;
        List.Add(A.Server);
        List.Add(B.Server);
        int32_t Code = 0;
        std::chrono::steady_clock::time_point Returned;
        std::thread Waiter([&] {
            Code = WaitError([&] { List.SelectRead(-2); });
            Returned = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto Closed = std::chrono::steady_clock::now();
        this->FSockets.Forget(B.Server);
        Route.Close(B.Server);
        Waiter.join();
        EXPECT_EQ(Code, 10038);
        EXPECT_LT(Returned - Closed, std::chrono::milliseconds(100));
    }
}

// A handle closed between two waits fails the next wait of every list that
// holds it, and each later one until it is removed; a handle removed before
// its close is not reported.
TYPED_TEST(OvSocketListWait, AHandleClosedBetweenWaitsFails10038UntilRemoved) {
    for (const TCloseRoute& Route : kCloseRoutes) {
        SCOPED_TRACE(Route.Name);
        const TTcpPair A = ConnectedPair(this->FSockets, Ov_IPv4);
        const TTcpPair B = ConnectedPair(this->FSockets, Ov_IPv4);
        const TTcpPair C = ConnectedPair(this->FSockets, Ov_IPv4);
        TypeParam List;   // holds the one closed without removal
        TypeParam Holder; // holds it too
        TypeParam Spared; // had the other removed before its close
        for (const TOvStackSocketHandle H : {A.Server, B.Server, C.Server}) {
            List.Add(H);
        }
        Holder.Add(B.Server);
        Spared.Add(A.Server);
        Spared.Add(C.Server);
        for (TypeParam* L : {&List, &Holder, &Spared}) {
            EXPECT_FALSE(L->SelectRead(0)); // every handle is in the readiness sets now
        }
        List.Remove(C.Server);
        Spared.Remove(C.Server);
        for (const TOvStackSocketHandle H : {B.Server, C.Server}) {
            this->FSockets.Forget(H);
            Route.Close(H);
        }
        for (int32_t Again = 0; Again < 2; ++Again) {
            EXPECT_EQ(WaitError([&] { List.SelectRead(0); }), 10038);
            // In another part than before: the closed handle stays in its readiness set.
            EXPECT_EQ(WaitError([&] { TypeParam::Select(nullptr, &Holder, nullptr, 0); }), 10038);
            EXPECT_EQ(WaitError([&] { Spared.SelectRead(0); }), 0);
        }
        EXPECT_EQ(Holder.Count(), 1); // a failed wait leaves the list
        List.Remove(B.Server);
        GStack->Send(A.Client, OneByte(), 0, -1);
        EXPECT_TRUE(List.SelectRead(1000));
        EXPECT_EQ(Handles(List), (std::vector<TOvStackSocketHandle>{A.Server}));
    }
}

// Descriptor numbers far beyond the 1024 of a POSIX fd_set.
TYPED_TEST(OvSocketListWait, HandlesAbove1024) {
    const TTcpPair A = ConnectedPair(this->FSockets, Ov_IPv4);
    const int High = Testing::RoomForDescriptor(1500)
                         ? fcntl(static_cast<int>(A.Server), F_DUPFD_CLOEXEC, 1500)
                         : -1;
    if (High < 0) {
        GTEST_SKIP() << "no descriptor above 1500 (open-file limit too low)";
    }
    const TOvStackSocketHandle Handle =
        this->FSockets.Keep(static_cast<TOvStackSocketHandle>(High));
    ASSERT_GE(Handle, 1500u);
    TypeParam List;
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
TYPED_TEST(OvSocketListWait, OneListAndGStackConcurrent) {
    std::vector<TTcpPair> Pairs;
    for (int32_t I = 0; I < 8; ++I) {
        Pairs.push_back(ConnectedPair(this->FSockets, Ov_IPv4));
    }
    TypeParam Shared;
    std::vector<std::thread> Threads;
    for (int32_t T = 0; T < 4; ++T) {
        Threads.emplace_back([&, T] {
            const TOvStackSocketHandle Mine = Pairs[T].Server;
            for (int32_t I = 0; I < 300; ++I) {
                Shared.Add(Mine);
                EXPECT_TRUE(Shared.ContainsSocket(Mine));
                Shared.SelectRead(0);
                TOvSocketList* Ready = nullptr;
                Shared.SelectReadList(Ready, 0);
                delete Ready;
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

// ---- The set without a limit ---------------------------------------------------------

TEST(OvSocketListEpoll, NoSizeLimit) {
    TOvSocketListEpoll List;
    constexpr TOvStackSocketHandle kCount = 20000;
    for (TOvStackSocketHandle H = 1; H <= kCount; ++H) {
        List.Add(H * 7);
    }
    List.Add(0xFFFFFFF0u); // no socket can have it; kept all the same
    EXPECT_EQ(List.Count(), static_cast<int32_t>(kCount) + 1);
    EXPECT_EQ(List.Items(64), 65u * 7);
    for (TOvStackSocketHandle H = 2; H <= kCount; H += 2) {
        List.Remove(H * 7);
    }
    EXPECT_EQ(List.Count(), static_cast<int32_t>(kCount / 2) + 1);
    for (TOvStackSocketHandle H = 1; H <= kCount; ++H) {
        ASSERT_EQ(List.ContainsSocket(H * 7), H % 2 == 1) << H;
    }
    EXPECT_TRUE(List.ContainsSocket(0xFFFFFFF0u));
    std::vector<TOvStackSocketHandle> Left = Handles(List);
    std::sort(Left.begin(), Left.end());
    EXPECT_EQ(Left.size(), kCount / 2 + 1);
    EXPECT_EQ(std::adjacent_find(Left.begin(), Left.end()), Left.end());
}

TEST(OvSocketListEpoll, UseEpollSocketListsRegistersTheClass) {
    const TOvSocketListClass Before = GSocketListClass;
    UseEpollSocketLists();
    const std::unique_ptr<TOvSocketList> List = TOvSocketList::CreateSocketList();
    GSocketListClass = Before;
    EXPECT_NE(dynamic_cast<TOvSocketListEpoll*>(List.get()), nullptr);
    EXPECT_EQ(string(GSocketListClass.ClassName), u"TOvSocketListWindows");
}

class OvSocketListEpollWait : public ::testing::Test {
protected:
    TStackReference FReference;
    TSockets FSockets;
};

// Many idle connections and one that has data: the wait reports that one.
TEST_F(OvSocketListEpollWait, ManyIdleAndOneReady) {
    constexpr int32_t kIdle = 600; // two descriptors each
    if (!Testing::RoomForDescriptor(2 * kIdle + 64)) {
        GTEST_SKIP() << "open-file limit too low";
    }
    uint16_t Port = 0;
    const TOvStackSocketHandle Listener = Testing::ListenOnLoopback(FSockets, Ov_IPv4, Port);
    TOvSocketListEpoll List;
    std::vector<TOvStackSocketHandle> Clients;
    for (int32_t I = 0; I < kIdle; ++I) {
        Clients.push_back(FSockets.Open(Win::SOCK_STREAM, Win::IPPROTO_TCP, Ov_IPv4));
        GStack->Connect(Clients.back(), u"127.0.0.1", Port, Ov_IPv4);
        string IP;
        uint16_t PeerPort = 0;
        List.Add(FSockets.Keep(GStack->Accept(Listener, IP, PeerPort)));
    }
    EXPECT_FALSE(List.SelectRead(0));
    const TOvStackSocketHandle Talker = List.Items(kIdle / 2);
    GStack->Send(Clients[kIdle / 2], OneByte(), 0, -1);
    TOvReadySocket Buffer[8];
    const std::span<const TOvReadySocket> Ready = List.WaitReadable(Buffer, 1000);
    ASSERT_EQ(Ready.size(), 1u);
    EXPECT_EQ(TOvStackSocketHandle{Ready[0].Socket}, Talker);
    EXPECT_EQ(Win::u_long{Ready[0].Part}, Win::SOCKETSET_READ);

    std::vector<TOvStackSocketHandle> Seen;
    EXPECT_EQ(List.ForEachReadable(1000, [&](TOvStackSocketHandle H) { Seen.push_back(H); }), 1);
    EXPECT_EQ(Seen, (std::vector<TOvStackSocketHandle>{Talker}));

    // Taken out of the list, it is no longer reported; the others stay idle.
    List.Remove(Talker);
    EXPECT_FALSE(List.SelectRead(50));
    EXPECT_EQ(List.Count(), kIdle - 1);
}

// SelectEach reports the ready handles of every list with their parts and
// leaves the lists as they were.
TEST_F(OvSocketListEpollWait, SelectEachLeavesTheLists) {
    const TTcpPair A = ConnectedPair(FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(FSockets, Ov_IPv4);
    TOvSocketListEpoll Read;
    Read.Add(A.Server);
    Read.Add(B.Server);
    TOvSocketListEpoll Write;
    Write.Add(B.Client);
    Write.Add(A.Listener); // never writable
    GStack->Send(A.Client, OneByte(), 0, -1);
    TOvReadySocket Buffer[8];
    std::span<const TOvReadySocket> Ready;
    for (int32_t Try = 0; Try < 100 && Ready.size() < 2; ++Try) {
        Ready = TOvSocketListEpoll::SelectEach(&Read, &Write, nullptr, Buffer, 1000);
    }
    ASSERT_EQ(Ready.size(), 2u);
    EXPECT_EQ(TOvStackSocketHandle{Ready[0].Socket}, A.Server);
    EXPECT_EQ(Win::u_long{Ready[0].Part}, Win::SOCKETSET_READ);
    EXPECT_EQ(TOvStackSocketHandle{Ready[1].Socket}, B.Client);
    EXPECT_EQ(Win::u_long{Ready[1].Part}, Win::SOCKETSET_WRITE);
    EXPECT_EQ(Handles(Read), (std::vector<TOvStackSocketHandle>{A.Server, B.Server}));
    EXPECT_EQ(Handles(Write), (std::vector<TOvStackSocketHandle>{B.Client, A.Listener}));
    // A buffer of one takes the first list's handle only.
    EXPECT_EQ(
        TOvSocketListEpoll::SelectEach(&Read, &Write, nullptr, std::span(Buffer, 1), 0).size(), 1u);
    // One list in two parts is refused.
    EXPECT_THROW(TOvSocketListEpoll::SelectEach(&Read, &Read, nullptr, Buffer, 0), EOvStackError);
}

// A number given up and taken by a new socket before the next wait: the
// new socket is waited on, not the closed one.
TEST_F(OvSocketListEpollWait, ARenewedNumberIsTheNewSocket) {
    const TTcpPair A = ConnectedPair(FSockets, Ov_IPv4);
    const TTcpPair B = ConnectedPair(FSockets, Ov_IPv4);
    TOvSocketListEpoll List;
    List.Add(A.Listener);
    List.Add(B.Server);
    EXPECT_FALSE(List.SelectRead(0)); // B.Server is in the readiness set now
    List.Remove(B.Server);
    FSockets.Close(B.Server);
    // The lowest free number is the one B.Server gave up.
    const TOvStackSocketHandle Renewed = FSockets.Open(Win::SOCK_STREAM, Win::IPPROTO_TCP, Ov_IPv4);
    ASSERT_EQ(Renewed, B.Server);
    GStack->Connect(Renewed, u"127.0.0.1", A.Port, Ov_IPv4);
    string IP;
    uint16_t Port = 0;
    const TOvStackSocketHandle Peer = FSockets.Keep(GStack->Accept(A.Listener, IP, Port));
    List.Remove(A.Listener); // the accepted connection has left its queue
    List.Add(Renewed);
    GStack->Send(Peer, OneByte(), 0, -1);
    TOvReadySocket Buffer[4];
    const std::span<const TOvReadySocket> Ready = List.WaitReadable(Buffer, 1000);
    ASSERT_EQ(Ready.size(), 1u);
    EXPECT_EQ(TOvStackSocketHandle{Ready[0].Socket}, Renewed);
}

// Several threads wait on one list at once while another changes it.
TEST_F(OvSocketListEpollWait, WaitsOnOneListConcurrent) {
    std::vector<TTcpPair> Pairs;
    for (int32_t I = 0; I < 6; ++I) {
        Pairs.push_back(ConnectedPair(FSockets, Ov_IPv4));
    }
    TOvSocketListEpoll Shared;
    for (const TTcpPair& P : Pairs) {
        Shared.Add(P.Server);
    }
    Shared.Remove(Pairs[5].Server);
    std::atomic<bool> Stop{false};
    std::atomic<int32_t> Reported{0};
    std::vector<std::thread> Threads;
    for (int32_t T = 0; T < 3; ++T) {
        Threads.emplace_back([&] {
            while (!Stop.load()) {
                Reported += Shared.ForEachReadable(20, [&](TOvStackSocketHandle H) {
                    EXPECT_NE(H, Pairs[5].Server); // removed before it was written to
                });
            }
        });
    }
    Threads.emplace_back([&] {
        for (int32_t I = 0; I < 200; ++I) {
            Shared.Add(Pairs[4].Listener);
            Shared.Remove(Pairs[4].Listener);
        }
    });
    GStack->Send(Pairs[0].Client, OneByte(), 0, -1);
    for (int32_t Try = 0; Try < 200 && Reported.load() == 0; ++Try) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    GStack->Send(Pairs[5].Client, OneByte(), 0, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Stop.store(true);
    for (std::thread& T : Threads) {
        T.join();
    }
    EXPECT_GT(Reported.load(), 0);
    EXPECT_EQ(Shared.Count(), 5);
}

} // namespace
} // namespace Orvo
