//===- Tests/System/OvStackNameServerTest.cpp - Lookups against a real name server -===//
//
// GStack, GetAddrInfoW, GetNameInfoW and the fallback resolver against
// dnsmasq in a namespace of the test's own (Support/TestNameServer.h): the
// records of a zone of the test's own, the resolver's error codes, a server
// that never answers and a peer that drops SYNs, with and without a time limit.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvStackWindows.h"

#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvComponent.h"
#include "Orvo/System/OvIDN.h"
#include "Orvo/System/OvWship6.h"
#include "Support/TestExceptions.h"
#include "Support/TestNameServer.h"
#include "Support/TestStackSockets.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace Orvo {
namespace {

using Testing::kSilentIPv4;
using Testing::TNameServerSetup;
using TClock = std::chrono::steady_clock;

// The sanitizers' allocators keep books of their own, which the C library's
// count does not see.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

/// Under AddressSanitizer, the count of leaks found now (a forked child
/// makes no check of its own at its end); 0 elsewhere.
int LeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    // The recoverable form of the check returns its result instead of ending the process, so the
    // caller can assert on it and the test body runs on.
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

// Taken from the steady clock, so a change of the system time cannot bend a measurement. The cast
// cuts off fractions: 199.9 ms counts as 199, so a lower bound of 200 holds only once the full 200
// ms have passed.
int64_t MillisecondsSince(TClock::time_point AStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - AStart).count();
}

/// The Windows Sockets code ACall raises (as EOvSocketError); fails the test
/// when it returns.
template <class TCall> int32_t SocketErrorOf(TCall&& ACall) {
    // Stays 0 when the callback does not run. No caller expects 0, so the comparison at the call
    // site fails as well.
    int32_t Code = 0;
    Testing::ExpectRaises<EOvSocketError>(std::forward<TCall>(ACall),
                                          [&](const EOvSocketError& E) { Code = E.LastError(); });
    return Code;
}

/// The numeric texts of every address of the list, in its order.
std::vector<std::string> AddressTexts(const ADDRINFOW* AList) {
    // NI_NUMERICHOST formats the address without asking a name server, so this adds no lookup of
    // its own. An entry that cannot be formatted is left out, which shows up as a shorter list in
    // the comparisons.
    std::vector<std::string> Texts;
    for (const ADDRINFOW* A = AList; A; A = A->ai_next) {
        char16_t Host[Win::NI_MAXHOST] = {};
        if (Win::GetNameInfoW(A->ai_addr, static_cast<int32_t>(A->ai_addrlen), Host,
                              Win::NI_MAXHOST, nullptr, 0, Win::NI_NUMERICHOST) == 0) {
            Texts.push_back(StringToUtf8(Host));
        }
    }
    return Texts;
}

/// What the bound getaddrinfo gives for the name: the code, the addresses and
/// the canonical name of the first entry.
struct TLookup {
    // Neither success (0) nor a resolver code, until Lookup stores the real result.
    int32_t Code = -1;
    std::vector<std::string> Addresses;
    string CanonicalName;
};

// Goes through the bound pointer Orvo::getaddrinfo, so after UseFallbackResolver the same helper
// exercises the fallback.
TLookup Lookup(const string& AName, int32_t AFamily, int32_t AFlags = 0) {
    ADDRINFOW Hints{};
    Hints.ai_flags = AFlags;
    Hints.ai_family = AFamily;
    // Without a socket type a resolver may list an address once for each type, and the counts the
    // tests compare (20, 5, 60) would no longer be counts of records.
    Hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* List = nullptr;
    TLookup Result;
    Result.Code = Orvo::getaddrinfo(AName.c_str(), nullptr, &Hints, &List);
    if (Result.Code == 0) {
        // Addresses and canonical name are read out before freeaddrinfo releases the list they sit
        // in. The canonical name is looked for in the first entry only.
        Result.Addresses = AddressTexts(List);
        if (List && List->ai_canonname) {
            Result.CanonicalName = List->ai_canonname;
        }
        Orvo::freeaddrinfo(List);
    }
    return Result;
}

/// Binds the fallback resolver in place of GetAddrInfoW (in the child only).
void UseFallbackResolver() {
    // The order matters: the export has to be hidden before InitLibrary binds the functions again,
    // or getaddrinfo would be bound to GetAddrInfoW once more. The assertion at the end proves the
    // switch took place. Nothing here switches back, so the tests call this after their checks of
    // the normal resolver.
    CloseLibrary();
    Win::HideExport("WS2_32.DLL", "GetAddrInfoW");
    InitLibrary();
    InitIDNLibrary();
    ASSERT_EQ(Orvo::getaddrinfo.Load(), &FallbackGetAddrInfo);
}

/// The name n<AIndex>.test (built by appending: GCC 12 warns falsely about
/// a chain of + on strings in code inlined into a thread at -O3).
std::string NumberedName(int AIndex) {
    std::string Name = "n";
    Name.append(std::to_string(AIndex)).append(".test");
    return Name;
}

std::string ManyAddress(int AIndex) {
    return "10.53.4." + std::to_string(AIndex + 1);
}

/// The zone most tests share.
TNameServerSetup SharedZone() {
    TNameServerSetup Setup;
    // Options for dnsmasq. A host-record also answers the reverse query for its addresses, which
    // the pointer tests rely on. The two cname entries form the chain c1.test, c2.test, dual.test.
    // The xn-- name is the ASCII form of the international name that is asked for in Unicode.
    Setup.Zone = {
        "--host-record=dual.test,10.53.0.10,fd53::10",
        "--host-record=v4only.test,10.53.0.11",
        "--cname=c1.test,c2.test",
        "--cname=c2.test,dual.test",
        "--host-record=xn--bcher-kva.test,10.53.0.30",
        // Forwarded to a port where nothing listens: the server fails.
        "--server=/fail.test/127.0.0.1#5399",
    };
    for (int I = 0; I < 20; ++I) {
        Setup.Zone.push_back("--address=/twenty.test/" + ManyAddress(I));
    }
    for (int I = 1; I <= 5; ++I) {
        Setup.Zone.push_back("--address=/six.test/fd53::2" + std::to_string(I));
    }
    for (int I = 0; I < 60; ++I) {
        Setup.Zone.push_back("--address=/big.test/10.53.5." + std::to_string(I + 1));
    }
    return Setup;
}

class OvStackNameServer : public ::testing::Test {
protected:
    Testing::TStackReference FReference;
};

// ---- Records of the zone -----------------------------------------------------------

TEST_F(OvStackNameServer, AddressRecordsOfBothVersionsInTheResolversOrder) {
    RUN_WITH_NAME_SERVER(SharedZone(), [] {
        EXPECT_EQ(GStack->ResolveHost(u"dual.test", Ov_IPv4), u"10.53.0.10");
        EXPECT_EQ(GStack->ResolveHost(u"dual.test", Ov_IPv6),
                  TOvStack::MakeCanonicalIPv6Address(u"fd53::10"));
        EXPECT_EQ(GStack->ResolveHost(u"dual.test", Ov_IPv6, 5000),
                  TOvStack::MakeCanonicalIPv6Address(u"fd53::10"));
        // The name is there, without an IPv6 record: no data of the type.
        EXPECT_EQ(SocketErrorOf([] { GStack->ResolveHost(u"v4only.test", Ov_IPv6); }), 11004);

        // The system's own resolver gives the expected list, because the order of the addresses is
        // the resolver's choice and not that of the zone. The size is asserted, not just expected,
        // since Oracle[0] is read below and an empty list has no such element.
        const std::vector<std::string> Oracle = Testing::SystemAddresses("twenty.test", 4);
        ASSERT_EQ(Oracle.size(), 20u);
        const TLookup Twenty = Lookup(u"twenty.test", AF_INET);
        EXPECT_EQ(Twenty.Code, 0);
        EXPECT_EQ(Twenty.Addresses, Oracle);
        // ResolveHost gives a single address, which has to be the first one of the resolver's
        // list, with and without a time limit.
        EXPECT_EQ(StringToUtf8(GStack->ResolveHost(u"twenty.test", Ov_IPv4)), Oracle[0]);
        EXPECT_EQ(StringToUtf8(GStack->ResolveHost(u"twenty.test", Ov_IPv4, 5000)), Oracle[0]);
        const std::vector<std::string> SixOracle = Testing::SystemAddresses("six.test", 6);
        ASSERT_EQ(SixOracle.size(), 5u);
        EXPECT_EQ(Lookup(u"six.test", AF_INET6).Addresses, SixOracle);
        EXPECT_EQ(GStack->ResolveHost(u"six.test", Ov_IPv6, 5000),
                  TOvStack::MakeCanonicalIPv6Address(Utf8ToString(SixOracle[0])));
        const TLookup Both = Lookup(u"dual.test", AF_UNSPEC);
        EXPECT_EQ(Both.Addresses.size(), 2u);
        // With the family left open both records come back, and their order relative to each other
        // has to match the system's too.
        EXPECT_EQ(Both.Addresses, Testing::SystemAddresses("dual.test", 0));

        UseFallbackResolver();
        const TLookup Fallback = Lookup(u"twenty.test", AF_INET);
        EXPECT_EQ(Fallback.Code, 0);
        std::vector<std::string> Sorted = Fallback.Addresses;
        std::vector<std::string> Expected = Oracle;
        std::sort(Sorted.begin(), Sorted.end());
        std::sort(Expected.begin(), Expected.end());
        EXPECT_EQ(Sorted, Expected);
        EXPECT_EQ(GStack->ResolveHost(u"dual.test", Ov_IPv4, 5000), u"10.53.0.10");
    });
}

TEST_F(OvStackNameServer, CanonicalNameAtTheEndOfACnameChain) {
    RUN_WITH_NAME_SERVER(SharedZone(), [] {
        // The canonical name is filled in only when AI_CANONNAME asks for it. The query for
        // c1.test passes through c2.test, so the name expected is the end of the chain, not the
        // next link.
        const TLookup Chain = Lookup(u"c1.test", AF_INET, Win::AI_CANONNAME);
        EXPECT_EQ(Chain.Code, 0);
        EXPECT_EQ(Chain.CanonicalName, u"dual.test");
        EXPECT_EQ(Chain.Addresses, std::vector<std::string>{"10.53.0.10"});
        EXPECT_EQ(GStack->ResolveHost(u"c1.test", Ov_IPv4), u"10.53.0.10");
        EXPECT_EQ(GStack->ResolveHost(u"c1.test", Ov_IPv6, 5000),
                  TOvStack::MakeCanonicalIPv6Address(u"fd53::10"));
    });
}

TEST_F(OvStackNameServer, PointerRecordsAndTheirAbsence) {
    RUN_WITH_NAME_SERVER(SharedZone(), [] {
        EXPECT_EQ(GStack->HostByAddress(u"10.53.0.10", Ov_IPv4), u"dual.test");
        EXPECT_EQ(GStack->HostByAddress(u"fd53::10", Ov_IPv6), u"dual.test");
        EXPECT_EQ(GStack->HostByAddress(u"10.53.0.10", Ov_IPv4, 5000), u"dual.test");
        // No record: an error, never the numeric text.
        EXPECT_EQ(SocketErrorOf([] { GStack->HostByAddress(u"10.53.0.77", Ov_IPv4); }), 11001);
        EXPECT_EQ(SocketErrorOf([] { GStack->HostByAddress(u"10.53.0.77", Ov_IPv4, 5000); }),
                  11001);
        // The same missing record, asked for directly. NI_NAMEREQD turns a missing name into an
        // error; without it GetNameInfoW would succeed and write the numeric text.
        Win::sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.SetS_addr(Win::inet_addr("10.53.0.77"));
        char16_t Host[Win::NI_MAXHOST] = {};
        EXPECT_EQ(Win::GetNameInfoW(reinterpret_cast<const Win::sockaddr*>(&Address),
                                    sizeof Address, Host, Win::NI_MAXHOST, nullptr, 0,
                                    Win::NI_NAMEREQD),
                  Win::WSAHOST_NOT_FOUND);
        // Reverse lookups have to give the same name and the same error code once the fallback is
        // bound.
        UseFallbackResolver();
        EXPECT_EQ(GStack->HostByAddress(u"10.53.0.10", Ov_IPv4), u"dual.test");
        EXPECT_EQ(SocketErrorOf([] { GStack->HostByAddress(u"10.53.0.77", Ov_IPv4, 5000); }),
                  11001);
    });
}

TEST_F(OvStackNameServer, InternationalNameAskedForInUnicode) {
    RUN_WITH_NAME_SERVER(SharedZone(), [] {
        // The zone knows only the ASCII form of this name, so an answer proves that the name was
        // converted before the query went out. That has to hold for the plain call, the call with
        // a limit, the bound getaddrinfo and the fallback.
        EXPECT_EQ(GStack->ResolveHost(u"b\u00FCcher.test", Ov_IPv4), u"10.53.0.30");
        EXPECT_EQ(GStack->ResolveHost(u"b\u00FCcher.test", Ov_IPv4, 5000), u"10.53.0.30");
        EXPECT_EQ(Lookup(u"b\u00FCcher.test", AF_INET).Addresses,
                  std::vector<std::string>{"10.53.0.30"});
        UseFallbackResolver();
        EXPECT_EQ(GStack->ResolveHost(u"b\u00FCcher.test", Ov_IPv4), u"10.53.0.30");
    });
}

TEST_F(OvStackNameServer, ResolverErrorsAsWindowsSocketsCodes) {
    RUN_WITH_NAME_SERVER(SharedZone(), [] {
        const struct {
            const char16_t* Name;
            int32_t Code;
            const char* What;
        } kCases[] = {
            {u"absent.test", 11001, "NXDOMAIN"},
            {u"name.fail.test", 11002, "server failure"},
            {u"outside.example", 11002, "refused (no upstream server)"},
        };
        // Each name takes three routes: ResolveHost without a limit, ResolveHost with one, and the
        // bound getaddrinfo, which returns the code instead of raising it. All three must agree.
        // The limit of 5000 ms is there to show that an early failure keeps its own code and is
        // not reported as a time-out.
        for (const auto& Case : kCases) {
            SCOPED_TRACE(Case.What);
            EXPECT_EQ(SocketErrorOf([&] { GStack->ResolveHost(Case.Name, Ov_IPv4); }), Case.Code);
            EXPECT_EQ(SocketErrorOf([&] { GStack->ResolveHost(Case.Name, Ov_IPv4, 5000); }),
                      Case.Code);
            EXPECT_EQ(Lookup(Case.Name, AF_INET).Code, Case.Code);
        }
    });
}

TEST_F(OvStackNameServer, AnswerTooBigForOneDatagramComesOverTcp) {
    RUN_WITH_NAME_SERVER(SharedZone(), [] {
        // An address record takes 16 bytes when its name is compressed, so 60 records need 960
        // bytes, over the 512 of a plain DNS datagram. A resolver that kept the cut-off answer
        // would return fewer than 60 addresses.
        const TLookup Big = Lookup(u"big.test", AF_INET);
        EXPECT_EQ(Big.Code, 0);
        EXPECT_EQ(Big.Addresses.size(), 60u); // 60 records: about 1 KB, twice what UDP carries
        EXPECT_EQ(Big.Addresses, Testing::SystemAddresses("big.test", 4));
        EXPECT_EQ(StringToUtf8(GStack->ResolveHost(u"big.test", Ov_IPv4, 5000)),
                  Big.Addresses.at(0));
    });
}

// ---- A server that never answers -------------------------------------------------------

TNameServerSetup SilentServer() {
    // The zone stays as it is and only the address the resolver asks is changed. A failed lookup
    // of dual.test therefore comes from the silence, not from a missing record.
    TNameServerSetup Setup = SharedZone();
    Setup.NameServer = kSilentIPv4;
    return Setup;
}

// Two different ends of a wait are told apart by their codes: 11002 when the resolver gives up by
// itself, 10060 when the caller's limit runs out first.
TEST_F(OvStackNameServer, SilentServerTimesOutAtTheResolversPaceOrAtTheLimit) {
    RUN_WITH_NAME_SERVER(SilentServer(), [] {
        auto Start = TClock::now();
        EXPECT_EQ(SocketErrorOf([] { GStack->ResolveHost(u"dual.test", Ov_IPv4); }), 11002);
        const int64_t Plain = MillisecondsSince(Start);
        // The resolver waits one second and tries once; the lower bound leaves 100 ms of slack
        // under that.
        EXPECT_GE(Plain, 900); // timeout:1 attempts:1
        EXPECT_LT(Plain, 5000);

        const struct {
            const char* What;
            std::function<void()> Call;
        } kForms[] = {
            {"ResolveHost", [] { GStack->ResolveHost(u"dual.test", Ov_IPv4, 200); }},
            {"ResolveHost IPv6", [] { GStack->ResolveHost(u"dual.test", Ov_IPv6, 200); }},
            {"HostByAddress", [] { GStack->HostByAddress(u"10.53.0.10", Ov_IPv4, 200); }},
        };
        for (const auto& Form : kForms) {
            SCOPED_TRACE(Form.What);
            Start = TClock::now();
            Testing::ExpectRaises<EOvSocketError>(Form.Call, [](const EOvSocketError& E) {
                EXPECT_EQ(E.LastError(), 10060);
                EXPECT_EQ(E.Message(), u"Socket Error # 10060\r\nConnection timed out.");
            });
            const int64_t Elapsed = MillisecondsSince(Start);
            // The upper bound lies well under the resolver's own second, so a call that ignored
            // its limit and waited for the resolver would fail here.
            EXPECT_GE(Elapsed, 200);
            EXPECT_LT(Elapsed, 600); // the goal is 50 ms over the limit; Bench measures it
        }
    });
}

TEST_F(OvStackNameServer, NothingStaysBehindAThousandTimedOutLookups) {
    RUN_WITH_NAME_SERVER(SilentServer(), [] {
        // Polls up to 100 times with 100 ms between, about ten seconds in all, because lookups
        // given up on end in their own time. Counts below the starting values are accepted too.
        const auto Settled = [](size_t AThreads, size_t ADescriptors) {
            for (int I = 0; I < 100; ++I) {
                if (Testing::ThreadCount() <= AThreads &&
                    Testing::DescriptorCount() <= ADescriptors) {
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return false;
        };
        // The starting values have to be taken before the first lookup, as everything below is
        // measured against them.
        const size_t Threads = Testing::ThreadCount();
        const size_t Descriptors = Testing::DescriptorCount();
        const size_t Heap = Testing::HeapInUse();
        int32_t TimedOut = 0;
        for (int I = 0; I < 1000; ++I) {
            try {
                // Every fourth call is a reverse lookup: 250 of them against 750 forward ones. The
                // limit of 1 ms is far below the resolver's second, so the caller returns while
                // the lookup is still under way.
                if (I % 4 == 3) {
                    GStack->HostByAddress(u"10.53.0.10", Ov_IPv4, 1);
                } else {
                    GStack->ResolveHost(u"dual.test", Ov_IPv4, 1);
                }
            } catch (const EOvSocketError& E) {
                // A call that returns normally or raises another code adds nothing, so the total
                // falls short of 1000.
                TimedOut += E.LastError() == 10060 ? 1 : 0;
            }
        }
        EXPECT_EQ(TimedOut, 1000);
        // Has to come before the wait in Settled, after which the threads are expected to be gone.
        // It shows that the test really did leave lookups running.
        EXPECT_GT(Testing::ThreadCount(), Threads) << "the lookups in progress hold threads";
        EXPECT_TRUE(Settled(Threads, Descriptors))
            << "threads " << Testing::ThreadCount() << " (before " << Threads << "), descriptors "
            << Testing::DescriptorCount() << " (before " << Descriptors << ")";
        // Measured only after the threads have had time to end, since a running lookup still holds
        // memory. Spread over 1000 lookups, 256 KB is about 262 bytes each, so a larger loss per
        // lookup is noticed while small one-time allocations pass.
        if (kPlainAllocator) {
            EXPECT_LT(Testing::HeapInUse(), Heap + 256 * 1024);
        }
        EXPECT_EQ(LeakCheck(), 0) << "a lookup given up on was not freed";
    });
}

/// A component that records its status texts.
class TStatusRecorder : public TOvComponent {
    OV_COMPONENT_CREATE(TStatusRecorder)

public:
    using TOvComponent::ConnectWithin;
    using TOvComponent::ResolveHostWithin;
    std::vector<string> Texts;

protected:
    void InitComponent() override {
        TOvComponent::InitComponent();
        // The handler keeps a plain pointer to the component and is valid only as long as the
        // component lives.
        OnStatus = [this](TComponent*, TOvStatus, const string& AText) { Texts.push_back(AText); };
    }
    using TOvComponent::TOvComponent;
};

TEST_F(OvStackNameServer, AComponentReportsATimeOutInItsStatusText) {
    RUN_WITH_NAME_SERVER(SilentServer(), [] {
        const auto Component = TStatusRecorder::Create();
        EXPECT_EQ(SocketErrorOf([&] { Component->ResolveHostWithin(u"dual.test", Ov_IPv4, 200); }),
                  10060);
        Testing::TSockets Sockets;
        const TOvStackSocketHandle Socket = Sockets.Open(SOCK_STREAM, IPPROTO_TCP, Ov_IPv4);
        EXPECT_EQ(SocketErrorOf([&] {
                      Component->ConnectWithin(Socket, Utf8ToString(kSilentIPv4), 80, Ov_IPv4, 200);
                  }),
                  10060);
        // The texts of both calls gather in one list, and the whole list is compared, so an extra,
        // missing or misplaced status would fail. The connect is given a numeric address and
        // therefore reports no resolving step.
        const std::vector<string> Expected = {
            u"Resolving hostname dual.test.", u"Connection timed out.",
            u"Connecting to 10.53.0.98.", u"Connection timed out."};
        EXPECT_EQ(Component->Texts, Expected);
    });
}

// ---- Many lookups at once ------------------------------------------------------------

TEST_F(OvStackNameServer, ConcurrentHundredLookupsFromSixteenThreads) {
    TNameServerSetup Setup;
    for (int I = 0; I < 100; ++I) {
        Setup.Zone.push_back("--host-record=" + NumberedName(I) + "," + ManyAddress(I));
    }
    RUN_WITH_NAME_SERVER(Setup, [] {
        std::atomic<int> Next{0};
        std::atomic<int> Right{0};
        std::vector<std::thread> Threads;
        for (int T = 0; T < 16; ++T) {
            Threads.emplace_back([&] {
                // The shared counter hands each index to exactly one thread. Every thread stops at
                // the first value of 100 or more it draws, so the counter ends at 116.
                for (int I = Next++; I < 100; I = Next++) {
                    const string Name = Utf8ToString(NumberedName(I));
                    try {
                        // Odd indexes go with a time limit and even ones without, so both forms
                        // run side by side, 50 lookups each.
                        const string Address = I % 2 ? GStack->ResolveHost(Name, Ov_IPv4, 10000)
                                                     : GStack->ResolveHost(Name, Ov_IPv4);
                        // A wrong address adds nothing, and neither does a raised Exception. It is
                        // caught because one that left the thread function would end the process;
                        // the loss shows in the total below.
                        Right += StringToUtf8(Address) == ManyAddress(I) ? 1 : 0;
                    } catch (const Exception&) {
                    }
                }
            });
        }
        // The threads use Next and Right by reference, so they must be finished before the total
        // is read and before these variables go out of scope.
        for (std::thread& T : Threads) {
            T.join();
        }
        EXPECT_EQ(Right.load(), 100);
    });
}

// ---- Connect with a time limit ------------------------------------------------------------

TEST_F(OvStackNameServer, ConnectToAPeerThatDropsSynsTimesOutAtTheLimit) {
    // No zone is needed, as both peers are given by numeric address.
    RUN_WITH_NAME_SERVER(TNameServerSetup{}, [] {
        Testing::TSockets Sockets;
        const TOvStackSocketHandle Socket = Sockets.Open(SOCK_STREAM, IPPROTO_TCP, Ov_IPv4);
        const auto Start = TClock::now();
        Testing::ExpectRaises<EOvSocketError>(
            [&] { GStack->Connect(Socket, Utf8ToString(kSilentIPv4), 80, Ov_IPv4, 200); },
            [](const EOvSocketError& E) { EXPECT_EQ(E.LastError(), 10060); });
        const int64_t Elapsed = MillisecondsSince(Start);
        EXPECT_GE(Elapsed, 200);
        EXPECT_LT(Elapsed, 600);
        // A station that is not there at all: the neighbour look-up fails
        // after about three seconds, well before the limit.
        const TOvStackSocketHandle Other = Sockets.Open(SOCK_STREAM, IPPROTO_TCP, Ov_IPv4);
        // With 20 seconds allowed, the network's own error arrives first and has to be passed on
        // as 10065, not turned into the time-out code 10060.
        EXPECT_EQ(SocketErrorOf([&] { GStack->Connect(Other, u"10.53.0.97", 80, Ov_IPv4, 20000); }),
                  10065);
    });
}

// Needs no name server: everything happens on the loopback address.
TEST_F(OvStackNameServer, ConnectWithALimitKeepsTheBlockingModeAndReportsRefusal) {
    Testing::TSockets Sockets;
    uint16_t Port = 0;
    Testing::ListenOnLoopback(Sockets, Ov_IPv4, Port);
    const struct {
        bool Blocking;
        int32_t ReceiveError; // what a receive with nothing to read gives afterwards
    } kCases[] = {{true, 10060}, {false, 10035}};
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.Blocking ? "blocking" : "non-blocking");
        const TOvStackSocketHandle Client = Sockets.Open(SOCK_STREAM, IPPROTO_TCP, Ov_IPv4);
        // The mode is set before the connect and tested after it by a receive with nothing to
        // read. A blocking socket waits out its receive time-out and gives 10060, a non-blocking
        // one gives 10035 at once. A connect that left the socket in the other mode would swap the
        // codes.
        Testing::BSDStack().SetBlocking(Client, Case.Blocking);
        // Keeps the receive on the blocking socket from waiting for ever, as the peer sends
        // nothing.
        GStack->SetSocketOption(Client, 0xFFFF, 0x1006, 100); // SO_RCVTIMEO, 100 ms
        GStack->Connect(Client, u"127.0.0.1", Port, Ov_IPv4, 2000);
        TOvBytes Buffer(16);
        EXPECT_EQ(SocketErrorOf([&] { GStack->Receive(Client, Buffer); }), Case.ReceiveError);
    }
    const TOvStackSocketHandle Listener = Sockets.Open(SOCK_STREAM, IPPROTO_TCP, Ov_IPv4);
    // Port 0 lets the system choose a free port. Its number has to be read before the socket is
    // closed, and it then serves as a port that refuses connections.
    GStack->Bind(Listener, u"127.0.0.1", 0, Ov_IPv4);
    string Ip;
    uint16_t ClosedPort = 0;
    GStack->GetSocketName(Listener, Ip, ClosedPort);
    Sockets.Close(Listener); // nothing listens there now
    const TOvStackSocketHandle Refused = Sockets.Open(SOCK_STREAM, IPPROTO_TCP, Ov_IPv4);
    // The refusal has to come through as 10061 although a time limit is set.
    EXPECT_EQ(
        SocketErrorOf([&] { GStack->Connect(Refused, u"127.0.0.1", ClosedPort, Ov_IPv4, 2000); }),
        10061);
}

} // namespace
} // namespace Orvo
