//===- Tests/Platform/Ws2_32/Ws2_32DeadlinesTest.cpp - Lookups with a time limit -===//
//
// RunLookupWithin with lookups of the test's own that take a known time: who
// owns the context when, that it is freed exactly once however the wait
// ends, and that the resolver threads go once their work is done.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Ws2_32.h"
#include "Support/TestNameServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace Orvo::Win {
namespace {

using namespace std::chrono_literals;

/// A lookup that sleeps for its time and counts what happened to it.
struct TSleepy {
    std::chrono::milliseconds Time;
    std::atomic<int>* Ran;
    std::atomic<int>* Released;

    static void Lookup(void* AContext) {
        auto* Self = static_cast<TSleepy*>(AContext);
        std::this_thread::sleep_for(Self->Time);
        ++*Self->Ran;
    }
    static void Release(void* AContext) {
        auto* Self = static_cast<TSleepy*>(AContext);
        ++*Self->Released;
        delete Self;
    }
};

bool WaitFor(const std::function<bool()>& ACondition) {
    for (int I = 0; I < 300; ++I) {
        if (ACondition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Ws2_32Deadlines, ALookupInTimeHandsTheContextBack) {
    std::atomic<int> Ran{0};
    std::atomic<int> Released{0};
    auto* Job = new TSleepy{1ms, &Ran, &Released};
    EXPECT_EQ(RunLookupWithin(&TSleepy::Lookup, &TSleepy::Release, Job, 5000), 0);
    EXPECT_EQ(Ran.load(), 1);
    EXPECT_EQ(Released.load(), 0);
    TSleepy::Release(Job); // the caller's again
    auto* Unlimited = new TSleepy{1ms, &Ran, &Released};
    EXPECT_EQ(RunLookupWithin(&TSleepy::Lookup, &TSleepy::Release, Unlimited, INFINITE), 0);
    TSleepy::Release(Unlimited);
    EXPECT_EQ(RunLookupWithin(nullptr, &TSleepy::Release, nullptr, 10), WSAEINVAL);
}

TEST(Ws2_32Deadlines, ALateLookupIsFreedOnceWhenItReturns) {
    std::atomic<int> Ran{0};
    std::atomic<int> Released{0};
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunLookupWithin(&TSleepy::Lookup, &TSleepy::Release,
                              new TSleepy{300ms, &Ran, &Released}, 50),
              WSAETIMEDOUT);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 250ms);
    EXPECT_EQ(Released.load(), 0); // still running
    EXPECT_TRUE(WaitFor([&] { return Released.load() == 1; }));
    EXPECT_EQ(Ran.load(), 1);
}

/// A lookup that holds its resolver thread until the gate opens.
struct TGated {
    std::atomic<bool>* Gate;
    std::atomic<int>* Started;
    std::atomic<int>* Ran;

    static void Lookup(void* AContext) {
        auto* Self = static_cast<TGated*>(AContext);
        ++*Self->Started;
        while (!Self->Gate->load()) {
            std::this_thread::sleep_for(1ms);
        }
        ++*Self->Ran;
    }
    static void Release(void* AContext) { delete static_cast<TGated*>(AContext); }
};

TEST(Ws2_32Deadlines, ConcurrentQueuedLookupsGivenUpOnAreFreedWithoutRunning) {
    // Sixteen held lookups fill every resolver thread; the lookups behind
    // them time out in the queue and are freed there, never run.
    std::atomic<bool> Gate{false};
    std::atomic<int> Started{0};
    std::atomic<int> HeldRan{0};
    std::vector<std::thread> Callers;
    for (int I = 0; I < 16; ++I) {
        Callers.emplace_back([&] {
            auto* Job = new TGated{&Gate, &Started, &HeldRan};
            if (RunLookupWithin(&TGated::Lookup, &TGated::Release, Job, INFINITE) == 0) {
                TGated::Release(Job);
            }
        });
    }
    ASSERT_TRUE(WaitFor([&] { return Started.load() == 16; })) << "all resolver threads busy";
    std::atomic<int> Ran{0};
    std::atomic<int> Released{0};
    for (int I = 0; I < 8; ++I) {
        EXPECT_EQ(RunLookupWithin(&TSleepy::Lookup, &TSleepy::Release,
                                  new TSleepy{1ms, &Ran, &Released}, 20),
                  WSAETIMEDOUT);
    }
    EXPECT_EQ(Released.load(), 8);
    Gate = true;
    for (std::thread& T : Callers) {
        T.join();
    }
    EXPECT_EQ(HeldRan.load(), 16);
    std::this_thread::sleep_for(50ms); // a dropped lookup would have run by now
    EXPECT_EQ(Ran.load(), 0);
    EXPECT_EQ(Released.load(), 8);
}

TEST(Ws2_32Deadlines, ResolverThreadsEndWhenIdle) {
    std::atomic<int> Ran{0};
    std::atomic<int> Released{0};
    // A first lookup starts whatever threads come with the first thread of a
    // process (a sanitizer's own); then the resolver threads end.
    auto* First = new TSleepy{1ms, &Ran, &Released};
    ASSERT_EQ(RunLookupWithin(&TSleepy::Lookup, &TSleepy::Release, First, 5000), 0);
    TSleepy::Release(First);
    std::this_thread::sleep_for(1100ms);
    const size_t Before = Testing::ThreadCount();
    Ran = 0;
    std::vector<std::thread> Callers;
    for (int I = 0; I < 8; ++I) {
        Callers.emplace_back([&] {
            auto* Job = new TSleepy{100ms, &Ran, &Released};
            if (RunLookupWithin(&TSleepy::Lookup, &TSleepy::Release, Job, 5000) == 0) {
                TSleepy::Release(Job);
            }
        });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_GE(Testing::ThreadCount(), Before + 16) << "eight callers, eight resolver threads";
    for (std::thread& T : Callers) {
        T.join();
    }
    EXPECT_EQ(Ran.load(), 8);
    EXPECT_TRUE(WaitFor([&] { return Testing::ThreadCount() <= Before; }))
        << Testing::ThreadCount() << " threads, " << Before << " before";
}

} // namespace
} // namespace Orvo::Win
