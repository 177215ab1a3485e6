//===- Tests/System/OvStackTest.cpp - Stack registry and error reporting --===//
#include "Orvo/System/OvStack.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvResourceStrings.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Orvo;

namespace {

// A stack whose last error is settable and that counts its lives.
class TTestStack : public TOvStack {
public:
    // Created is raised before the constructor may raise. A failed construction therefore counts
    // as created but never as destroyed, because C++ runs no destructor for an object whose
    // constructor threw. The exchange disarms the flag in the same step, so only one construction
    // fails.
    TTestStack() {
        ++Created;
        if (FailNextConstruction.exchange(false)) {
            EOvStackError::Toss(u"constructor failed");
        }
    }
    // The result goes into a static member because the object is gone by the time a test can look.
    ~TTestStack() override {
        ++Destroyed;
        StackVisibleDuringDestruction = GStack != nullptr;
    }
    static const char16_t* StaticClassName() { return u"TTestStack"; }

    // Counts its calls so that a test can prove when the last error is read and that it is read
    // just once.
    int32_t WSGetLastError() override {
        ++LastErrorReads;
        return LastError;
    }
    using TOvStack::HostToNetwork;
    using TOvStack::NetworkToHost;
    // Swaps the two bytes whatever the byte order of the machine, so expected values are the same
    // everywhere. For 0x2001 the shifts give 0x20 and 0x200100. Together they make 0x200120, and
    // the cast drops the upper part to leave 0x0120.
    uint16_t HostToNetwork(uint16_t AValue) override {
        return static_cast<uint16_t>((AValue >> 8) | (AValue << 8));
    }
    // Swapping twice gives back the first value, so one function serves both directions.
    uint16_t NetworkToHost(uint16_t AValue) override { return HostToNetwork(AValue); }
    void SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                         int32_t AOptVal) override {
        // Keeps the arguments instead of touching a socket, in the order socket, level, option
        // name, value. A later call overwrites them.
        LastOption = {static_cast<int64_t>(ASocket), ALevel, AOptName, AOptVal};
    }

    int32_t LastError = 0;
    int32_t LastErrorReads = 0;
    std::array<int64_t, 4> LastOption{};

    // These are static because IncUsage builds the stack itself, so a test has no object to
    // prepare or to ask. The counters are atomic because the threaded test creates and destroys
    // stacks from several threads.
    static inline std::atomic<int> Created{0};
    static inline std::atomic<int> Destroyed{0};
    static inline std::atomic<bool> FailNextConstruction{false};
    // Starts as true, so only a destructor that finds GStack empty can turn it false.
    static inline bool StackVisibleDuringDestruction = true;
};

// Registers the test stack and restores the registry afterwards.
class OvStackRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the assertions: if one of them fails, the test body is skipped but TearDown
        // still runs and needs the class to restore.
        FSaved = GRegisteredStackClass;
        ASSERT_EQ(GStackUsageCount, 0u);
        ASSERT_EQ(GStack, nullptr);
        SetStackClass(TOvStackClass::Of<TTestStack>());
        // The counters outlive each test, so they start again from zero here and tests can compare
        // them with exact numbers.
        TTestStack::Created = 0;
        TTestStack::Destroyed = 0;
    }
    void TearDown() override {
        // Gives back whatever references the test left open, one per call.
        // OneCreationForTwoReferences, for example, ends while still holding one. Without this the
        // next SetUp would find a count above zero and fail.
        while (GStackUsageCount > 0) {
            TOvStack::DecUsage();
        }
        SetStackClass(FSaved);
    }

private:
    TOvStackClass FSaved;
};

} // namespace

TEST_F(OvStackRegistry, OneCreationForTwoReferences) {
    TOvStack::IncUsage();
    // Kept to show by address that the second IncUsage hands out the same object and the first
    // DecUsage leaves it in place.
    TOvStack* First = GStack;
    ASSERT_NE(First, nullptr);
    EXPECT_NE(dynamic_cast<TTestStack*>(First), nullptr); // the registered class's constructor ran
    TOvStack::IncUsage();
    EXPECT_EQ(GStack, First);
    EXPECT_EQ(GStackUsageCount, 2u);
    EXPECT_EQ(TTestStack::Created.load(), 1);
    TOvStack::DecUsage();
    EXPECT_EQ(GStack, First);
    EXPECT_EQ(TTestStack::Destroyed.load(), 0);
    // Set to true again so that the false checked below can only come from the destruction in the
    // next call.
    TTestStack::StackVisibleDuringDestruction = true;
    TOvStack::DecUsage();
    EXPECT_EQ(GStack, nullptr);
    EXPECT_EQ(GStackUsageCount, 0u);
    EXPECT_EQ(TTestStack::Destroyed.load(), 1);
    EXPECT_FALSE(TTestStack::StackVisibleDuringDestruction); // GStack empty in the destructor
    // A release without a reference does nothing and raises nothing.
    EXPECT_NO_THROW(TOvStack::DecUsage());
    EXPECT_EQ(GStackUsageCount, 0u);
    // A stack can be created again later.
    TOvStack::IncUsage();
    // The counter was not reset since the first creation, so the new stack is number two.
    EXPECT_EQ(TTestStack::Created.load(), 2);
}

TEST_F(OvStackRegistry, UsageScopeHoldsOneReference) {
    {
        TOvStackUsage Usage;
        EXPECT_NE(dynamic_cast<TTestStack*>(GStack), nullptr);
        EXPECT_EQ(GStackUsageCount, 1u);
    }
    EXPECT_EQ(GStack, nullptr);
    EXPECT_EQ(GStackUsageCount, 0u);
    EXPECT_EQ(TTestStack::Destroyed.load(), 1);
    TTestStack::FailNextConstruction = true;
    Testing::ExpectRaises<EOvStackError>([] { TOvStackUsage Usage; }, [](const auto&) {});
    EXPECT_EQ(GStackUsageCount, 0u);
}

TEST_F(OvStackRegistry, FailingConstructorLeavesNoStack) {
    TTestStack::FailNextConstruction = true;
    Testing::ExpectRaises<EOvStackError>(
        [] { TOvStack::IncUsage(); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"constructor failed"); });
    // The count must not rise before the construction has succeeded. Otherwise a reference would
    // be counted for a stack that does not exist.
    EXPECT_EQ(GStack, nullptr);
    EXPECT_EQ(GStackUsageCount, 0u);
    TOvStack::IncUsage(); // the lock was released on the way out
    EXPECT_NE(GStack, nullptr);
}

TEST_F(OvStackRegistry, EmptyClassReferenceThenARealOne) {
    // A default-built class reference names no class, so IncUsage has nothing to construct and
    // must raise before it counts a reference.
    SetStackClass(TOvStackClass());
    Testing::ExpectRaises<EOvStackError>([] { TOvStack::IncUsage(); },
                                         [](const auto& E) {
                                             EXPECT_EQ(E.ClassName(), u"EOvStackError");
                                             EXPECT_EQ(E.Message(), u"Stack Class is undefined.");
                                         });
    EXPECT_EQ(GStackUsageCount, 0u);
    SetStackClass(TOvStackClass::Of<TTestStack>());
    EXPECT_NO_THROW(TOvStack::IncUsage());
    EXPECT_EQ(GStackUsageCount, 1u);
}

TEST_F(OvStackRegistry, StackAlreadyPresentWithoutAReference) {
    TTestStack Stray;
    // Puts a stack in place without counting it, a state that IncUsage must refuse rather than
    // overwrite the pointer.
    GStack = &Stray;
    Testing::ExpectRaises<EOvStackError>(
        [] { TOvStack::IncUsage(); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"Stack already created."); });
    EXPECT_EQ(GStackUsageCount, 0u);
    // Stray dies at the end of this function, so the pointer has to be cleared first. The next
    // SetUp also asserts that GStack is null.
    GStack = nullptr;
}

TEST_F(OvStackRegistry, MissingLockRaises) {
    // The lock is shared by the whole program, so the pointer is kept and put back at the end.
    // With it missing, each later IncUsage would raise.
    TOvCriticalSection* Lock = GStackCriticalSection;
    GStackCriticalSection = nullptr;
    Testing::ExpectRaises<EOvStackError>(
        [] { TOvStack::IncUsage(); },
        [](const auto& E) {
            EXPECT_EQ(E.Message(), u"GStackCriticalSection is nil in TOvStack.IncUsage");
        });
    // No reference is held here, yet DecUsage raises: the missing lock is noticed before the rule
    // that a release without a reference does nothing.
    Testing::ExpectRaises<EOvStackError>(
        [] { TOvStack::DecUsage(); },
        [](const auto& E) {
            EXPECT_EQ(E.Message(), u"GStackCriticalSection is nil in TOvStack.DecUsage");
        });
    GStackCriticalSection = Lock;
}

TEST_F(OvStackRegistry, ConcurrentIncUsageDecUsageKeepsOneStack) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::atomic<int> NoStackSeen{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < kThreads; ++T) {
        Threads.emplace_back([&] {
            for (int I = 0; I < kRounds; ++I) {
                TOvStack::IncUsage();
                // The lock keeps this read of GStack from overlapping with another thread that is
                // creating or destroying the stack.
                GStackCriticalSection->Acquire();
                if (GStack == nullptr) {
                    ++NoStackSeen; // a reference is held: the stack must be there
                }
                GStackCriticalSection->Release();
                TOvStack::DecUsage();
            }
        });
    }
    // The results below are read only after every thread has ended. A std::thread destroyed while
    // still joinable would also terminate the program.
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(NoStackSeen.load(), 0);
    EXPECT_EQ(GStackUsageCount, 0u);
    EXPECT_EQ(GStack, nullptr);
    // The count may drop to zero many times while the threads run, so the number of stacks is not
    // fixed. Only the balance between created and destroyed is.
    EXPECT_EQ(TTestStack::Created.load(), TTestStack::Destroyed.load()); // none leaked
    // Rules out the case where the balance above holds merely because both counters stayed at
    // zero.
    EXPECT_GE(TTestStack::Created.load(), 1);
}

TEST(OvStackErrors, TranslatesTheThirtyEightCodes) {
    TTestStack Stack;
    struct TCase {
        int32_t Code;
        const char16_t* Text;
    };
    const TCase Cases[] = {
        {10004, u"Interrupted system call."},
        {10038, u"Socket operation on non-socket."},
        {10047, u"Address family not supported by protocol family."},
        {10061, u"Connection refused."},
        {10066, u"Directory not empty"}, // no full stop
        {10067, u""},                    // past the table
        {11001, u""},                    // only the platform stack knows it
        {12345, u""},
        {0, u""},
        {-1, u""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Code);
        // An unknown code still gets the full prefix with its line break, followed by nothing.
        // Code 10067 gives "Socket Error # 10067" and an empty second line.
        EXPECT_EQ(Stack.WSTranslateSocketErrorMsg(C.Code),
                  u"Socket Error # " + IntToStr(C.Code) + u"\r\n" + C.Text);
    }
    int Known = 0;
    // A code counts as known when its message is longer than the bare prefix. 10038 adds 1 because
    // text follows the line break, while 10067 adds 0 because the lengths are equal.
    for (int32_t Code = 10000; Code < 10100; ++Code) {
        Known += Stack.WSTranslateSocketErrorMsg(Code).size() >
                 (u"Socket Error # " + IntToStr(Code) + u"\r\n").size();
    }
    EXPECT_EQ(Known, 38);
}

TEST(OvStackErrors, TranslationFollowsTheCatalogue) {
    TTestStack Stack;
    SetResourceTranslation(RSStackECONNREFUSED.Name, u"Verbindung abgelehnt.");
    // The format is replaced as well, which is why the expected text has a colon where the default
    // has a line break. The number still comes first and the text second.
    SetResourceTranslation(RSStackError.Name, u"Fehler %d: %s");
    const string Text = Stack.WSTranslateSocketErrorMsg(10061);
    // The message is already held in Text, so the translations can be removed before the check and
    // later tests see the default texts again.
    ClearResourceTranslations();
    EXPECT_EQ(Text, u"Fehler 10061: Verbindung abgelehnt.");
}

TEST(OvStackErrors, RaiseSocketErrorPicksTheClass) {
    TTestStack Stack;
    // The expected type is the base class for both codes. The callback is what tells them apart:
    // 10038 has a class of its own, while 10054 raises the base class itself.
    Testing::ExpectRaises<EOvSocketError>(
        [&] { Stack.RaiseSocketError(10038); },
        [](const auto& E) {
            EXPECT_EQ(E.ClassName(), u"EOvNotASocket");
            EXPECT_NE(dynamic_cast<const EOvNotASocket*>(&E), nullptr);
            EXPECT_EQ(E.LastError(), 10038);
            EXPECT_EQ(E.Message(), u"Socket Error # 10038\r\nSocket operation on non-socket.");
        });
    Testing::ExpectRaises<EOvSocketError>([&] { Stack.RaiseSocketError(10054); },
                                          [](const auto& E) {
                                              EXPECT_EQ(E.ClassName(), u"EOvSocketError");
                                              EXPECT_EQ(E.LastError(), 10054);
                                          });
}

TEST(OvStackErrors, CheckForSocketErrorWithAndWithoutIgnoreList) {
    struct TCase {
        int32_t Result;
        int32_t LastError;
        std::vector<int32_t> Ignore;
        bool Raises;
        int32_t Returned; // when it does not raise
    };
    const TCase Cases[] = {
        {7, 10054, {}, false, 7}, // not -1: the last error is not read
        {0, 10054, {10054}, false, 0},
        {-1, 10035, {10035}, false, 10035}, // ignored: the code, not -1
        {-1, 10035, {10054, 10035}, false, 10035},
        {-1, 10054, {10035}, true, 0},
        {-1, 10054, {}, true, 0},
        {-2, 10054, {}, false, -2}, // only -1 is the failure value
    };
    for (const auto& C : Cases) {
        // Packs both inputs into one number for the failure output: result 7 with error 10054
        // shows as 710054, and result -1 with error 10035 as -89965.
        SCOPED_TRACE(C.Result * 100000 + C.LastError);
        // A new stack for each case, so that LastErrorReads starts at zero and the check at the
        // end of the loop counts this call only.
        TTestStack Stack;
        Stack.LastError = C.LastError;
        try {
            const int32_t R = Stack.CheckForSocketError(C.Result, C.Ignore);
            // Reached only if the call returned. A case that should raise but does not fails here,
            // and one that raises unexpectedly fails in the handler.
            EXPECT_FALSE(C.Raises);
            EXPECT_EQ(R, C.Returned);
        } catch (const EOvSocketError& E) {
            EXPECT_TRUE(C.Raises);
            EXPECT_EQ(E.LastError(), C.LastError);
        }
        EXPECT_EQ(Stack.LastErrorReads, C.Result == -1 ? 1 : 0); // read once, only on -1
    }
    TTestStack Stack;
    Stack.LastError = 10038;
    EXPECT_EQ(Stack.CheckForSocketError(3), 3);
    EXPECT_THROW(Stack.CheckForSocketError(-1), EOvNotASocket);
    // 10038 is not in the list, so it raises, and it keeps its own class on this path too.
    EXPECT_THROW(Stack.CheckForSocketError(-1, {10035}), EOvNotASocket);
    Stack.LastError = 10060;
    // Takes no code: the number in the exception must come from WSGetLastError, which returns the
    // 10060 set above.
    Testing::ExpectRaises<EOvSocketError>(
        [&] { Stack.RaiseLastSocketError(); },
        [](const auto& E) {
            EXPECT_EQ(E.LastError(), 10060);
            EXPECT_EQ(E.Message(), u"Socket Error # 10060\r\nConnection timed out.");
        });
}

TEST(OvStackErrors, IPVersionUnsupportedAndAbstractOperations) {
    Testing::ExpectRaises<EOvStackError>(
        [] { TOvStack::IPVersionUnsupported(); },
        [](const auto& E) {
            EXPECT_EQ(E.ClassName(), u"EOvIPVersionUnsupported");
            EXPECT_EQ(E.Message(), u"The requested IPVersion / Address family is not supported.");
        });
    TTestStack Stack;
    TOvBytes Buffer;
    // TTestStack does not override these operations. The base class gives them bodies that raise
    // EAbstractError instead of leaving them pure, which is why a partial stack like this one can
    // be instantiated at all.
    EXPECT_THROW(Stack.NewSocketHandle(1, 6, Ov_IPv4, false), EAbstractError);
    EXPECT_THROW(Stack.Send(1, Buffer, 0, -1), EAbstractError);
    EXPECT_THROW(Stack.HostName(), EAbstractError);
    EXPECT_THROW(Stack.WSSetLastError(1), EAbstractError);
    EXPECT_THROW(Stack.SupportsIPv6(), EAbstractError);
}

TEST(OvStackServices, ChecksumIPv6ByteOrderAndKeepAlive) {
    TTestStack Stack;
    // Words are read low byte first: 0x0100 + 0x03F2 + 0xF5F4 + 0xF7F6 = 0x1F2DC. Folding the
    // carry gives 0xF2DD, and inverting that gives 0x0D22.
    EXPECT_EQ(Stack.CalcCheckSum({0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}), 0x0D22);
    // The odd last byte counts as a word with a zero high byte: 0x0100 + 0x00F2 = 0x01F2, inverted
    // 0xFE0D.
    EXPECT_EQ(Stack.CalcCheckSum({0x00, 0x01, 0xF2}), 0xFE0D);
    EXPECT_EQ(Stack.CalcCheckSum({}), 0xFFFF);
    // One fold is not enough here. 0xFFFF + 0xFFFF + 0x0001 = 0x1FFFF folds to 0x10000, which
    // folds again to 1, inverted 0xFFFE.
    EXPECT_EQ(Stack.CalcCheckSum({0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}), 0xFFFE); // carries fold

    const TOvIPv6Address Host = {0x2001, 0x0DB8, 0, 0, 0, 0, 0xFF00, 0x0001};
    // This is the inherited overload for whole addresses, visible next to the 16-bit override
    // through the using declaration. Each word comes out swapped, so 0x2001 becomes 0x0120.
    const TOvIPv6Address Net = Stack.HostToNetwork(Host);
    EXPECT_EQ(Net, (TOvIPv6Address{0x0120, 0xB80D, 0, 0, 0, 0, 0x00FF,
                                   0x0100})); // words keep their order
    EXPECT_EQ(Stack.NetworkToHost(Net), Host);

    Stack.SetKeepAliveValues(42, true, 1000, 500);
    // The option recorded last carries the on/off flag as its value. The times 1000 and 500 do not
    // appear in it.
    EXPECT_EQ(Stack.LastOption, (std::array<int64_t, 4>{42, 0xFFFF, 8, 1}));
    Stack.SetKeepAliveValues(42, false, 0, 0);
    EXPECT_EQ(Stack.LastOption[3], 0);

    TOvPacketInfo Info;
    Info.SourceIP = u"10.0.0.1";
    Info.SourcePort = 5;
    Info.DestIF = 3;
    // Each field gets a value other than its reset value, or the checks after Reset would prove
    // nothing. That is why the version is IPv6 here.
    Info.DestIPVersion = Ov_IPv6;
    Info.TTL = 64;
    Info.Reset();
    EXPECT_TRUE(Info.SourceIP.empty());
    EXPECT_EQ(Info.SourcePort, 0);
    EXPECT_EQ(Info.DestIF, 0u);
    EXPECT_EQ(Info.DestIPVersion, Ov_IPv4);
    EXPECT_EQ(Info.TTL, 0);
    EXPECT_EQ(Ov_INVALID_SOCKET, ~uintptr_t{0});
}

// ---- Services of the abstract stack -------------------------------------------------

namespace {

// A stack that records name lookups and reports a fixed local address list;
// the filler can be told to raise after adding its items.
class TServiceStack : public TOvStack {
public:
    struct TLocal {
        TOvIPVersion Version;
        const char16_t* Address;
    };

    string HostByName(const string& AHostName, TOvIPVersion AIPVersion) override {
        // Recorded before the possible raise, so a failed lookup counts as well.
        // ResolveHostFailures relies on this when it expects one lookup.
        Lookups.push_back(AHostName);
        LookupVersions.push_back(AIPVersion);
        if (AHostName == u"unknown.invalid") {
            EOvSocketError::TossError(11001, u"Host not found.");
        }
        // The prefix marks the answer as coming from a lookup, so it cannot be mistaken for a name
        // or address returned directly.
        return u"resolved " + AHostName;
    }
    void GetLocalAddressList(TOvStackLocalAddressList& AAddresses) override {
        ++Fills;
        for (const TLocal& Local : Locals) {
            if (Local.Version == Ov_IPv4) {
                // Each item joins the list given to its constructor, so the pointer returned by
                // new is not kept.
                new TOvStackLocalAddressIPv4(&AAddresses, Local.Address, u"255.255.255.0");
            } else {
                new TOvStackLocalAddressIPv6(&AAddresses, Local.Address);
            }
        }
        // Raises only after the items are in, so callers are tested with a list that is already
        // filled when the failure comes.
        if (FailFill) {
            EOvStackError::Toss(u"no adapters");
        }
    }

    // Lookups and LookupVersions are not guarded, so a test with several threads must use only
    // names that never reach HostByName.
    std::vector<string> Lookups;
    std::vector<TOvIPVersion> LookupVersions;
    std::vector<TLocal> Locals;
    bool FailFill = false;
    // Atomic because ConcurrentServicesOnOneStack fills lists from four threads at once.
    std::atomic<int> Fills{0};
};

// Counts the change notifications of a list: inside BeginUpdate/EndUpdate
// any number of changes gives one, outside each change gives its own.
struct TChangeCounter {
    explicit TChangeCounter(TStringList& AList) {
        // The handler holds the address of this counter, so the counter must not be copied or
        // moved while the list can still change.
        AList.OnChange = [this](TStringList&) { ++Changes; };
    }
    int Changes = 0;
};

// Starts with an IPv6 entry and mixes the versions, so a test can tell the first IPv4 address from
// the first entry and see that the order is kept.
const std::vector<TServiceStack::TLocal> kMixedLocals = {
    {Ov_IPv6, u"fe80::1"},  {Ov_IPv4, u"192.168.7.2"}, {Ov_IPv6, u"2001:db8::5"},
    {Ov_IPv4, u"10.0.0.9"}, {Ov_IPv4, u"127.0.0.1"},
};

} // namespace

TEST(OvStackServices, ResolveHostShortcutsAndLookups) {
    struct TCase {
        const char16_t* Host;
        TOvIPVersion Version;
        const char16_t* Expected;
        bool Resolved; // went to HostByName
    };
    // An address is taken directly only if it fits the requested version: "::1" asked for as IPv4
    // goes to the lookup. IPv4 text comes back unchanged, while IPv6 text comes back as eight
    // upper-case groups without leading zeros.
    const TCase Cases[] = {
        {u"localhost", Ov_IPv4, u"127.0.0.1", false},
        {u"LocalHost", Ov_IPv6, u"::1", false},
        {u"10.0.0.1", Ov_IPv4, u"10.0.0.1", false},
        {u" 10 .0.0.1", Ov_IPv4, u" 10 .0.0.1", false}, // unchanged, blanks and all
        {u"::1", Ov_IPv6, u"0:0:0:0:0:0:0:1", false},
        {u"fe80::a:B", Ov_IPv6, u"FE80:0:0:0:0:0:A:B", false},
        {u"example.test", Ov_IPv4, u"resolved example.test", true},
        {u"example.test", Ov_IPv6, u"resolved example.test", true},
        {u"", Ov_IPv4, u"resolved ", true},
        {u"", Ov_IPv6, u"resolved ", true},
        {u"10.0.0.1.", Ov_IPv4, u"resolved 10.0.0.1.", true},
        {u"::1", Ov_IPv4, u"resolved ::1", true},
        {u"10.0.0.1", Ov_IPv6, u"resolved 10.0.0.1", true},
        {u"localhost.", Ov_IPv4, u"resolved localhost.", true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(StringToUtf8(Case.Host));
        TServiceStack Stack;
        EXPECT_EQ(Stack.ResolveHost(Case.Host, Case.Version), Case.Expected);
        // An assertion that stops the test, because the checks below read element 0.
        ASSERT_EQ(Stack.Lookups.size(), Case.Resolved ? 1u : 0u);
        if (Case.Resolved) {
            EXPECT_EQ(Stack.Lookups[0], Case.Host);
            EXPECT_EQ(Stack.LookupVersions[0], Case.Version);
        }
    }
}

TEST(OvStackServices, ResolveHostFailures) {
    TServiceStack Stack;
    try {
        Stack.ResolveHost(u"unknown.invalid", Ov_IPv4);
        ADD_FAILURE() << "no exception";
    } catch (const EOvSocketError& E) {
        EXPECT_EQ(E.LastError(), 11001);
    }
    // The value 2 is neither version. Even "localhost" must raise then, so the shortcut does not
    // hide a bad version.
    EXPECT_THROW(Stack.ResolveHost(u"localhost", static_cast<TOvIPVersion>(2)),
                 EOvIPVersionUnsupported);
    EXPECT_THROW(Stack.ResolveHost(u"10.0.0.1", static_cast<TOvIPVersion>(255)),
                 EOvIPVersionUnsupported);
    // Only the unknown host was looked up. The two calls with a bad version raised without
    // reaching HostByName.
    EXPECT_EQ(Stack.Lookups.size(), 1u);
}

// A text holding U+0000 is refused with 11001 before any lookup on every way
// through ResolveHost, whatever the text before the NUL would resolve to, in
// both forms, and ahead of the check of the version.
TEST(OvStackServices, ResolveHostRefusesATextHoldingANulOnEveryWay) {
    using namespace std::string_literals;
    struct TCase {
        const char* Way;
        string Host;
        TOvIPVersion Version;
    } const kCases[] = {
        {"IPv4 literal, then more", u"10.0.0.1\0.evil"s, Ov_IPv4},
        {"refused by the quick IPv4 check", u"10.0.0.1.5\0"s, Ov_IPv4},
        {"IPv4 literal with blanks", u" 10.0.0.1\0"s, Ov_IPv4},
        {"localhost, IPv4", u"localhost\0"s, Ov_IPv4},
        {"localhost, IPv6", u"LocalHost\0.evil"s, Ov_IPv6},
        {"localhost, other letters", u"l\u043Ecalhost\0"s, Ov_IPv4},
        {"IPv6 literal", u"::1\0"s, Ov_IPv6},
        {"a name", u"example.test\0"s, Ov_IPv4},
        {"the NUL alone", u"\0"s, Ov_IPv6},
        {"another version", u"localhost\0"s, static_cast<TOvIPVersion>(2)},
    };
    for (const TCase& Case : kCases) {
        SCOPED_TRACE(Case.Way);
        for (const bool Limited : {false, true}) {
            SCOPED_TRACE(Limited ? "with a limit" : "plain");
            TServiceStack Stack;
            Testing::ExpectRaises<EOvSocketError>(
                [&] {
                    Limited ? Stack.ResolveHost(Case.Host, Case.Version, 5000)
                            : Stack.ResolveHost(Case.Host, Case.Version);
                },
                [](const auto& E) { EXPECT_EQ(E.LastError(), 11001); });
            EXPECT_TRUE(Stack.Lookups.empty());
        }
    }
}

// The local-host shortcut takes exactly the names that compare equal to
// "LOCALHOST" ignoring case, ASCII or not.
TEST(OvStackServices, LocalHostShortcutMatchesTextIsSame) {
    // Besides blanks and missing or doubled letters, the list holds characters that resemble or
    // map to ASCII: a Cyrillic o (U+043E), full-width letters, the long s (U+017F), whose upper
    // case is a plain S, and the ligature U+FB05. The name ending in U+0054 is simply "LOCALHOST".
    const char16_t* Names[] = {
        u"localhost",
        u"LOCALHOST",
        u"lOcAlHoSt",
        u"localhost ",
        u" localhost",
        u"localhos",
        u"localhostt",
        u"local host",
        u"l\u043Ecalhost",
        u"\uFF2C\uFF2F\uFF23\uFF21\uFF2C"
        u"\uFF28\uFF2F\uFF33\uFF34",
        u"localho\u017Ft",
        u"localho\uFB05",
        u"LOCALHOS\u0054",
        u"LOCALHOST\u0301",
    };
    for (const char16_t* Name : Names) {
        const string Host = Name;
        SCOPED_TRACE(StringToUtf8(Host));
        TServiceStack Stack;
        // The expectation is computed, not written down, so the shortcut is held to whatever
        // TextIsSame decides, also for the unusual letters.
        const bool Same = TextIsSame(Host, u"LOCALHOST");
        EXPECT_EQ(Stack.ResolveHost(Host, Ov_IPv4) == u"127.0.0.1", Same);
        EXPECT_EQ(Stack.Lookups.empty(), Same);
    }
}

TEST(OvStackServices, IsIPTable) {
    struct TCase {
        const char16_t* Text;
        bool Expected;
    };
    // A part may be written in any form the integer reader takes, as long as its value is from 0
    // to 255: "$FF.0x10.1.1" reads as 255, 16, 1, 1. Empty parts, a wrong number of parts and
    // numbers too large for 32 bits are refused.
    const TCase Cases[] = {
        {u"192.168.1.1", true},
        {u"0.0.0.0", true},
        {u"255.255.255.255", true},
        {u"001.02.0003.000000000255", true}, // leading zeros are decimal
        {u" 1 . 2\t.3 .4 ", true},           // blanks around the parts
        {u"+1.2.3.4", true},                 // the integer reader's sign
        {u"$FF.0x10.1.1", true},             // and its hexadecimal forms
        {u"192.168.1", false},
        {u"192.168.1.1.", false}, // a trailing dot is not an address
        {u"192.168.1.1.5", false},
        {u"192.168.1.256", false},
        {u"256.1.1.1", false},
        {u"-1.2.3.4", false},
        {u"99999999999.1.1.1", false},
        {u"a.b.c.d", false},
        {u"", false},
        {u"...", false},
        {u"1..2.3", false},
        {u".1.2.3", false},
        {u"1.2.3.", false},
        {u"1.2.3.4 x", false},
        {u"1.2.3.4/24", false},
        {u"::1", false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(StringToUtf8(Case.Text));
        EXPECT_EQ(TOvStack::IsIP(Case.Text), Case.Expected);
    }
}

// The rule as written: four parts cut off with Fetch, each read with
// OrvoStrToInt (default -1) and valid from 0 to 255, nothing left after the
// fourth and no dot after it.
bool ModelIsIP(const string& AText) {
    // A copy, because each Fetch cuts the part it returns off the front.
    string Rest = AText;
    bool Valid = true;
    bool DotAfterFourth = false;
    for (int I = 0; I < 4; ++I) {
        DotAfterFourth = I == 3 && Rest.find(u'.') != string::npos;
        // The default of -1 lets an unreadable part fail the same range check as a negative one.
        // In "1..2.3" the second part is empty and reads as -1.
        const int32_t Part = OrvoStrToInt(Fetch(Rest, u"."), -1);
        Valid = Valid && Part >= 0 && Part <= 255;
    }
    return Valid && Rest.empty() && !DotAfterFourth;
}

// Plain dotted texts are settled in one pass; texts of digits, dots, blanks
// and signs must get the answer of the rule as written.
TEST(OvStackServices, IsIPAgreesWithTheRuleOnGeneratedTexts) {
    // Parts of digits with now and then a blank, a sign, a hexadecimal mark
    // or a letter; three to five of them, sometimes with a dot at the end.
    const char16_t Alphabet[] = u"00112255555699999 +-x$F";
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    uint32_t Seed = 12345;
    auto Next = [&Seed] {
        Seed = Seed * 1103515245u + 12345u;
        // The upper 16 bits are used because the low bits of such a generator repeat after short
        // periods. The multiplication wraps, which is well defined for unsigned numbers.
        return Seed >> 16;
    };
    int Valid = 0;
    for (int I = 0; I < 20000; ++I) {
        string Text;
        // Three times out of four there are four parts. Otherwise there are three, four or five.
        const uint32_t Parts = Next() % 4 == 0 ? 3 + Next() % 3 : 4;
        for (uint32_t P = 0; P < Parts; ++P) {
            if (P > 0) {
                Text += u'.';
            }
            // The length is drawn once, when the loop starts. One part in eight has 0 to 4
            // characters and so may be empty; the others have 1 to 3.
            for (uint32_t Length = Next() % 8 == 0 ? Next() % 5 : 1 + Next() % 3; Length > 0;
                 --Length) {
                // The size of the array includes the closing zero character, and the minus one
                // keeps it from being drawn.
                Text += Alphabet[Next() % (std::size(Alphabet) - 1)];
            }
        }
        if (Next() % 8 == 0) {
            Text += u'.';
        }
        SCOPED_TRACE(StringToUtf8(Text));
        const bool Expected = ModelIsIP(Text);
        Valid += Expected ? 1 : 0;
        ASSERT_EQ(TOvStack::IsIP(Text), Expected);
    }
    EXPECT_GT(Valid, 1000); // the texts reach both answers
}

TEST(OvStackServices, MulticastGroupChecks) {
    struct TCase {
        const char16_t* Text;
        bool IPv4;
        bool IPv6;
    };
    // The IPv4 range is tested on both sides of its limits: 224 and 239 are in, 223 and 240 are
    // out. For IPv6 the first group decides, so ff00:: passes and fe80::1 does not. No text passes
    // both checks.
    const TCase Cases[] = {
        {u"224.0.0.1", true, false},
        {u"239.255.255.255", true, false},
        {u" 230 .1.2.3", true, false},
        {u"223.255.255.255", false, false},
        {u"240.0.0.1", false, false},
        {u"224.0.0.256", false, false},
        {u"224.0.0.1.", false, false},
        {u"mcast.example", false, false},
        {u"ff02::1", false, true},
        {u"FF05::1:3", false, true},
        {u"ff00::", false, true},
        {u"fe80::1", false, false},
        {u"::ffff:224.0.0.1", false, false},
        {u"not an address", false, false},
        {u"", false, false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(StringToUtf8(Case.Text));
        EXPECT_EQ(TOvStack::IsValidIPv4MulticastGroup(Case.Text), Case.IPv4);
        EXPECT_EQ(TOvStack::IsValidIPv6MulticastGroup(Case.Text), Case.IPv6);
    }
    EXPECT_EQ(TOvStack::MakeCanonicalIPv6Address(u"ff02::1"), u"FF02:0:0:0:0:0:0:1");
    // A text that is not an IPv6 address gives an empty string and no exception.
    EXPECT_EQ(TOvStack::MakeCanonicalIPv6Address(u"1.2.3.4"), u"");
}

namespace {

// The Internet checksum by its definition: the 16-bit words (low byte
// first, a last odd byte alone) summed in a 64-bit accumulator, the carries
// folded back until 16 bits remain, then inverted.
uint16_t DefinitionChecksum(const TOvBytes& AData) {
    uint64_t Sum = 0;
    for (size_t I = 0; I < AData.size(); I += 2) {
        // The bounds check makes the high byte of an odd last word zero. The bytes 00 01 F2 add
        // 0x0100 and then 0x00F2.
        Sum += AData[I] + (I + 1 < AData.size() ? AData[I + 1] * 256u : 0u);
    }
    // A loop, because adding the carry can produce a new one: 0x1FFFF becomes 0x10000 and then 1.
    while (Sum >> 16) {
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    return static_cast<uint16_t>(~Sum);
}

} // namespace

TEST(OvStackServices, ChecksumOfEveryShortLengthAndFill) {
    TServiceStack Stack;
    const uint8_t Fills[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    for (const uint8_t Fill : Fills) {
        for (size_t Length = 0; Length <= 80; ++Length) {
            SCOPED_TRACE(testing::Message() << "fill " << int(Fill) << " length " << Length);
            TOvBytes Data(Length, Fill);
            EXPECT_EQ(Stack.CalcCheckSum(Data), DefinitionChecksum(Data));
            // A varied pattern, so that every position carries its own weight.
            for (size_t I = 0; I < Length; ++I) {
                // The step 37 is odd, so no value repeats within 256 positions and a byte read
                // from the wrong place changes the data. With fill 0x80, position 3 holds 111 +
                // 128 = 239.
                Data[I] = static_cast<uint8_t>(I * 37 + Fill);
            }
            EXPECT_EQ(Stack.CalcCheckSum(Data), DefinitionChecksum(Data));
        }
    }
    // Words that sum to a multiple of 0xFFFF give 0, not 0xFFFF; nothing gives 0xFFFF.
    EXPECT_EQ(Stack.CalcCheckSum({0xFF, 0xFF}), 0x0000);
    EXPECT_EQ(Stack.CalcCheckSum({0x00, 0x00}), 0xFFFF);
    // 0xFFFE + 0x0001 = 0xFFFF, which inverts to 0 without any carry.
    EXPECT_EQ(Stack.CalcCheckSum({0xFE, 0xFF, 0x01, 0x00}), 0x0000);
}

// A sum of words that no longer fits 32 bits (above about 128 KiB) still
// gives the checksum of the definition.
TEST(OvStackServices, ChecksumOfLargeBuffersKeepsEveryCarry) {
    TServiceStack Stack;
    // The first size is chosen at the limit: its 65537 full words of 0xFFFF add up to exactly 2^32
    // - 1, and the odd last byte pushes the sum past 32 bits.
    const size_t Sizes[] = {(1u << 17) + 3, 1u << 20, (1u << 20) + (1u << 20) / 2 + 7};
    for (const size_t Size : Sizes) {
        SCOPED_TRACE(Size);
        TOvBytes Data(Size, 0xFF);
        EXPECT_EQ(Stack.CalcCheckSum(Data), DefinitionChecksum(Data));
        // A sum of 0xFFFF words folds back to 0xFFFF and inverts to 0. With an odd size the last
        // byte adds 0x00FF, the sum folds to 0x00FF, and the result is 0xFF00.
        EXPECT_EQ(Stack.CalcCheckSum(Data), (Size % 2) ? 0xFF00 : 0x0000);
        for (size_t I = 0; I < Size; ++I) {
            Data[I] = static_cast<uint8_t>((I * 2654435761u) >> 13);
        }
        EXPECT_EQ(Stack.CalcCheckSum(Data), DefinitionChecksum(Data));
    }
}

TEST(OvStackServices, LocalAddressListItemsAndSearch) {
    TOvStackLocalAddressList List;
    auto* V4 = new TOvStackLocalAddressIPv4(&List, u"192.168.7.2", u"255.255.0.0");
    auto* V6 = new TOvStackLocalAddressIPv6(&List, u"fe80::1");
    new TOvStackLocalAddressIPv4(&List, u"FE80::1", u"0.0.0.0"); // the same text, other version
    // An item made by the list itself starts as IPv4 with an empty address, which is why the
    // search for an empty text below finds index 3.
    auto* Added = static_cast<TOvStackLocalAddress*>(List.Add());
    ASSERT_EQ(List.Count(), 4);

    EXPECT_EQ(List.Addresses(0), V4);
    EXPECT_EQ(V4->IPVersion(), Ov_IPv4);
    EXPECT_EQ(V4->IPAddress(), u"192.168.7.2");
    EXPECT_EQ(V4->SubNetMask(), u"255.255.0.0");
    EXPECT_EQ(V4->InterfaceIndex(), 0u);
    EXPECT_TRUE(V4->InterfaceName().empty() && V4->Description().empty() &&
                V4->FriendlyName().empty());
    EXPECT_EQ(V6->IPVersion(), Ov_IPv6);
    EXPECT_EQ(V6->Collection(), &List);
    EXPECT_EQ(Added->IPVersion(), Ov_IPv4);
    EXPECT_TRUE(Added->IPAddress().empty());
    // Set through the item pointer and read back through the list, to show that both reach the
    // same object.
    V6->SetInterfaceIndex(7);
    V6->SetFriendlyName(u"Ethernet");
    EXPECT_EQ(List.Addresses(1)->InterfaceIndex(), 7u);
    EXPECT_EQ(List.Addresses(1)->FriendlyName(), u"Ethernet");

    struct TCase {
        const char16_t* IP;
        int32_t Any;
        int32_t AsIPv4;
        int32_t AsIPv6;
    };
    // The results are positions in the whole list, not among the items of one version: "FE80::1"
    // as IPv4 gives 2 although it is only the second IPv4 entry. -1 means not found.
    const TCase Cases[] = {
        {u"192.168.7.2", 0, 0, -1},
        {u"fe80::1", 1, -1, 1},
        {u"FE80::1", 2, 2, -1},              // exact text, case-sensitive
        {u"fe80:0:0:0:0:0:0:1", -1, -1, -1}, // no canonicalisation
        {u"192.168.7.2 ", -1, -1, -1},
        {u"", 3, 3, -1},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(StringToUtf8(Case.IP));
        EXPECT_EQ(List.IndexOfIP(Case.IP), Case.Any);
        EXPECT_EQ(List.IndexOfIP(Case.IP, Ov_IPv4), Case.AsIPv4);
        EXPECT_EQ(List.IndexOfIP(Case.IP, Ov_IPv6), Case.AsIPv6);
    }
    EXPECT_THROW(List.Addresses(4), EListError);
    EXPECT_THROW(List.Addresses(-1), EListError);
    delete V6; // an item freed on its own leaves the list
    EXPECT_EQ(List.Count(), 3);
    // The items behind the deleted one move up, so this address is now at 1 instead of 2. V6 must
    // not be used any more.
    EXPECT_EQ(List.IndexOfIP(u"FE80::1"), 1);
}

TEST(OvStackServices, LocalAddressesKeepOrderAndTakeOnlyIPv4) {
    TServiceStack Stack;
    Stack.Locals = kMixedLocals;

    TStringList Caller;
    Caller.Add(u"kept");
    // Attached after the first line was added, so that line is not counted as a change.
    TChangeCounter Counter(Caller);
    Stack.AddLocalAddressesToList(Caller);
    EXPECT_EQ(Caller.Text(), u"kept\r\n192.168.7.2\r\n10.0.0.9\r\n127.0.0.1\r\n");
    EXPECT_EQ(Counter.Changes, 1); // three lines inside one update
    EXPECT_EQ(Caller.UpdateCount(), 0);

    // The first entry of the local list is IPv6, so this is the first IPv4 address and not simply
    // the first item.
    EXPECT_EQ(Stack.LocalAddress(), u"192.168.7.2");
    TStrings& First = Stack.LocalAddresses();
    EXPECT_EQ(First.Text(), u"192.168.7.2\r\n10.0.0.9\r\n127.0.0.1\r\n");
    EXPECT_EQ(First.UpdateCount(), 0);

    // The same object, refilled from a new list.
    Stack.Locals = {{Ov_IPv4, u"172.16.0.1"}, {Ov_IPv6, u"::1"}};
    TStrings& Second = Stack.LocalAddresses();
    // LocalAddresses returns a reference to one list that belongs to the stack. Each call replaces
    // its contents, also for callers that still hold an earlier reference.
    EXPECT_EQ(&Second, &First);
    EXPECT_EQ(Second.Text(), u"172.16.0.1\r\n");
    EXPECT_EQ(Stack.GetLocalAddresses().Count(), 1);
}

TEST(OvStackServices, LocalAddressesOfAnIPv6OnlyOrEmptyMachine) {
    TServiceStack Stack;
    Stack.Locals = {{Ov_IPv6, u"fe80::1"}, {Ov_IPv6, u"2001:db8::1"}};
    EXPECT_EQ(Stack.LocalAddresses().Count(), 0);
    // Without any IPv4 address the answer is an empty string, not an exception and not an IPv6
    // address.
    EXPECT_EQ(Stack.LocalAddress(), u"");
    TStringList Caller;
    TChangeCounter Counter(Caller);
    Stack.AddLocalAddressesToList(Caller);
    EXPECT_EQ(Caller.Count(), 0);
    EXPECT_EQ(Counter.Changes, 1); // the update was opened: the list had items

    Stack.Locals.clear();
    Stack.AddLocalAddressesToList(Caller);
    // The counter still shows the one change from the call before.
    EXPECT_EQ(Counter.Changes, 1); // an empty list opens no update
    EXPECT_EQ(Stack.LocalAddress(), u"");
}

TEST(OvStackServices, LocalAddressesWhenTheFillerRaises) {
    TServiceStack Stack;
    Stack.Locals = kMixedLocals;
    // The reference is taken while filling still works, so the shared list can be inspected after
    // a call that raises and returns nothing.
    TStrings& Shared = Stack.LocalAddresses();
    ASSERT_EQ(Shared.Count(), 3);

    Stack.FailFill = true;
    EXPECT_THROW(Stack.LocalAddresses(), EOvStackError);
    EXPECT_EQ(Shared.UpdateCount(), 0); // closed on the way out
    EXPECT_EQ(Shared.Count(), 0);       // cleared before the filling failed

    TStringList Caller;
    Caller.Add(u"kept");
    EXPECT_THROW(Stack.AddLocalAddressesToList(Caller), EOvStackError);
    EXPECT_EQ(Caller.UpdateCount(), 0);
    // The filler had already added all five items when it raised, yet none of the addresses
    // reached the caller's list.
    EXPECT_EQ(Caller.Text(), u"kept\r\n");
    EXPECT_THROW(Stack.LocalAddress(), EOvStackError);

    Stack.FailFill = false;
    // After a failure the same list object is used again and filled completely.
    EXPECT_EQ(&Stack.LocalAddresses(), &Shared);
    EXPECT_EQ(Shared.Count(), 3);
}

// AddLocalAddressesToList, LocalAddress, ResolveHost and IsIP use lists of
// their own and may run on several threads of one stack at once.
TEST(OvStackServices, ConcurrentServicesOnOneStack) {
    TServiceStack Stack;
    Stack.Locals = kMixedLocals;
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T) {
        Threads.emplace_back([&] {
            for (int I = 0; I < 200; ++I) {
                TStringList Own;
                // Each thread passes a list of its own. LocalAddresses is left out of this test
                // because it refills the one list shared through the stack.
                Stack.AddLocalAddressesToList(Own);
                Wrong += Own.Count() == 3 ? 0 : 1;
                Wrong += Stack.LocalAddress() == u"192.168.7.2" ? 0 : 1;
                // The local-host shortcut answers without HostByName, so the unguarded lookup
                // records are not written by several threads.
                Wrong += Stack.ResolveHost(u"LOCALHOST", Ov_IPv6) == u"::1" ? 0 : 1;
                Wrong += TOvStack::IsIP(u"10.1.2.3") && !TOvStack::IsIP(u"10.1.2.3.") ? 0 : 1;
                Wrong += Stack.CalcCheckSum({0x00, 0x01, 0xF2}) == 0xFE0D ? 0 : 1;
            }
        });
    }
    for (auto& Thread : Threads) {
        Thread.join();
    }
    EXPECT_EQ(Wrong, 0);
    // Each round asks for the local addresses twice, once for the list and once for the single
    // address, so 4 threads with 200 rounds make 1600 fills.
    EXPECT_EQ(Stack.Fills, 4 * 200 * 2);
}

namespace {

// Records the virtual operations that the overloads without a version call.
class TOverloadStack : public TOvStack {
public:
    using TOvStack::Accept;
    using TOvStack::GetPeerName;
    using TOvStack::GetSocketName;
    using TOvStack::SendTo;

    // An override hides the other base class functions of the same name. The using declarations
    // above keep the shorter overloads callable on this class.
    TOvStackSocketHandle Accept(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                                TOvIPVersion& VIPVersion) override {
        Fill(u"accept", ASocket, VIP, VPort, VIPVersion);
        // Differs from the socket passed in, so the test can see that the overload returns this
        // result and not its own argument.
        return ASocket + 1;
    }
    void GetPeerName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                     TOvIPVersion& VIPVersion) override {
        Fill(u"peer", ASocket, VIP, VPort, VIPVersion);
    }
    void GetSocketName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                       TOvIPVersion& VIPVersion) override {
        Fill(u"name", ASocket, VIP, VPort, VIPVersion);
    }
    int32_t SendTo(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer, int32_t AOffset,
                   int32_t ASize, const string& AIP, uint16_t APort,
                   TOvIPVersion AIPVersion) override {
        Calls.push_back(u"sendto");
        // The handle and the buffer size are cast because braces do not allow a narrowing
        // conversion. The 32-bit and smaller values fit into 64 bits as they are.
        SendArgs = {static_cast<int64_t>(ASocket),
                    static_cast<int64_t>(ABuffer.size()),
                    AOffset,
                    ASize,
                    APort,
                    AIPVersion};
        SendIP = AIP;
        return 99;
    }

    std::vector<string> Calls;
    std::array<int64_t, 6> SendArgs{};
    string SendIP;

private:
    void Fill(const char16_t* AName, TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
              TOvIPVersion& VIPVersion) {
        Calls.push_back(AName);
        // Turns the handle into one digit, so it works only for handles 0 to 9: socket 3 gives an
        // address ending in ":3". The port carries the handle too, as 1003.
        VIP = u"FE80:0:0:0:0:0:0:" + string(1, static_cast<char16_t>(u'0' + ASocket));
        VPort = static_cast<uint16_t>(1000 + ASocket);
        VIPVersion = Ov_IPv6;
    }
};

} // namespace

TEST(OvStackServices, OverloadsWithoutTheVersion) {
    TOverloadStack Stack;
    string IP;
    uint16_t Port = 0;
    EXPECT_EQ(Stack.Accept(3, IP, Port), 4u);
    EXPECT_EQ(IP, u"FE80:0:0:0:0:0:0:3");
    EXPECT_EQ(Port, 1003);
    Stack.GetPeerName(5, IP, Port);
    // IP and Port are used again for each call, so a changed value shows that the overload passed
    // the caller's own variables through.
    EXPECT_EQ(Port, 1005);
    Stack.GetSocketName(6, IP, Port);
    EXPECT_EQ(IP, u"FE80:0:0:0:0:0:0:6");
    EXPECT_EQ(Port, 1006);

    EXPECT_EQ(Stack.SendTo(9, TOvBytes(10, 1), 4, u"10.0.0.2", 53, Ov_IPv4), 99);
    // The short form takes no size and hands on -1, together with the whole buffer of 10 bytes and
    // the offset 4.
    EXPECT_EQ(Stack.SendArgs, (std::array<int64_t, 6>{9, 10, 4, -1, 53, Ov_IPv4}));
    EXPECT_EQ(Stack.SendIP, u"10.0.0.2");
    // Each short overload reached its full version exactly once, in the order of the calls above.
    EXPECT_EQ(Stack.Calls, (std::vector<string>{u"accept", u"peer", u"name", u"sendto"}));
}
