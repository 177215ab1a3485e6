//===- Tests/Rtl/RtlSyncTest.cpp - Locks, events, atomics and threads -----===//
#include "Orvo/Rtl/RtlSync.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Threads.h"
#include "Orvo/Rtl/RtlThread.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <thread>
#include <vector>

using namespace Orvo;

namespace {

using TClock = std::chrono::steady_clock;

int64_t MillisecondsSince(TClock::time_point AStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - AStart).count();
}

/// Polls ADone until it holds or ASeconds have passed; true when it held.
template <class TDone> bool HoldsWithin(int ASeconds, const TDone& ADone) {
    const auto Deadline = TClock::now() + std::chrono::seconds(ASeconds);
    while (!ADone()) {
        if (TClock::now() > Deadline) {
            return false;
        }
    }
    return true;
}

// A thread whose body is a function, for the tests.
class TLambdaThread : public TThread {
public:
    explicit TLambdaThread(std::function<void(TLambdaThread&)> ABody) : FBody(std::move(ABody)) {}
    ~TLambdaThread() override {
        Terminate();
        if (Finished() || Started) {
            WaitFor();
        }
    }
    void Begin() {
        Started = true;
        Start();
    }
    using TThread::SetReturnValue;
    bool Started = false;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TLambdaThread&)> FBody;
};

} // namespace

TEST(RtlSync, EventWaitTimesOutThenSeesTheSignal) {
    TEvent Event(true, false);
    const auto Start = TClock::now();
    EXPECT_EQ(Event.WaitFor(50), wrTimeout);
    EXPECT_GE(MillisecondsSince(Start), 45);
    EXPECT_EQ(Event.WaitFor(0), wrTimeout);
    Event.SetEvent();
    EXPECT_EQ(Event.WaitFor(0), wrSignaled);
    EXPECT_EQ(Event.WaitFor(INFINITE), wrSignaled); // a manual-reset event stays signalled
    Event.ResetEvent();
    EXPECT_EQ(Event.WaitFor(0), wrTimeout);
}

TEST(RtlSync, AutoResetEventLetsOneWaitThrough) {
    TEvent Event(false, true);
    EXPECT_FALSE(Event.ManualReset());
    EXPECT_EQ(Event.WaitFor(0), wrSignaled);
    EXPECT_EQ(Event.WaitFor(0), wrTimeout); // the successful wait reset it
}

TEST(RtlSync, ConcurrentEventWakesWaitersOnOtherThreads) {
    TEvent Manual(true, false);
    TEvent Auto(false, false);
    std::atomic<int> ManualWoken{0};
    std::atomic<int> AutoWoken{0};
    std::vector<std::thread> Threads;
    for (int I = 0; I < 4; ++I) {
        Threads.emplace_back([&] {
            if (Manual.WaitFor(5000) == wrSignaled) {
                ++ManualWoken;
            }
            if (Auto.WaitFor(300) == wrSignaled) {
                ++AutoWoken;
            }
        });
    }
    Manual.SetEvent();
    Auto.SetEvent(); // lets exactly one of the four through
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(ManualWoken.load(), 4);
    EXPECT_EQ(AutoWoken.load(), 1);
}

// The waiter owns the event and frees it as soon as its wait succeeds; the
// signalling thread must be done with the event by then. Odd rounds free it
// from the heap, where a sanitizer reports a late access; even rounds end its
// life in place and fill its bytes with a pattern, so that a late access shows
// in any build: as a changed byte, or as a SetEvent that never returns from
// working on the pattern (that round is then left behind, never freed).
TEST(RtlSync, ConcurrentEventFreedByItsWaiterRightAfterTheSignal) {
    struct TRound {
        alignas(TEvent) unsigned char Storage[sizeof(TEvent)];
        std::atomic<bool> SetReturned{false};
    };
    constexpr int kRounds = 2000;
    constexpr unsigned char kFreed = 0xA5;
    for (int Round = 0; Round < kRounds; ++Round) {
        SCOPED_TRACE(Round);
        const bool InPlace = Round % 2 == 0;
        auto R = std::make_unique<TRound>();
        TEvent* Event = InPlace ? new (R->Storage) TEvent(false, false) : new TEvent(false, false);
        std::thread Signaller([Event, &Returned = R->SetReturned] {
            Event->SetEvent();
            Returned = true;
        });
        const bool Seen = HoldsWithin(5, [&] { return Event->WaitFor(0) == wrSignaled; });
        if (!Seen) {
            ADD_FAILURE() << "the wait did not see the signal";
            Signaller.join(); // the event is still in use until then
        }
        if (InPlace) {
            Event->~TEvent();
            std::memset(R->Storage, kFreed, sizeof R->Storage);
        } else {
            delete Event;
        }
        if (!HoldsWithin(5, [&] { return R->SetReturned.load(); })) {
            ADD_FAILURE() << "SetEvent did not return once the event was freed";
            Signaller.detach();
            static_cast<void>(R.release()); // the stuck thread still refers to it
            return;
        }
        if (Signaller.joinable()) {
            Signaller.join();
        }
        if (InPlace) {
            EXPECT_TRUE(std::all_of(std::begin(R->Storage), std::end(R->Storage),
                                    [](unsigned char B) { return B == kFreed; }))
                << "SetEvent wrote into the event after it was freed";
        }
        if (::testing::Test::HasFailure()) {
            return; // the other rounds would only repeat the failure
        }
    }
}

TEST(RtlSync, InterlockedOperationsReturnTheDocumentedValues) {
    int32_t I32 = 5;
    EXPECT_EQ(TInterlocked::Exchange(I32, 9), 5);
    EXPECT_EQ(I32, 9);
    EXPECT_EQ(TInterlocked::CompareExchange(I32, 1, 8), 9); // no match: unchanged
    EXPECT_EQ(I32, 9);
    EXPECT_EQ(TInterlocked::CompareExchange(I32, 1, 9), 9);
    EXPECT_EQ(I32, 1);
    EXPECT_EQ(TInterlocked::Increment(I32), 2); // the new value
    EXPECT_EQ(TInterlocked::Decrement(I32), 1);
    EXPECT_EQ(TInterlocked::Add(I32, 10), 11);
    int32_t Max = INT32_MAX;
    EXPECT_EQ(TInterlocked::Increment(Max), INT32_MIN); // wraps, no undefined overflow
    int64_t I64 = int64_t{1} << 40;
    EXPECT_EQ(TInterlocked::CompareExchange(I64, int64_t{3}, int64_t{1} << 40), int64_t{1} << 40);
    EXPECT_EQ(TInterlocked::Add(I64, int64_t{-4}), -1);
    int Object = 0;
    void* P = nullptr;
    EXPECT_EQ(TInterlocked::CompareExchange<void*>(P, &Object, nullptr), nullptr);
    EXPECT_EQ(P, &Object);
    EXPECT_EQ(TInterlocked::Exchange<void*>(P, nullptr), &Object);
}

TEST(RtlSync, ConcurrentInterlockedIncrementLosesNothing) {
    int32_t Counter = 0;
    int64_t Sum = 0;
    std::vector<std::thread> Threads;
    for (int T = 0; T < 8; ++T) {
        Threads.emplace_back([&] {
            for (int I = 0; I < 10000; ++I) {
                TInterlocked::Increment(Counter);
                TInterlocked::Add(Sum, int64_t{3});
            }
        });
    }
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(TInterlocked::Read(Counter), 80000);
    EXPECT_EQ(TInterlocked::Read(Sum), 240000);
}

TEST(RtlSync, ConcurrentCriticalSectionIsReentrantAndExcludesOthers) {
    TCriticalSection Lock;
    Lock.Acquire();
    Lock.Acquire(); // the owner does not block
    std::atomic<bool> Entered{false};
    std::thread Other([&] {
        Lock.Acquire();
        Entered = true;
        Lock.Release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(Entered.load());
    Lock.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(Entered.load()); // still held once
    Lock.Release();
    Other.join();
    EXPECT_TRUE(Entered.load());
}

TEST(RtlThread, RunsExecuteOnItsOwnThreadWithItsId) {
    std::atomic<TThreadID> SeenId{0};
    TLambdaThread Thread([&](TLambdaThread& Self) {
        SeenId = Win::GetCurrentThreadId();
        Self.SetReturnValue(77);
    });
    EXPECT_NE(Thread.ThreadID(), 0u); // known before it runs
    EXPECT_NE(Thread.ThreadID(), Win::GetCurrentThreadId());
    EXPECT_NE(Thread.Handle(), 0u);
    EXPECT_THROW(Thread.WaitFor(), EThread); // not started
    Thread.Begin();
    EXPECT_EQ(Thread.WaitFor(), 77u);
    EXPECT_TRUE(Thread.Finished());
    EXPECT_EQ(SeenId.load(), Thread.ThreadID());
    EXPECT_THROW(Thread.Start(), EThread);
}

TEST(RtlThread, KeepsTheExceptionThatEscapedExecute) {
    TLambdaThread Thread([](TLambdaThread&) { EThread::Toss(u"boom"); });
    Thread.Begin();
    Thread.WaitFor();
    ASSERT_TRUE(Thread.FatalException());
    Testing::ExpectRaises<EThread>([&] { std::rethrow_exception(Thread.FatalException()); },
                                   [](const auto& E) { EXPECT_EQ(E.Message(), u"boom"); });
}

TEST(RtlThread, TerminateIsSeenByExecuteAndAnUnstartedThreadIsFreed) {
    TLambdaThread Worker([](TLambdaThread& Self) {
        while (!Self.Terminated()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Worker.Begin();
    Worker.Terminate();
    Worker.WaitFor();
    EXPECT_TRUE(Worker.Finished());
    bool Ran = false;
    {
        TLambdaThread Never([&](TLambdaThread&) { Ran = true; });
    }
    EXPECT_FALSE(Ran);
}

TEST(RtlThread, NamesAThreadForDebuggersCutToFifteenBytes) {
    TEvent Go(true, false);
    TLambdaThread Thread([&](TLambdaThread&) { Go.WaitFor(5000); });
    Thread.Begin();
    TThread::NameThreadForDebugging("a-very-long-thread-name", Thread.ThreadID());
    EXPECT_EQ(Win::GetThreadNameById(Thread.ThreadID()), "a-very-long-thr");
    Go.SetEvent();
    Thread.WaitFor();

    std::thread Self([] {
        TThread::NameThreadForDebugging("selfnamed"); // the calling thread
        EXPECT_EQ(Win::GetThreadNameById(Win::GetCurrentThreadId()), "selfnamed");
    });
    Self.join();
}

TEST(RtlThread, PriorityIsRecordedAndMappedToTheNiceValue) {
    TEvent Go(true, false);
    TLambdaThread Thread([&](TLambdaThread&) { Go.WaitFor(5000); });
    EXPECT_EQ(Thread.Priority(), tpNormal);
    Thread.SetPriority(tpLower);
    EXPECT_EQ(Thread.Priority(), tpLower);
    ASSERT_TRUE(Thread.PriorityApplied()); // lowering needs no privilege
    int Nice = -100;
    ASSERT_TRUE(Win::GetThreadNiceValueById(Thread.ThreadID(), Nice));
    EXPECT_EQ(Nice, Win::NiceValueForPriority(Win::THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(Nice, 5);
    Thread.SetPriority(tpHighest);
    EXPECT_EQ(Thread.Priority(), tpHighest); // recorded even where the system refuses
    if (Thread.PriorityApplied()) {
        ASSERT_TRUE(Win::GetThreadNiceValueById(Thread.ThreadID(), Nice));
        EXPECT_EQ(Nice, -10);
    }
    Thread.Begin();
    Go.SetEvent();
    Thread.WaitFor();
}

TEST(RtlThread, MainThreadIdIsTheProcessesFirstThread) {
    // The main thread of a Linux process has the process id as thread id.
    EXPECT_EQ(MainThreadID, Win::GetCurrentProcessId());
    TThreadID Other = 0;
    std::thread([&] { Other = Win::GetCurrentThreadId(); }).join();
    EXPECT_NE(Other, MainThreadID);
}

TEST(RtlThread, ConcurrentWaitForFromTwoThreadsBothSeeTheEnd) {
    TEvent Go(true, false);
    TLambdaThread Worker([&](TLambdaThread& Self) {
        Go.WaitFor(INFINITE);
        Self.SetReturnValue(5);
    });
    Worker.Begin();
    std::atomic<int> Returned{0};
    std::atomic<int> Failed{0};
    std::vector<std::thread> Waiters;
    for (int I = 0; I < 2; ++I) {
        Waiters.emplace_back([&] {
            try {
                if (Worker.WaitFor() == 5u) {
                    ++Returned;
                }
            } catch (...) {
                ++Failed;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // both are waiting
    Go.SetEvent();
    for (auto& T : Waiters) {
        T.join();
    }
    EXPECT_EQ(Failed.load(), 0);
    EXPECT_EQ(Returned.load(), 2);
}
