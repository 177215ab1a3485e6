//===- Tests/System/OvStackTest.cpp - Stack registry and error reporting --===//
#include "System/OvStack.h"
#include "System/OvResourceStrings.h"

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
    TTestStack() {
        ++Created;
        if (FailNextConstruction.exchange(false)) {
            EOvStackError::Toss(u"constructor failed");
        }
    }
    ~TTestStack() override {
        ++Destroyed;
        StackVisibleDuringDestruction = GStack != nullptr;
    }
    static const char16_t* StaticClassName() { return u"TTestStack"; }

    int32_t WSGetLastError() override {
        ++LastErrorReads;
        return LastError;
    }
    using TOvStack::HostToNetwork;
    using TOvStack::NetworkToHost;
    uint16_t HostToNetwork(uint16_t AValue) override {
        return static_cast<uint16_t>((AValue >> 8) | (AValue << 8));
    }
    uint16_t NetworkToHost(uint16_t AValue) override { return HostToNetwork(AValue); }
    void SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                         int32_t AOptVal) override {
        LastOption = {static_cast<int64_t>(ASocket), ALevel, AOptName, AOptVal};
    }

    int32_t LastError = 0;
    int32_t LastErrorReads = 0;
    std::array<int64_t, 4> LastOption{};

    static inline std::atomic<int> Created{0};
    static inline std::atomic<int> Destroyed{0};
    static inline std::atomic<bool> FailNextConstruction{false};
    static inline bool StackVisibleDuringDestruction = true;
};

// Registers the test stack and restores the registry afterwards.
class OvStackRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        FSaved = GRegisteredStackClass;
        ASSERT_EQ(GStackUsageCount, 0u);
        ASSERT_EQ(GStack, nullptr);
        SetStackClass(TOvStackClass::Of<TTestStack>());
        TTestStack::Created = 0;
        TTestStack::Destroyed = 0;
    }
    void TearDown() override {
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
    EXPECT_EQ(TTestStack::Created.load(), 2);
}

TEST_F(OvStackRegistry, FailingConstructorLeavesNoStack) {
    TTestStack::FailNextConstruction = true;
    Testing::ExpectRaises<EOvStackError>(
        [] { TOvStack::IncUsage(); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"constructor failed"); });
    EXPECT_EQ(GStack, nullptr);
    EXPECT_EQ(GStackUsageCount, 0u);
    TOvStack::IncUsage(); // the lock was released on the way out
    EXPECT_NE(GStack, nullptr);
}

TEST_F(OvStackRegistry, EmptyClassReferenceThenARealOne) {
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
    GStack = &Stray;
    Testing::ExpectRaises<EOvStackError>(
        [] { TOvStack::IncUsage(); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"Stack already created."); });
    EXPECT_EQ(GStackUsageCount, 0u);
    GStack = nullptr;
}

TEST_F(OvStackRegistry, MissingLockRaises) {
    TOvCriticalSection* Lock = GStackCriticalSection;
    GStackCriticalSection = nullptr;
    Testing::ExpectRaises<EOvStackError>(
        [] { TOvStack::IncUsage(); },
        [](const auto& E) {
            EXPECT_EQ(E.Message(), u"GStackCriticalSection is nil in TOvStack.IncUsage");
        });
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
                GStackCriticalSection->Acquire();
                if (GStack == nullptr) {
                    ++NoStackSeen; // a reference is held: the stack must be there
                }
                GStackCriticalSection->Release();
                TOvStack::DecUsage();
            }
        });
    }
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(NoStackSeen.load(), 0);
    EXPECT_EQ(GStackUsageCount, 0u);
    EXPECT_EQ(GStack, nullptr);
    EXPECT_EQ(TTestStack::Created.load(), TTestStack::Destroyed.load()); // none leaked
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
        EXPECT_EQ(Stack.WSTranslateSocketErrorMsg(C.Code),
                  u"Socket Error # " + IntToStr(C.Code) + u"\r\n" + C.Text);
    }
    int Known = 0;
    for (int32_t Code = 10000; Code < 10100; ++Code) {
        Known += Stack.WSTranslateSocketErrorMsg(Code).size() >
                 (u"Socket Error # " + IntToStr(Code) + u"\r\n").size();
    }
    EXPECT_EQ(Known, 38);
}

TEST(OvStackErrors, TranslationFollowsTheCatalogue) {
    TTestStack Stack;
    SetResourceTranslation(RSStackECONNREFUSED.Name, u"Verbindung abgelehnt.");
    SetResourceTranslation(RSStackError.Name, u"Fehler %d: %s");
    const string Text = Stack.WSTranslateSocketErrorMsg(10061);
    ClearResourceTranslations();
    EXPECT_EQ(Text, u"Fehler 10061: Verbindung abgelehnt.");
}

TEST(OvStackErrors, RaiseSocketErrorPicksTheClass) {
    TTestStack Stack;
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
        SCOPED_TRACE(C.Result * 100000 + C.LastError);
        TTestStack Stack;
        Stack.LastError = C.LastError;
        try {
            const int32_t R = Stack.CheckForSocketError(C.Result, C.Ignore);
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
    EXPECT_THROW(Stack.CheckForSocketError(-1, {10035}), EOvNotASocket);
    Stack.LastError = 10060;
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
    EXPECT_THROW(Stack.NewSocketHandle(1, 6, Ov_IPv4, false), EAbstractError);
    EXPECT_THROW(Stack.Send(1, Buffer, 0, -1), EAbstractError);
    EXPECT_THROW(Stack.HostName(), EAbstractError);
    EXPECT_THROW(Stack.WSSetLastError(1), EAbstractError);
    EXPECT_THROW(Stack.SupportsIPv6(), EAbstractError);
}

TEST(OvStackServices, ChecksumIPv6ByteOrderAndKeepAlive) {
    TTestStack Stack;
    EXPECT_EQ(Stack.CalcCheckSum({0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}), 0x0D22);
    EXPECT_EQ(Stack.CalcCheckSum({0x00, 0x01, 0xF2}), 0xFE0D);
    EXPECT_EQ(Stack.CalcCheckSum({}), 0xFFFF);
    EXPECT_EQ(Stack.CalcCheckSum({0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}), 0xFFFE); // carries fold

    const TOvIPv6Address Host = {0x2001, 0x0DB8, 0, 0, 0, 0, 0xFF00, 0x0001};
    const TOvIPv6Address Net = Stack.HostToNetwork(Host);
    EXPECT_EQ(Net, (TOvIPv6Address{0x0120, 0xB80D, 0, 0, 0, 0, 0x00FF,
                                   0x0100})); // words keep their order
    EXPECT_EQ(Stack.NetworkToHost(Net), Host);

    Stack.SetKeepAliveValues(42, true, 1000, 500);
    EXPECT_EQ(Stack.LastOption, (std::array<int64_t, 4>{42, 0xFFFF, 8, 1}));
    Stack.SetKeepAliveValues(42, false, 0, 0);
    EXPECT_EQ(Stack.LastOption[3], 0);

    TOvPacketInfo Info;
    Info.SourceIP = u"10.0.0.1";
    Info.SourcePort = 5;
    Info.DestIF = 3;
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
